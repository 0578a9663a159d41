// Passwords as UTF-8 at the masked prompt of a sealed vault, and the
// legacy format's printable ASCII kept where the vault is written so.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "console/password.h"
#include "dialogue.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string REDRAW = "\x1b[2K\rEnter password: ";
const std::string ONLY_ASCII =
    "A password can only hold printable ASCII characters (no letters of other alphabets), enter another\n";
const std::string ONLY_UTF8 = "A password can only hold printable characters sent as UTF-8 (no control "
                              "characters, no bytes of another encoding), enter another\n";

// Keys as typed; these stand for the keys read_key reports beyond a byte.
const std::string LEFT = "\x02";
const std::string RIGHT = "\x06";
const std::string DELETE = "\x0f";
const std::string HOME = "\x01";
const std::string END = "\x05";

void type_keys(FakeSystem& fake, const std::string& keys) {
    for (const char key : keys) {
        const std::string one(1, key);
        fake.keys.push_back(one == LEFT     ? KEY_LEFT
                            : one == RIGHT  ? KEY_RIGHT
                            : one == DELETE ? KEY_DELETE
                                            : static_cast<unsigned char>(key));
    }
}

}  // namespace

// Typed one key at a time, each character is one star however many bytes
// it has and however wide it shows; the keys that edit take a character
// whole; what is not well-formed UTF-8, or is a control, is left out.
TEST(Utf8Password, TakesWholeCharactersAStarEach) {
    struct Case {
        const char* what;
        std::string keys;
        std::string password;
        std::size_t stars;
        bool left_out;
    };
    const Case cases[] = {
        {"two-byte letters", "p\xc3\xa4sswort\r", "p\xc3\xa4sswort", 8, false},
        {"wide, combining, four bytes", "\xe6\x97\xa5" "e\xcc\x81" "\xf0\x9f\x94\x91\r",
         "\xe6\x97\xa5" "e\xcc\x81" "\xf0\x9f\x94\x91", 4, false},
        {"Backspace erases the character", "a\xc3\xa4\b\r", "a", 1, false},
        {"Left goes over it", "\xc3\xa4" + LEFT + "x\r", "x\xc3\xa4", 2, false},
        {"Right goes over it", "\xe2\x82\xac\xc3\xa4" + HOME + RIGHT + "x\r", "\xe2\x82\xac" "x\xc3\xa4", 3, false},
        {"Delete takes it", "a\xf0\x9f\x94\x91" "b" + HOME + RIGHT + DELETE + "\r", "ab", 2, false},
        {"End after Home", "\xc3\xa4" + HOME + END + "b\r", "\xc3\xa4" "b", 2, false},
        {"a lone continuation byte", "a\x80" "b\r", "ab", 2, true},
        {"an overlong form", "\xc0\xaf" "\xe0\x80\xaf" "a\r", "a", 1, true},
        {"a surrogate", "\xed\xa0\x80" "a\r", "a", 1, true},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80" "a\r", "a", 1, true},
        {"cut short by a letter", "\xe2\x82" "a\r", "a", 1, true},
        {"cut short by a key", "\xe2\x82" + LEFT + "a\r", "a", 1, true},
        {"cut short by Enter", "a\xe2\x82\r", "a", 1, true},
        {"a C1 control", "\xc2\x85" "a\r", "a", 1, true},
        {"C0 controls are no text", "a\t\x1f\x1c" "b\r", "ab", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem fake;
        type_keys(fake, c.keys);
        Console console = fake.console();
        const PasswordEntry entry = read_password(console, false, PasswordKeys::Utf8);
        EXPECT_EQ(entry.end, EntryEnd::Typed);
        EXPECT_EQ(std::string_view(entry.password), c.password);
        EXPECT_EQ(entry.left_out_keys, c.left_out);
        EXPECT_TRUE(fake.out.str().ends_with(REDRAW + std::string(c.stars, '*') + "\n")) << fake.out.str();
    }
}

// A new password whose keys were left out is refused, by the rule of the
// entry's keys; the same keys on a legacy vault's entry are refused as
// before, on a sealed vault's taken.
TEST(Utf8Password, ANewPasswordIsRefusedByItsKeysRule) {
    struct Case {
        const char* what;
        PasswordKeys keys;
        std::string typed;
        std::string password;
        std::string said;
    };
    const Case cases[] = {
        {"legacy: a letter of another alphabet", PasswordKeys::PrintableAscii,
         "p\xc3\xa4\r" "pa\rpa\r", "pa", ONLY_ASCII},
        {"sealed: the letter taken", PasswordKeys::Utf8, "p\xc3\xa4\rp\xc3\xa4\r", "p\xc3\xa4", ""},
        {"sealed: a byte of another encoding", PasswordKeys::Utf8, "p\xe4\r" "pa\rpa\r", "pa", ONLY_UTF8},
        {"sealed: in the verification", PasswordKeys::Utf8, "pa\rp\xe4\r" "pa\r", "pa", ONLY_UTF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem fake;
        fake.type(c.typed);
        Console console = fake.console();
        EXPECT_EQ(std::string_view(read_password(console, true, c.keys).password), c.password);
        if (c.said.empty()) {
            EXPECT_THAT(fake.out.str(), Not(HasSubstr("A password can only hold")));
        } else {
            EXPECT_THAT(fake.out.str(), HasSubstr(c.said));
        }
    }
}

// A password read from a descriptor goes by the same rule: one line, taken
// or refused whole.
TEST(Utf8Password, ALineFromADescriptorGoesByTheSameRule) {
    struct Case {
        PasswordKeys keys;
        std::string line;
        EntryEnd end;
        std::string password;
    };
    const Case cases[] = {
        {PasswordKeys::Utf8, "p\xc3\xa4ss\n", EntryEnd::Typed, "p\xc3\xa4ss"},
        {PasswordKeys::Utf8, "p\xe4ss\n", EntryEnd::Refused, ""},
        {PasswordKeys::Utf8, "pass\xc3", EntryEnd::Refused, ""},
        {PasswordKeys::PrintableAscii, "p\xc3\xa4ss\n", EntryEnd::Refused, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FakeSystem fake;
        std::size_t at = 0;
        PasswordLines lines{[&] { return at < c.line.size() ? static_cast<unsigned char>(c.line[at++]) : -1; },
                            "standard input"};
        Console console = fake.console();
        console.passwords = &lines;
        const PasswordEntry entry = read_password(console, true, c.keys);
        EXPECT_EQ(entry.end, c.end);
        EXPECT_EQ(std::string_view(entry.password), c.password);
        if (c.end == EntryEnd::Refused) {
            EXPECT_THAT(fake.out.str(), HasSubstr("(read from standard input)"));
        }
    }
}

// The format the run will write chooses: set on a legacy vault refuses the
// letter, set after seal takes it, and so does reset; unseal then refuses
// to write what a legacy vault could not open again as it was written.
TEST_F(Dialogue, TheFormatTheRunWritesChoosesWhatAPasswordHolds) {
    given_vault("mp", {{"bank", "1"}});
    FakeSystem fake("set web seal set web reset y unseal delete web y unseal save exit");
    fake.type("mp\r" "\xc3\xa4\r" "\x03");
    fake.type("\xc3\xa4\r\xc3\xa4\r");
    fake.type("m\xc3\xa4\rm\xc3\xa4\r");
    EXPECT_EQ(run(fake), 0);
    const std::string out = fake.out.str();
    EXPECT_THAT(out, HasSubstr(ONLY_ASCII));
    EXPECT_THAT(out, HasSubstr("Password has been set for: web\n"));
    EXPECT_THAT(out, HasSubstr("Enter Command: The legacy format's passwords can only hold printable ASCII "
                               "characters, and these entries' passwords hold others: Key <web>; set their "
                               "passwords again first\n"));
    EXPECT_THAT(out, HasSubstr("Enter Command: The legacy format's master password can only hold printable ASCII "
                               "characters, and this one holds others; reset it to one without them first\n"));
    EXPECT_EQ(sealed_vault_contents("m\xc3\xa4"), (Database{{"bank", "1"}}));
}

// A sealed vault's master password from when only printable ASCII was
// taken: the letters typed then were left out, and typed the same way
// again they still open it.
TEST_F(Dialogue, ASealedVaultOpensWithTheMasterPasswordTypedAsBefore) {
    given_sealed_vault("mpw", {{"bank", "1"}});
    FakeSystem fake("exit");
    fake.type("m\xc3\xa4pw\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("Created database loaded!\n"));
    EXPECT_THAT(fake.out.str(), Not(HasSubstr("Invalid password")));

    given_sealed_vault("m\xc3\xa4pw", {{"bank", "1"}});
    FakeSystem wrong("exit");
    wrong.type("mpw\r" "m\xc3\xa4pw\r");
    EXPECT_EQ(run(wrong), 0);
    EXPECT_THAT(wrong.out.str(), HasSubstr("Invalid password...\n"));
}
