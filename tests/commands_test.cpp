// delete, rename, find, gen and help, on a scripted console.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "console/commands/commands.h"
#include "console/commands/gen.h"
#include "words/passphrase.h"
#include "dialogue.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

namespace {

// The starting vault of many tests below, and the expected result where a command must change
// nothing. Its keys serve the case and substring checks: Bank has a capital, and web-bank contains
// the same word in small letters.
const Database THREE = {{"Bank", "b"}, {"mail", "m"}, {"web-bank", "w"}};

// Fixes the starting vault, so a test passes the commands alone. The one-argument save_after hides
// the inherited one, which is why it calls Dialogue::save_after by its qualified name.
class OnThree : public Dialogue {
protected:
    // On THREE.
    std::string save_after(const std::string& words) { return Dialogue::save_after(THREE, words); }
};

}  // namespace

// y and yes both confirm; n and a capital Y do not, and the vault is then unchanged. Mail differs
// from mail only in case and is a different key, so it is reported as missing with no question
// asked.
TEST_F(OnThree, DeleteRemovesAKeyOnlyAfterYes) {
    struct Case {
        std::string words;
        std::string said;
        Database left;
    };
    const Case cases[] = {
        {"delete mail y", "(Delete) Enter Login Key: Delete <mail>?: Password has been deleted for: mail\n",
         {{"Bank", "b"}, {"web-bank", "w"}}},
        {"delete mail yes", "Password has been deleted for: mail\n", {{"Bank", "b"}, {"web-bank", "w"}}},
        {"delete mail n", "(Delete) Enter Login Key: Delete <mail>?: Nothing was deleted\nEnter Command: ", THREE},
        {"delete mail Y", "Delete <mail>?: Nothing was deleted\nEnter Command: ", THREE},
        {"delete Mail", "(Delete) Enter Login Key: Key <Mail> does not exist\n", THREE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_THAT(save_after(c.words), HasSubstr(c.said));
        EXPECT_EQ(vault_contents("mp"), c.left);
    }
}

TEST_F(OnThree, RenameMovesThePasswordToTheNewKey) {
    struct Case {
        std::string words;
        std::string said;
        Database after;
    };
    const std::string ask = "(Rename) Enter Login Key: (Rename) Enter New Login Key: ";
    // Renaming onto an existing key replaces that entry: after rename mail Bank y, Bank holds m,
    // the password of mail, and b is gone, leaving two entries. Declined, the rename leaves both
    // as they were. Renaming a key to itself is caught without asking whether to reset it.
    const Case cases[] = {
        {"rename mail email", ask + "Key <mail> has been renamed to: email\n",
         {{"Bank", "b"}, {"email", "m"}, {"web-bank", "w"}}},
        {"rename mail Bank n", ask + "Key <Bank> already exists, do you want to reset?: Key <Bank> keeps its password\n",
         THREE},
        {"rename mail Bank y", "Key <mail> has been renamed to: Bank\n", {{"Bank", "m"}, {"web-bank", "w"}}},
        {"rename mail a,b", ask + "A login key cannot contain ':' or ','\n", THREE},
        {"rename mail mail", ask + "Key <mail> already has that name; nothing was renamed\n", THREE},
        {"rename post", "(Rename) Enter Login Key: Key <post> does not exist\n", THREE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_THAT(save_after(c.words), HasSubstr(c.said));
        EXPECT_EQ(vault_contents("mp"), c.after);
    }
}

// A sealed vault stores keys and passwords of any bytes: set, rename and
// gen take the separators that a legacy vault refuses, and unseal refuses
// while entries hold them, naming them.
TEST_F(Dialogue, ASealedVaultTakesSeparatorsAndUnsealNamesTheEntriesThatHoldThem) {
    given_sealed_vault("mp", THREE);
    // unseal is refused here, but the session goes on, so the save after it still has to succeed.
    // The typed lines are the master password and then the new password for a,b, twice; the other
    // commands take what they need from the script.
    FakeSystem fake("set a,b rename mail x:y gen g:,1 8 unseal save exit");
    fake.type("mp\r" "c:d\rc:d\r");
    EXPECT_EQ(run(fake), 0);
    const std::string out = fake.out.str();
    EXPECT_THAT(out, HasSubstr("Password has been set for: a,b\n"));
    EXPECT_THAT(out, HasSubstr("Key <mail> has been renamed to: x:y\n"));
    EXPECT_THAT(out, HasSubstr("Password has been generated for: g:,1\n"));
    EXPECT_THAT(out, HasSubstr("Enter Command: The legacy format cannot store ':' or ',' in a login key or "
                               "password, and these entries hold them: Key <a,b>, Key <g:,1>, Key <x:y>; rename "
                               "them or set their passwords again first\nEnter Command: Save successful: true\n"));
    ASSERT_THAT(fake.copied, SizeIs(1));
    EXPECT_EQ(without_details(sealed_vault_contents("mp")),
              (Database{{"Bank", "b"}, {"a,b", "c:d"}, {"g:,1", fake.copied[0]}, {"web-bank", "w"}, {"x:y", "m"}}));

    // A password alone with a separator is named by its key, and once the
    // entries are gone unseal asks as it always did.
    given_sealed_vault("mp", {{"bank", "p:w"}, {"mail", "m"}});
    // The refusal stands only while such an entry exists: the first unseal is refused, delete bank
    // y removes the one with p:w, and the second unseal reaches its question and is confirmed by
    // y.
    FakeSystem again("unseal delete bank y unseal y save exit");
    again.type("mp\r");
    EXPECT_EQ(run(again), 0);
    EXPECT_THAT(again.out.str(), HasSubstr("these entries hold them: Key <bank>; rename"));
    EXPECT_THAT(again.out.str(), HasSubstr("Unseal it?: The database file will be written in the legacy format"));
    EXPECT_EQ(vault_contents("mp"), (Database{{"mail", "m"}}));
}

// No path writes entries with separators in the legacy format, where the
// next load would split them: such a save fails and says which.
TEST(LegacySave, RefusesEntriesWithSeparatorsAndNamesThem) {
    const std::string path = testing::TempDir() + "vardeko-legacy-separators";
    // The first entry has a separator in its key, the second in its password; mail has neither and
    // must not be in the list. Either way the entry is named by its key, so the list shows no
    // password.
    const SaveResult saved = save_database(path, "mp", {{"a,b", "1"}, {"bank", "x:y"}, {"mail", "m"}});
    EXPECT_FALSE(saved.ok());
    EXPECT_THAT(saved.problem, HasSubstr("(Key <a,b>, Key <bank>)"));
    // Eight entries, k0 to k7, each with a colon as its password. The message names the first five
    // and counts the rest: Key <k4> is the fifth, and 5 + 3 = 8.
    Database crowded;
    for (int i = 0; i < 8; ++i) {
        std::string key = "k";
        key += std::to_string(i);
        crowded.set(key, ":");
    }
    EXPECT_THAT(save_database(path, "mp", crowded).problem, HasSubstr("Key <k4> and 3 more)"));
}

TEST_F(Dialogue, FindListsTheKeysThatContainATextWhateverItsCase) {
    given_vault("mp", THREE);
    // The first two searches differ only in case and must list the same keys. ai is found inside
    // mail, and post, which no key contains, gets a message in place of an empty list.
    FakeSystem fake("find bank find BANK find ai find post exit");
    fake.type("mp\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("(Find) Enter Text: Bank\nweb-bank\nEnter Command: "
                                          "(Find) Enter Text: Bank\nweb-bank\nEnter Command: "
                                          "(Find) Enter Text: mail\nEnter Command: "
                                          "(Find) Enter Text: No key contains <post>\nEnter Command: "));
    // b is the password of Bank; a listing that printed passwords on lines of their own would show
    // it.
    EXPECT_THAT(fake.out.str(), Not(HasSubstr("\nb\n")));
}

TEST_F(Dialogue, HelpShowsTheMenu) {
    given_vault("mp", {});
    FakeSystem fake("help exit");
    fake.type("mp\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), EndsWith("Enter Command: " + MENU + "Enter Command: "));
    // Words typed are not echoed here: a line starting with help is the menu's.
    EXPECT_THAT(fake.out.str(), Not(HasSubstr("\nhelp")));
}

TEST_F(Dialogue, GenFilesARandomPasswordOfTheAskedLengthAndCopiesIt) {
    struct Case {
        std::string length;
        std::size_t size;
        bool letters_and_digits;
        // The bits rounded down: 6.52 a symbol of 92, 5.95 of 62.
        std::string strength;
    };
    // Worked through, 8 times 6.52 is 52.2 and gives 52, and 16 times 5.95 is 95.2 and gives 95. 8
    // and 128 are the shortest and longest lengths accepted here, and 08 is read as the decimal
    // number 8.
    for (const Case& c : {Case{"8", 8, false, "8 characters, 52 bits"}, Case{"16", 16, false, "16 characters, 104 bits"},
                          Case{"128", 128, false, "128 characters, 835 bits"},
                          Case{"16a", 16, true, "16 characters, 95 bits"}, Case{"08", 8, false, "8 characters, 52 bits"}}) {
        SCOPED_TRACE(c.length);
        given_vault("mp", THREE);
        FakeSystem fake("gen new " + c.length + " save exit");
        fake.type("mp\r");
        EXPECT_EQ(run(fake), 0);
        ASSERT_THAT(fake.copied, SizeIs(1));
        const std::string password = fake.copied[0];
        EXPECT_EQ(password.size(), c.size);
        for (const char symbol : password) {
            EXPECT_TRUE(symbol > ' ' && symbol <= '~' && symbol != ':' && symbol != ',') << symbol;
            if (c.letters_and_digits) {
                EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(symbol))) << symbol;
            }
        }
        // The stored password must be the copied one: it is not shown on the screen, so a
        // difference between the two would go unnoticed.
        EXPECT_EQ(vault_contents("mp").find("new"), std::optional<std::string_view>(password));
        EXPECT_THAT(fake.out.str(), HasSubstr("(Gen) Enter Login Key: " + GEN_LENGTH + "Password has been "
                                              "generated for: new\n" + c.strength + "\nPassword <new> copied to "
                                              "clipboard\nThe clipboard will be cleared in 45 seconds\n"));
        EXPECT_THAT(fake.out.str(), Not(HasSubstr(password)));
    }
}

TEST_F(Dialogue, GenRefusesWhatIsNoLengthAndKeepsAPasswordItCouldNotCopy) {
    // 7 and 129 lie just outside the range of a plain length, 3d and 129d just outside that for
    // digits. Others have an unknown or doubled suffix, a suffix with no number, or a form such as
    // 1e2 that must not be read as 100.
    for (const std::string length : {"7", "129", "0", "-8", "16b", "a", "16aa", "sixteen", "1e2", "3d", "129d", "6dd",
                                     "d", "6ad"}) {
        SCOPED_TRACE(length);
        given_vault("mp", THREE);
        FakeSystem fake("gen new " + length + " save exit");
        fake.type("mp\r");
        EXPECT_EQ(run(fake), 0);
        EXPECT_THAT(fake.out.str(), HasSubstr(GEN_LENGTH + "The length must be a number from 8 to 128, "
                                              "followed by a for letters and digits only, or from 4 to 128 "
                                              "followed by d for digits alone\n"));
        EXPECT_THAT(fake.copied, IsEmpty());
        EXPECT_EQ(vault_contents("mp"), THREE);
    }
    // An existing key is asked about first; a clipboard that fails leaves
    // the password stored, for get to copy later.
    given_vault("mp", THREE);
    FakeSystem fake("gen mail y 12 get mail save exit");
    fake.type("mp\r");
    fake.clipboard_answer = Result::failure(Result::Code::Failed, "", "no clipboard tool found");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("Key <mail> already exists, do you want to reset?: " + GEN_LENGTH +
                                          "Password has been generated for: mail\n12 characters, 78 bits\nPassword <mail> was not copied: "
                                          "no clipboard tool found\n"));
    // A failed copy is recorded too, so there are two: one by gen, one by get. That both are equal
    // shows get reading the password gen had stored.
    ASSERT_THAT(fake.copied, SizeIs(2));
    EXPECT_EQ(fake.copied[0], fake.copied[1]);
    EXPECT_EQ(vault_contents("mp").find("mail"), std::optional<std::string_view>(fake.copied[0]));
}

// words at the length prompt, with its count on the same line, or after
// the key on the command's line, or none for 6; a count out of range is
// refused as a bad length is.
TEST_F(Dialogue, GenWordsFilesAPassphraseOfListWordsAndSaysItsStrength) {
    struct Case {
        std::string lines;
        std::size_t words;
        std::string said;
    };
    // The strengths fit about 12.92 bits a word, rounded down: 4 words give 51.7 and so 51, 8 give
    // 103.4 and so 103. In the last case y accepts resetting mail, and 08 reads as 8.
    const Case cases[] = {
        {"gen new words\r", 6, "6 words, 77 bits"},
        {"gen new words 4\r", 4, "4 words, 51 bits"},
        {"gen new\rwords 20\r", 20, "20 words, 258 bits"},
        {"gen new\rwords\r", 6, "6 words, 77 bits"},
        {"gen mail\ry\rwords 08\r", 8, "8 words, 103 bits"},
    };
    const std::span<const std::string_view> list = passphrase_words();
    const std::set<std::string_view> known(list.begin(), list.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        given_vault("mp", THREE);
        FakeSystem fake;
        fake.type("mp\r" + c.lines + "save\rexit\r");
        Console console = fake.console();
        console.words_typed = true;
        OpenVault vault;
        vault.path = vault_;
        EXPECT_EQ(run_console(console, vault), 0);
        ASSERT_THAT(fake.copied, SizeIs(1));
        const std::string phrase = fake.copied[0];
        const std::string key = c.lines.starts_with("gen mail") ? "mail" : "new";
        EXPECT_EQ(vault_contents("mp").find(key), std::optional<std::string_view>(phrase));
        EXPECT_THAT(fake.out.str(), HasSubstr("Password has been generated for: " + key + "\n" + c.said +
                                              "\nPassword <" + key + "> copied to clipboard\n"));
        EXPECT_THAT(fake.out.str(), Not(HasSubstr(phrase)));
        // The list's four hyphenated words join as two halves.
        std::size_t joined = 0;
        std::size_t start = 0;
        // Cuts the phrase at its hyphens and counts the words. find returns npos once no hyphen is
        // left, and min turns that into the end of the phrase; start then moves one past the end
        // and the loop stops.
        while (start <= phrase.size()) {
            std::size_t end = std::min(phrase.find('-', start), phrase.size());
            // A piece that is no listed word is taken for the first half of a hyphenated one: in
            // ab-cd-ef, if ab is not in the list, the piece grows to ab-cd, and the check below
            // fails if that is not listed either. This relies on no such half being a listed word
            // by itself.
            if (!known.contains(std::string_view(phrase).substr(start, end - start))) {
                end = std::min(phrase.find('-', end + 1), phrase.size());
            }
            EXPECT_TRUE(known.contains(std::string_view(phrase).substr(start, end - start))) << phrase;
            ++joined;
            start = end + 1;
        }
        EXPECT_EQ(joined, c.words) << phrase;
    }
    // 3 and 21 lie next to the accepted range of 4 to 20. 6a shows that the suffix allowed after a
    // length is not allowed after a count. The message repeats the count as it was typed.
    for (const std::string count : {"3", "21", "0", "-6", "six", "6a"}) {
        SCOPED_TRACE(count);
        given_vault("mp", THREE);
        FakeSystem fake;
        fake.type("mp\rgen new words " + count + "\rsave\rexit\r");
        Console console = fake.console();
        console.words_typed = true;
        OpenVault vault;
        vault.path = vault_;
        EXPECT_EQ(run_console(console, vault), 0);
        EXPECT_THAT(fake.out.str(), HasSubstr("The number of words must be from 4 to 20, not " + count + "\n"));
        EXPECT_THAT(fake.copied, IsEmpty());
        EXPECT_EQ(vault_contents("mp"), THREE);
    }
}

// Where no clipboard can take it (over SSH with no terminal on standard
// output), a new password would be filed unseen, and could replace one the
// user knows: gen files nothing. The clipboard is asked for as chosen.
TEST_F(Dialogue, GenFilesNothingWhereNoClipboardCanTakeThePassword) {
    given_vault("mp", THREE);
    FakeSystem fake("gen mail y 12 gen new 16 save exit");
    fake.type("mp\r");
    // Here finding a clipboard fails, before any copy is tried; in the earlier test only the copy
    // failed. That difference decides the outcome: nothing is filed here, while there the password
    // was kept.
    fake.clipboard_found.result = Result::failure(Result::Code::Failed, "", "no graphical session");
    Console console = fake.console();
    console.clipboard_choice = ClipboardChoice::System;
    OpenVault vault;
    vault.path = vault_;
    EXPECT_EQ(run_console(console, vault), 0);
    EXPECT_THAT(fake.out.str(),
                HasSubstr(GEN_LENGTH + "No password was generated for <mail>, since no clipboard can take "
                          "it: no graphical session\nEnter Command: (Gen) Enter Login Key: " + GEN_LENGTH + "No "
                          "password was generated for <new>, since no clipboard can take it: no graphical session\n"));
    EXPECT_THAT(fake.copied, IsEmpty());
    EXPECT_THAT(fake.clipboard_choices, ElementsAre(ClipboardChoice::System, ClipboardChoice::System));
    EXPECT_EQ(vault_contents("mp"), THREE);
}

// Every symbol of the alphabet turns up, and none far more often than its
// share: a biased or cut alphabet fails, chance does not (the bound is
// more than six standard deviations away).
TEST(RandomPassword, DrawsEverySymbolOfItsAlphabetEvenly) {
    std::string all;
    for (char c = '!'; c <= '~'; ++c) {
        if (c != ':' && c != ',') {
            all += c;
        }
    }
    ASSERT_EQ(all.size(), 92u);
    const std::string letters_and_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (const std::string& alphabet : {all, letters_and_digits}) {
        SCOPED_TRACE(alphabet.size());
        // Enough draws to make the bounds meaningful: with 92 symbols each is expected about 1087
        // times with a standard deviation near 33, so 20 percent, about 217, is more than six of
        // them.
        const std::size_t DRAWS = 100'000;
        const Secret drawn = random_password(real_system(), DRAWS, alphabet);
        ASSERT_EQ(drawn.size(), DRAWS);
        std::map<char, std::size_t> counts;
        for (const char symbol : drawn) {
            ++counts[symbol];
        }
        // A symbol that never came up has no entry in the map, so the loop below would pass over
        // it; the number of entries is what reveals it.
        EXPECT_EQ(counts.size(), alphabet.size());
        const double expected = static_cast<double>(DRAWS) / static_cast<double>(alphabet.size());
        for (const auto& [symbol, count] : counts) {
            EXPECT_NE(alphabet.find(symbol), std::string::npos) << symbol;
            EXPECT_LT(static_cast<double>(count), expected * 1.2) << symbol;
            EXPECT_GT(static_cast<double>(count), expected * 0.8) << symbol;
        }
    }
}

// The alphabets against what gen promises, byte by byte: every symbol it
// may use is in, nothing else is, and none twice (a symbol twice would be
// drawn twice as often).
TEST(GenRequest, AlphabetsHoldExactlyThePromisedSymbolsOnce) {
    struct Case {
        std::string word;
        std::size_t length;
        bool (*belongs)(unsigned char);
    };
    const Case cases[] = {
        {"16", 16, [](unsigned char c) { return c > ' ' && c <= '~' && c != ':' && c != ','; }},
        {"128a", 128, [](unsigned char c) { return c < 128 && std::isalnum(c) != 0; }},
        {"4d", 4, [](unsigned char c) { return c >= '0' && c <= '9'; }},
        {"128d", 128, [](unsigned char c) { return c >= '0' && c <= '9'; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const std::optional<GenRequest> request = gen_request(c.word);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->length, c.length);
        const std::string_view alphabet = request->alphabet;
        EXPECT_EQ(std::set<char>(alphabet.begin(), alphabet.end()).size(), alphabet.size());
        // All 256 byte values are tried, so the comparison catches both a missing symbol and one
        // that does not belong, including control characters and bytes above 127.
        for (int byte = 0; byte < 256; ++byte) {
            const auto symbol = static_cast<unsigned char>(byte);
            EXPECT_EQ(alphabet.find(static_cast<char>(symbol)) != std::string_view::npos, c.belongs(symbol)) << byte;
        }
    }
}

// Fed every byte value once, each symbol comes out equally often, and the
// password stops at its length: no symbol is favoured by the mapping.
TEST(RandomPassword, TurnsEveryByteValueIntoSymbolsEvenly) {
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte) {
        every_byte += static_cast<char>(byte);
    }
    for (const std::string word : {"16", "16a", "16d"}) {
        // The request is a temporary that is gone after this statement, so the view must refer to
        // text that outlives it.
        const std::string_view alphabet = gen_request(word)->alphabet;
        SCOPED_TRACE(alphabet.size());
        Secret password;
        // The limit of 1000 is beyond what 256 bytes can give, so only the mapping decides the
        // size here.
        append_symbols(password, every_byte, 1000, alphabet);
        // Bytes that do not fill a whole round of the alphabet give no symbol. For 92 symbols 256
        // / 92 is 2, so 184 bytes give a symbol and 72 do not; for 62 it is 4, which uses 248, and
        // for 10 it is 25, which uses 250. Mapping the rest as well would favour some symbols.
        const std::size_t rounds = 256 / alphabet.size();
        EXPECT_EQ(password.size(), rounds * alphabet.size());
        for (const char symbol : alphabet) {
            EXPECT_EQ(static_cast<std::size_t>(std::count(password.begin(), password.end(), symbol)), rounds)
                << symbol;
        }
        Secret cut;
        // With a limit of 8 the same bytes must give the same first eight symbols: the limit cuts
        // the output and does not change the mapping.
        append_symbols(cut, every_byte, 8, alphabet);
        EXPECT_EQ(std::string_view(cut), std::string_view(password).substr(0, 8));
    }
}
