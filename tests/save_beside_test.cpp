// Saving while another run saves the same vault, and saves that the
// system refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "console/commands/commands.h"
#include "console/start_up.h"
#include "dialogue.h"
#include "sample_vaults.h"
#include "vault/entry_details.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

TEST_F(SaveBeside, BothRunsKeepTheirEntries) {
    given_vault("mp", {{"old", "1"}, {"shared", "s"}});
    OpenVault a = opened("mp");
    OpenVault b = opened("mp");
    set(a, "alpha", "a");
    set(a, "shared", "from-a");
    set(b, "beta", "b");
    EXPECT_EQ(save(a), "Save successful: true\n");
    EXPECT_EQ(save(b), "Took from another save of " + vault_ + ": alpha (new), shared (changed)\nSave successful: true\n");
    const Database both = {{"alpha", "a"}, {"beta", "b"}, {"old", "1"}, {"shared", "from-a"}};
    EXPECT_EQ(vault_contents("mp"), both);
    EXPECT_EQ(b.table.entries(), both);
    // A's next save takes in B's entry the same way, and B's keys stay B's.
    set(a, "alpha", "a2");
    EXPECT_EQ(save(a), "Took from another save of " + vault_ + ": beta (new)\nSave successful: true\n");
    EXPECT_EQ(vault_contents("mp"), (Database{{"alpha", "a2"}, {"beta", "b"}, {"old", "1"}, {"shared", "from-a"}}));
}

TEST_F(SaveBeside, AFileUnderAnotherMasterPasswordIsOverwrittenOnlyAfterYes) {
    given_vault("mp", {{"old", "1"}});
    OpenVault a = opened("mp");
    OpenVault b = opened("mp");
    a.master_password = "changed";
    ASSERT_EQ(save(a), "Save successful: true\n");
    set(b, "beta", "b");
    const std::string question = vault_ + " was saved by another run under a master password this one does not know\n" +
                                 CHOICES + "Overwrite it?: ";
    for (const std::string answer : {"n", "Yes"}) {
        EXPECT_EQ(save(b, answer), question + "Save successful: false\n"
                                             "Could not save " + vault_ + ": it was changed elsewhere and not overwritten\n");
        EXPECT_EQ(vault_contents("changed"), (Database{{"old", "1"}}));
    }
    EXPECT_EQ(save(b, "y"), question + "Save successful: true\n");
    EXPECT_EQ(vault_contents("mp"), (Database{{"beta", "b"}, {"old", "1"}}));
    // Known now: the next save asks nothing.
    EXPECT_EQ(save(b), "Save successful: true\n");
}

// The legacy file cannot tell these two passwords apart; the record
// vardeko keeps beside it can.
TEST_F(SaveBeside, AMasterPasswordThatDiffersOnlyAtTheEndIsKnownAsAnother) {
    given_vault("masterpw1", {{"one", "1"}});
    OpenVault a = opened("masterpw1");
    OpenVault b = opened("masterpw1");
    a.master_password = "masterpw2";
    set(a, "two", "2");
    ASSERT_EQ(save(a), "Save successful: true\n");
    set(b, "three", "3");
    EXPECT_EQ(save(b, "p", "masterpw2\r"),
              vault_ + " was saved by another run under a master password this one does not know\n" + CHOICES +
                  "Overwrite it?: " + entry("masterpw2") + "Took from another save of " + vault_ + ": two (new)\n" +
                  "This run now uses the master password that " + vault_ + " is under\nSave successful: true\n");
    EXPECT_EQ(vault_contents("masterpw2"), (Database{{"one", "1"}, {"three", "3"}, {"two", "2"}}));
}

TEST_F(SaveBeside, AResetRunStillMergesWhatWasSavedUnderTheOldPassword) {
    given_vault("old", {{"a", "1"}});
    OpenVault resetting = opened("old");
    OpenVault other = opened("old");
    resetting.master_password = "new";
    set(other, "b", "2");
    ASSERT_EQ(save(other), "Save successful: true\n");
    EXPECT_EQ(save(resetting), "Took from another save of " + vault_ + ": b (new)\nSave successful: true\n");
    EXPECT_EQ(vault_contents("new"), (Database{{"a", "1"}, {"b", "2"}}));
}

TEST_F(SaveBeside, AVaultCreatedMeanwhileByAnotherRunIsMergedUnderTheSameMasterPassword) {
    OpenVault first;
    first.path = vault_;
    first.master_password = "mp";
    set(first, "mine", "1");
    given_vault("mp", {{"theirs", "2"}});
    EXPECT_EQ(save(first), "Took from another save of " + vault_ + ": theirs (new)\nSave successful: true\n");
    EXPECT_EQ(vault_contents("mp"), (Database{{"mine", "1"}, {"theirs", "2"}}));
}

// A run's changes count against other runs only until it saves them: after
// that the file holds them, and a later save of the same key by another run
// stands.
TEST_F(SaveBeside, ARunThatSavedNoLongerOverridesLaterSaves) {
    given_vault("mp", {{"old", "1"}});
    OpenVault a = opened("mp");
    set(a, "bank", "bank-v1");
    ASSERT_EQ(save(a), "Save successful: true\n");
    OpenVault b = opened("mp");
    set(b, "bank", "bank-v2");
    ASSERT_EQ(save(b), "Save successful: true\n");
    set(a, "shop", "s");
    EXPECT_EQ(save(a), "Took from another save of " + vault_ + ": bank (changed)\nSave successful: true\n");
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "bank-v2"}, {"old", "1"}, {"shop", "s"}}));

    // Three runs, each opened after the one before saved.
    OpenVault c = opened("mp");
    set(c, "bank", "bank-v3");
    ASSERT_EQ(save(c), "Save successful: true\n");
    set(a, "mail", "m");
    ASSERT_EQ(save(a), "Took from another save of " + vault_ + ": bank (changed)\nSave successful: true\n");
    set(b, "wifi", "w");
    ASSERT_EQ(save(b), "Took from another save of " + vault_ + ": bank (changed), mail (new), shop (new)\nSave successful: true\n");
    EXPECT_EQ(vault_contents("mp"),
              (Database{{"bank", "bank-v3"}, {"mail", "m"}, {"old", "1"}, {"shop", "s"}, {"wifi", "w"}}));
}

TEST_F(SaveBeside, AKeyBothRunsChangedKeepsThisRunsPasswordAndSaysSo) {
    given_vault("mp", {{"bank", "old"}});
    OpenVault a = opened("mp");
    OpenVault b = opened("mp");
    set(a, "bank", "from-a");
    set(b, "bank", "from-b");
    ASSERT_EQ(save(a), "Save successful: true\n");
    EXPECT_EQ(save(b), "Key <bank> was changed by another save of " + vault_ +
                           " too; this run's password is kept\nSave successful: true\n");
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "from-b"}}));
}

TEST_F(Dialogue, TheFirstSaveAfterOpeningAnywayAsksBeforeReplacingTheVault) {
    Database ten;
    for (int i = 0; i < 10; ++i) {
        ten.set("login" + std::to_string(i), "password-" + std::to_string(i));
    }
    given_vault_from_elsewhere("Correct-Horse-42", ten);
    const Secret before = read_file(vault_);
    FakeSystem fake("y save no save yes save exit");
    fake.type("Correct-Horse-43\r");
    EXPECT_EQ(run(fake), 0);
    const std::string question = vault_ + " was opened although its entries did not read as a vault\n"
                                          "Replace it with what this run holds?: ";
    EXPECT_THAT(fake.out.str(),
                HasSubstr("Enter Command: " + question + "Save successful: false\nCould not save " + vault_ +
                          ": its entries did not read as a vault when this run opened it, and it was left as it is\n"
                          "Enter Command: " + question + "Save successful: true\n"
                          "Enter Command: Save successful: true\n"));
    EXPECT_NE(read_file(vault_), before);
}

// --- Faults of the system, through the seam -----------------------------------

// A save the system refuses (a full disk, a read-only file system, a lock
// that another vardeko holds, a file that can no longer be read, a link it
// may not follow) says why in the system's words, leaves the file as it
// was and the run going with its entries.
TEST_F(Dialogue, ASaveTheSystemRefusesSaysWhyAndTheRunGoesOn) {
    using Code = Result::Code;
    struct Case {
        std::string why;
        std::function<void(FakeSystem&)> fault;
        std::string reason;
    };
    const Case cases[] = {
        {"the disk fills",
         [this](FakeSystem& fake) {
             fake.replace_fails = Result::failure(Code::Failed, vault_, "No space left on device");
         },
         "No space left on device"},
        {"a read-only file system",
         [this](FakeSystem& fake) {
             fake.replace_fails = Result::failure(Code::Failed, vault_, "Read-only file system");
         },
         "Read-only file system"},
        {"the lock is busy",
         [this](FakeSystem& fake) {
             fake.lock_fails = Result::failure(Code::Busy, vault_ + ".lock", "another vardeko is saving it");
         },
         "another vardeko is saving it"},
        {"the file cannot be read again",
         [this](FakeSystem& fake) {
             fake.read_fails = Result::failure(Code::Failed, vault_, "Input/output error");
         },
         "Input/output error"},
        {"another user's link took the vault's place",
         [this](FakeSystem& fake) {
             fake.link_refused = Result::failure(Code::Failed, vault_, vault_ + " is a link of another user");
         },
         vault_ + " is a link of another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        given_vault("mp", {{"a", "1"}});
        const Secret before = read_file(vault_);
        FakeSystem fake("set b save print exit");
        fake.type("mp\r" "pw\rpw\r");
        // Only a save takes the lock: the system breaks from there on.
        fake.on_lock = [&fake, &c] { c.fault(fake); };
        Console console = fake.console();
        OpenVault vault;
        vault.path = vault_;
        EXPECT_EQ(run_console(console, vault), 0);
        EXPECT_THAT(fake.out.str(), HasSubstr("Enter Command: Save successful: false\nCould not save " + vault_ + ": " +
                                              c.reason + "\nEnter Command: a\nb\nEnter Command: "));
        EXPECT_EQ(read_file(vault_), before);
        EXPECT_EQ(vault.table.entries(), (Database{{"a", "1"}, {"b", "pw"}}));
    }
}

// The dialogue's own bookkeeping: a key set through `set` counts as this
// run's change when another run saved the same key meanwhile.
TEST_F(Dialogue, AKeySetInThisRunKeepsItsPasswordOverAnotherRunsSave) {
    given_vault("mp", {{"bank", "old"}, {"mail", "m"}});
    FakeSystem fake("set bank y save exit");
    fake.type("mp\r" "mine\rmine\r");
    // The other run saves just before this one takes the lock.
    fake.on_lock = [this] { given_vault("mp", {{"bank", "theirs"}, {"mail", "m2"}}); };
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("Took from another save of " + vault_ + ": mail (changed)\nKey <bank> was changed by "
                                          "another save of " + vault_ + " too; this run's password is kept\n"
                                          "Save successful: true\n"));
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "mine"}, {"mail", "m2"}}));
}


// A key deleted or renamed here does not come back from another run's save;
// a key both runs changed keeps this run's outcome, and says so.
TEST_F(SaveBeside, DeletedAndRenamedKeysDoNotComeBack) {
    given_vault("mp", {{"bank", "1"}, {"mail", "2"}, {"old", "3"}});
    OpenVault a = opened("mp");
    OpenVault b = opened("mp");
    command(run_delete, a, "old y");
    command(run_rename, a, "mail email");
    command(run_delete, a, "bank y");
    set(b, "bank", "changed-by-b");
    set(b, "shop", "4");
    ASSERT_EQ(save(b), "Save successful: true\n");
    EXPECT_EQ(save(a), "Took from another save of " + vault_ + ": shop (new)\nKey <bank> was changed by another save of " +
                           vault_ + " too; this run's deletion stands\nSave successful: true\n");
    EXPECT_EQ(vault_contents("mp"), (Database{{"email", "2"}, {"shop", "4"}}));
}

// What another run deleted or renamed stays so: the merge knows what this
// run read, so a key missing from the file that this run did not touch was
// deleted there.
TEST_F(SaveBeside, KeysDeletedByAnotherRunStayDeleted) {
    given_vault("mp", {{"k1", "1"}, {"k2", "2"}, {"k3", "3"}});
    OpenVault a = opened("mp");
    OpenVault b = opened("mp");
    command(run_delete, b, "k2 y");
    command(run_rename, b, "k3 k4");
    ASSERT_EQ(save(b), "Save successful: true\n");
    command(run_set, a, "k5", "five\rfive\r");
    EXPECT_EQ(save(a), "Took from another save of " + vault_ + ": k2 (deleted), k3 (deleted), k4 (new)\n"
                       "Save successful: true\n");
    EXPECT_EQ(vault_contents("mp"), (Database{{"k1", "1"}, {"k4", "3"}, {"k5", "five"}}));
    EXPECT_EQ(a.table.entries(), vault_contents("mp"));

    // A saved; C deletes k1 and saves; A saves again with nothing changed.
    OpenVault c = opened("mp");
    command(run_delete, c, "k1 y");
    ASSERT_EQ(save(c), "Save successful: true\n");
    EXPECT_EQ(save(a), "Took from another save of " + vault_ + ": k1 (deleted)\nSave successful: true\n");
    EXPECT_EQ(vault_contents("mp"), (Database{{"k4", "3"}, {"k5", "five"}}));
    // B saved before C: its table still has k1, which it did not touch.
    command(run_set, b, "k6", "six\rsix\r");
    EXPECT_EQ(save(b), "Took from another save of " + vault_ + ": k1 (deleted), k5 (new)\nSave successful: true\n");
    EXPECT_EQ(vault_contents("mp"), (Database{{"k4", "3"}, {"k5", "five"}, {"k6", "six"}}));
}

TEST_F(SaveBeside, ALongListOfTakenKeysIsCutWithACount) {
    given_vault("mp", {{"a", "1"}});
    OpenVault a = opened("mp");
    OpenVault b = opened("mp");
    for (int i = 10; i < 25; ++i) {
        set(b, "key" + std::to_string(i), "p");
    }
    ASSERT_EQ(save(b), "Save successful: true\n");
    EXPECT_EQ(save(a), "Took from another save of " + vault_ +
                           ": key10 (new), key11 (new), key12 (new), key13 (new), key14 (new), key15 (new), key16 (new), "
                           "key17 (new), key18 (new), key19 (new) and 5 more\nSave successful: true\n");
}

// Two runs that change different fields of one entry of a sealed vault
// both keep theirs; where both change its password, this run's stands and
// the other's goes into the history.
TEST_F(SaveBeside, RunsThatChangeDifferentFieldsOfAnEntryBothKeepTheirs) {
    given_sealed_vault("mp-long-enough", {{"bank", "base"}});
    const auto opened_sealed = [this] {
        OpenVault vault;
        vault.path = vault_;
        VaultFile file = load_database(vault_);
        Database database;
        SealedStamp stamp;
        EXPECT_EQ(unlock_vault("mp-long-enough", file.contents, database, vault.seal_key, &stamp),
                  LoadResult::Loaded);
        vault.table = TrackedTable(std::move(database));
        vault.master_password = "mp-long-enough";
        know_file(vault, file.stamp, file.identity, stamp, false);
        return vault;
    };
    const auto with = [](std::string_view field, std::string_view value) {
        EntryDetails details;
        set_field(details, field, value);
        return encode_details(details);
    };
    OpenVault a = opened_sealed();
    OpenVault b = opened_sealed();
    a.table.set("bank", "from-a", with("username", "joe"));
    b.table.set("bank", "from-b", with("url", "https://bank.example"));
    EXPECT_EQ(save(a), "Save successful: true\n");
    EXPECT_THAT(save(b), HasSubstr("bank"));
    const Database saved = sealed_vault_contents("mp-long-enough");
    const std::optional<EntryDetails> bank = decode_details(saved.find_entry("bank")->details);
    ASSERT_TRUE(bank.has_value());
    EXPECT_EQ(bank->username, "joe");
    EXPECT_EQ(bank->url, "https://bank.example");
    EXPECT_EQ(*saved.find("bank"), "from-b");
    ASSERT_EQ(bank->history.size(), 1u);
    EXPECT_EQ(bank->history[0].password, "from-a");
}

namespace {

// The run as the start-up leaves it: the file's digest is left to the
// first save.
class SaveAfterStartUp : public SaveBeside {
protected:
    OpenVault started(const std::string& master) {
        OpenVault vault;
        vault.path = vault_;
        FakeSystem fake;
        fake.type(master + "\r");
        Console console = fake.console();
        EXPECT_EQ(start_up(console, vault, false), std::nullopt);
        return vault;
    }
};

}  // namespace

// Leaving the digest to the save must not blind it: another run's save
// between this run's start-up and its save is taken in, whether this run
// changed something before it, after it or not at all, and even when it
// kept the file's size; with no other save, the save asks and says nothing.
TEST_F(SaveAfterStartUp, SeesAnotherRunsSaveWhateverThisRunChangedAndWhen) {
    const Database OPENED = {{"a", "1"}, {"b", "2"}};
    const Database SAME_SIZE = {{"a", "9"}, {"b", "2"}};
    const std::string took = "Took from another save of " + vault_ + ": ";
    struct Case {
        const char* name;
        std::function<void(OpenVault&)> before_theirs;
        std::optional<Database> theirs;
        std::function<void(OpenVault&)> after_theirs;
        std::string said;
        Database saved;
    };
    const auto nothing = [](OpenVault&) {};
    const auto set_d = [](OpenVault& vault) { set(vault, "d", "4"); };
    const Case cases[] = {
        {"nothing here, the same size there", nothing, SAME_SIZE, nothing, took + "a (changed)\n", SAME_SIZE},
        {"nothing here, a key added there", nothing, Database{{"a", "1"}, {"b", "2"}, {"c", "3"}}, nothing,
         took + "c (new)\n", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"a key set here first", set_d, SAME_SIZE, nothing, took + "a (changed)\n", {{"a", "9"}, {"b", "2"}, {"d", "4"}}},
        {"a key set here after", nothing, SAME_SIZE, set_d, took + "a (changed)\n", {{"a", "9"}, {"b", "2"}, {"d", "4"}}},
        {"no other save", nothing, std::nullopt, nothing, "", OPENED},
        {"no other save, a key set here", set_d, std::nullopt, nothing, "", {{"a", "1"}, {"b", "2"}, {"d", "4"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        given_vault("mp", OPENED);
        OpenVault run = started("mp");
        c.before_theirs(run);
        if (c.theirs) {
            given_vault("mp", *c.theirs);
        }
        c.after_theirs(run);
        EXPECT_EQ(save(run), c.said + "Save successful: true\n");
        EXPECT_EQ(vault_contents("mp"), c.saved);
        // Known now as written: the next save finds nothing new.
        EXPECT_EQ(save(run), "Save successful: true\n");
    }
}
