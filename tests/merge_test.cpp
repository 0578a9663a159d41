// merge on a scripted console: the summary, its question, a copy under
// another master password, and a legacy vault taking a sealed copy.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/commands/commands.h"
#include "dialogue.h"
#include "vault/entry_details.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Sets created and modified to the same moment, so one number decides which side of a merge is
// later. The username field is set only when one is given; otherwise the entry has times alone.
Secret changed_at(std::int64_t modified, const std::string& username = "") {
    EntryDetails details;
    details.created = modified;
    details.modified = modified;
    if (!username.empty()) {
        set_field(details, "username", username);
    }
    return encode_details(details);
}

// Everything here is dated 100, which the copy in theirs() plays against: a change at 200 or a
// deletion at 150 is later, and an entry dated 100 with the same password leaves nothing to take.
Database mine() {
    Database database;
    database.set("bank", "p1", changed_at(100));
    database.set("forum", "f", changed_at(100));
    database.set("mail", "m", changed_at(100));
    return database;
}

// Changed bank later, added shop, deleted forum after it changed here.
Database theirs() {
    Database database;
    // Differs from mine() in two ways, password and username, so the summary's line for bank has
    // two parts.
    database.set("bank", "p2", changed_at(200, "joe"));
    database.set("mail", "m", changed_at(100));
    database.set("shop", "s", changed_at(150));
    // The deletion is dated 150 and forum was last changed at 100 in mine(), so the deletion wins
    // and forum goes.
    database.set_deletions({{"forum", 150}});
    return database;
}

// Holds what the merge tests share: a sealed copy written beside the vault, and a run of the whole
// console that types the master password and returns the screen for the test to search.
class Merge : public Dialogue {
protected:
    // Seals the copy under a key of its own, made from `master`, so the copy's password can differ
    // from the vault's. ASSERT_TRUE needs a function that returns void, and on failure it leaves
    // only this helper, not the test that called it.
    void given_copy(const std::string& master, const Database& database) {
        const SealKey key = new_seal_key(master);
        ASSERT_TRUE(save_database(at("copy"), master, database, {}, real_system(), &key).ok());
    }

    // Runs `words` on the sealed vault mine() under "mp", typing `keys`
    // after its master password; the screen.
    std::string run_sealed(const std::string& words, const std::string& keys = "") {
        // The vault is written afresh on each call, so a second run in the same test starts from
        // mine() again. Check what a run saved before starting the next one.
        given_sealed_vault("mp", mine());
        // `words` carries the answers as well as the commands: in "merge <copy> n save" the n
        // answers "Merge them?". The added exit ends the session, which must return 0.
        FakeSystem fake(words + " exit");
        // The vault's master password is asked for first, so it is typed ahead of `keys`, which
        // answer later prompts such as the one for the copy's own password.
        fake.type("mp\r" + keys);
        EXPECT_EQ(run(fake), 0);
        return fake.out.str();
    }
};

// What merging theirs() into mine() must show: shop is only in the copy, bank is later there, mail
// is the same on both sides, and forum was deleted after its last change. It ends at the question
// without a line end, so a test can append the text that follows the answer.
const std::string SUMMARY = "1 new, 1 changed, 1 kept, 1 deleted\n"
                            "New: shop\n"
                            "Changed: bank\n"
                            "Kept: mail\n"
                            "Deleted: forum\n"
                            "bank: password from the copy (this vault's in the history), username from the copy\n"
                            "Merge them?: ";

}  // namespace

TEST_F(Merge, SaysWhatItWouldTakeAndTakesItAfterYes) {
    given_copy("mp", theirs());
    const std::string asked = "(Merge) Enter File Name: " + SUMMARY;
    // The save still runs after the refusal, so the next check reads a file written after the
    // question was declined, not merely one left alone.
    EXPECT_THAT(run_sealed("merge " + at("copy") + " n save"), HasSubstr(asked + "Nothing was merged\n"));
    EXPECT_EQ(sealed_vault_contents("mp"), mine());

    // Three is 1 new, 1 changed and 1 deleted; the kept mail is not counted.
    EXPECT_THAT(run_sealed("merge " + at("copy") + " y save"), HasSubstr(asked + "Merged 3 entries\n"));
    const Database merged = sealed_vault_contents("mp");
    // The details are stripped so that keys and passwords can be compared with a plain list. forum
    // is missing from it because the copy's deletion was taken.
    EXPECT_EQ(without_details(merged), (Database{{"bank", "p2"}, {"mail", "m"}, {"shop", "s"}}));
    const EntryDetails bank = decode_details(merged.find_entry("bank")->details).value();
    EXPECT_EQ(bank.username, "joe");
    // The password that lost is kept as one earlier version, as the summary promised. The size is
    // asserted first because the next line reads element 0.
    ASSERT_EQ(bank.history.size(), 1U);
    EXPECT_EQ(bank.history[0].password, "p1");
    // The record of the deletion comes along too, with the copy's time of 150 and not the time of
    // the merge.
    EXPECT_EQ(merged.deletions(), (Deletions{{"forum", 150}}));
}

TEST_F(Merge, ACopyWithNothingToTakeAsksNothing) {
    given_copy("mp", mine());
    // No answer stands between the file name and save: a question here would swallow the word
    // save, and the expected text, which ends at the next command prompt, would not appear.
    const std::string out = run_sealed("merge " + at("copy") + " save");
    EXPECT_THAT(out, HasSubstr("(Merge) Enter File Name: This vault holds every entry of " + at("copy") +
                               " as it is or later; nothing was merged\nEnter Command: "));
    EXPECT_THAT(out, Not(HasSubstr("Merge them?")));
}

TEST_F(Merge, AFileThatIsNotACopyIsNamedWithWhy) {
    write_file("short", "VAR");
    // A missing file and one too short to be a vault are told apart, and the second message gives
    // the size: "VAR" is 3 bytes.
    EXPECT_THAT(run_sealed("merge " + at("missing")),
                HasSubstr("Cannot merge " + at("missing") + ": there is no such file\n"));
    EXPECT_THAT(run_sealed("merge " + at("short")),
                HasSubstr("Cannot merge " + at("short") + ": it is too short to be a vault (3 bytes)\n"));
    // import's file given to merge asks for no password it cannot have.
    write_file("export.CSV", "Title,Password\r\nbank,b\r\n");
    // The ending is in capitals on purpose: the file must still be recognised as a CSV export and
    // the user sent to import.
    EXPECT_THAT(run_sealed("merge " + at("export.CSV")),
                HasSubstr(at("export.CSV") + " looks like a CSV export, which import brings in; nothing was merged\n"));
    write_file("bitwarden_export.json", "{\"encrypted\": false, \"folders\": [], \"items\": []}\n");
    EXPECT_THAT(run_sealed("merge " + at("bitwarden_export.json")),
                HasSubstr(at("bitwarden_export.json") + " is a JSON file (such as Bitwarden's export), which import "
                                                        "brings in; nothing was merged\n"));
}

TEST_F(Merge, ACopyUnderAnotherMasterPasswordAsksForIt) {
    // The copy is sealed under "other" while run_sealed opens the vault with "mp", so the vault's
    // password cannot open the copy.
    given_copy("other", theirs());
    const std::string asked = "(Merge) Enter File Name: " + at("copy") +
                              " does not open with this vault's master password; enter the one it is under (Enter "
                              "alone merges nothing)\n";
    // `keys` is typed after the vault's own password, `said` must appear on the screen, and
    // `merged` tells whether the copy's entries reach the saved vault.
    struct Case {
        const char* name;
        std::string keys;
        std::string said;
        bool merged;
    };
    // A wrong password leads to another try and not to the end of the merge, while Enter alone or
    // Ctrl+C partway through the password gives the merge up and leaves the vault as it was.
    const Case cases[] = {
        {"its password", "other\r", asked + entry("other") + SUMMARY + "Merged 3 entries\n", true},
        {"a wrong one first", "wrong\rother\r",
         asked + entry("wrong") + "Invalid password...\n" + entry("other") + SUMMARY, true},
        {"Enter alone", "\r", asked + entry("") + "Nothing was merged\nEnter Command: ", false},
        {"Ctrl+C", "ot\x03", CANCELLED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(run_sealed("merge " + at("copy") + " y save", c.keys), HasSubstr(c.said));
        // shop exists only in the copy, and the vault was rewritten for this case, so finding it
        // proves that this case's merge was saved.
        EXPECT_EQ(sealed_vault_contents("mp").contains("shop"), c.merged);
    }
}

TEST_F(Merge, ALegacyVaultAsksToSealBeforeTakingFields) {
    // There is no forum here, so the copy's deletion has nothing to remove and the summary below
    // counts 0 deleted, where the sealed vault counted 1.
    const Database legacy = {{"bank", "p1"}, {"mail", "m"}};
    given_copy("mp", theirs());
    const std::string question = "(Merge) Enter File Name: Fields need a sealed vault. Seal it at the next save?: ";

    // The two answers go to different questions: n keeps the legacy format, then y agrees to the
    // merge.
    std::string out = save_after(legacy, "merge " + at("copy") + " n y");
    EXPECT_THAT(out, HasSubstr(question + "The database file keeps its format; nothing was changed\n"
                                          "1 new, 1 changed, 1 kept, 0 deleted\n"));
    // The one field is joe's username on bank. It is named before the question, so the user knows
    // the loss when answering.
    EXPECT_THAT(out, HasSubstr("1 field of " + at("copy") +
                               " not kept: the legacy format keeps keys and passwords alone\nMerge them?: "));
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "p2"}, {"mail", "m"}, {"shop", "s"}}));

    // Now the first y seals the vault, so the username has a place to go and no loss is announced.
    out = save_after(legacy, "merge " + at("copy") + " y y");
    EXPECT_THAT(out, HasSubstr(question + "The database file will be sealed at the next save"));
    EXPECT_THAT(out, Not(HasSubstr("not kept")));
    const Database sealed = sealed_vault_contents("mp");
    EXPECT_EQ(decode_details(sealed.find_entry("bank")->details).value().username, "joe");
}

// What a copy brings that a legacy vault cannot keep is named kind by
// kind when the user keeps the format, and kept whole when they seal.
TEST_F(Merge, ALegacyVaultNamesTheTagsAttachmentsAndVersionsItCannotKeep) {
    EntryDetails bank;
    bank.modified = 200;
    bank.tags = {"money"};
    bank.attachments = {{"codes.txt", "1 2 3"}};
    // The earlier version is built from bank before the assignment, so it carries the tag and the
    // attachment too but has an empty history of its own. The message expected below still counts
    // 1 tag and 1 attachment: those inside the version are not counted again.
    bank.history = {{"p1", 150, bank}};
    given_copy("mp", {{"bank", "p2", encode_details(bank)}});
    const Database legacy = {{"bank", "p1"}};
    std::string out = save_after(legacy, "merge " + at("copy") + " n y");
    // The kinds are joined into one sentence, with a comma and then "and", each in the singular
    // for a count of 1.
    EXPECT_THAT(out, HasSubstr("1 tag, 1 attachment and 1 earlier version of " + at("copy") +
                               " not kept: the legacy format keeps keys and passwords alone\nMerge them?: "));
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "p2"}}));

    out = save_after(legacy, "merge " + at("copy") + " y y");
    EXPECT_THAT(out, Not(HasSubstr("not kept")));
    const EntryDetails sealed = decode_details(sealed_vault_contents("mp").find_entry("bank")->details).value();
    EXPECT_EQ(sealed.attachments, bank.attachments);
    EXPECT_EQ(sealed.tags, bank.tags);
}

// A KeePass export merged into a legacy vault: what the vault cannot keep
// is named, the entry it cannot hold at all too, and sealing keeps it all.
TEST_F(Merge, AKeePassExportIntoALegacyVaultNamesWhatItCannotKeep) {
    // bank has a tag, a modification time and an expiry date; Empty has a title and no password.
    // The two entries test the two kinds of loss: parts of an entry, and an entry as a whole.
    write_file("export.xml", R"(<KeePassFile><Root><Group><Name>Root</Name>
<Entry><String><Key>Title</Key><Value>bank</Value></String><String><Key>Password</Key><Value>p2</Value></String>
<Tags>money</Tags><Times><LastModificationTime>2026-06-01T00:00:00Z</LastModificationTime>
<ExpiryTime>2030-01-01T00:00:00Z</ExpiryTime><Expires>True</Expires></Times></Entry>
<Entry><String><Key>Title</Key><Value>Empty</Value></String></Entry>
</Group></Root></KeePassFile>)");
    const Database legacy = {{"bank", "p1"}};
    std::string out = save_after(legacy, "merge " + at("export.xml") + " n y");
    // The modification time is not listed among the losses, only the tag and the expiry date. The
    // entry left out is named on a line of its own, still before the question.
    EXPECT_THAT(out, HasSubstr("1 tag and 1 expiry date of " + at("export.xml") +
                               " not kept: the legacy format keeps keys and passwords alone\n"
                               "Not taken, as a vault in the legacy format keeps no entry without a password: Empty\n"
                               "Merge them?: "));
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "p2"}}));

    out = save_after(legacy, "merge " + at("export.xml") + " y y");
    EXPECT_THAT(out, Not(HasSubstr("not kept")));
    const Database sealed = sealed_vault_contents("mp");
    EXPECT_EQ(decode_details(sealed.find_entry("bank")->details).value().tags, (Tags{"money"}));
    // A sealed vault can hold an entry without a password, so Empty comes in once the user agrees
    // to seal.
    EXPECT_TRUE(sealed.contains("Empty"));
}

// Taken as this run's own change: another run's save of the key meanwhile
// does not undo it.
TEST_F(SaveBeside, AMergedEntryStandsOverAnotherRunsSave) {
    given_vault("mp", {{"bank", "p1"}, {"mail", "m"}});
    // Both runs open the vault before either changes it, so each starts from p1 and m and neither
    // has seen the other's work.
    OpenVault merging = opened("mp");
    OpenVault other = opened("mp");
    Database copy;
    copy.set("bank", "p2", changed_at(200));
    const SealKey key = new_seal_key("mp");
    ASSERT_TRUE(save_database(at("copy"), "mp", copy, {}, real_system(), &key).ok());
    EXPECT_THAT(command(run_merge, merging, at("copy") + " y"), HasSubstr("Merged 1 entry\n"));
    set(other, "bank", "theirs");
    set(other, "mail", "m2");
    // The other run must save first: only then does the merging run find a file that changed since
    // it was opened and have to bring the two together.
    ASSERT_EQ(save(other), "Save successful: true\n");
    EXPECT_THAT(save(merging), HasSubstr("Save successful: true\n"));
    // bank was changed by both runs and the merged p2 stands; mail was changed only by the other
    // run, so its m2 survives.
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "p2"}, {"mail", "m2"}}));
}

// The copy's clock said 2100: its change is taken as made now, its fields
// named like the standard ones come in renamed, and the summary names both
// before the question.
TEST_F(Merge, NamesTheEntriesWhoseTimesWereNotBelievedAndTheFieldsRenamed) {
    // Starting from mine() leaves forum and mail the same on both sides, so bank is the only entry
    // with anything to take.
    Database copy = mine();
    EntryDetails bank;
    bank.modified = 4102444800;
    // A custom field with the name of a standard one: kept as it is, the two could not be told
    // apart, so it must arrive as "URL (2)".
    bank.custom = {{"URL", "https://other.example", false}};
    const Secret encoded = encode_details(bank);
    copy.set("bank", "p2", encoded);
    given_copy("mp", copy);
    const std::string out = run_sealed("merge " + at("copy") + " y save");
    EXPECT_THAT(out, HasSubstr("Changed: bank\nKept: forum, mail\n"
                               "Dated later than now, so taken as changed now: bank\n"
                               "Fields named like the standard ones, renamed: bank: URL as URL (2)\n"
                               "bank: password from the copy (this vault's in the history), URL (2) from the copy\n"
                               "Merge them?: "));
    const EntryDetails merged = decode_details(sealed_vault_contents("mp").find_entry("bank")->details).value();
    // The stored time must be below the copy's claim. Were 2100 kept, this entry would look later
    // than any real change in the merges to come.
    EXPECT_LT(merged.modified, 4102444800);
    ASSERT_EQ(merged.custom.size(), 1U);
    EXPECT_EQ(merged.custom[0].name, "URL (2)");
}
