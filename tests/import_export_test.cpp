// import and export on a scripted console: the questions, their answers,
// and the files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "console/commands/commands.h"
#include "dialogue.h"
#include "vault/csv_import.h"
#include "vault/entry_details.h"
#include "vault/kdbx_xml.h"
#include "vault/keepass_entries.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const Database THREE = {{"bank", "b"}, {"mail", "m"}, {"web", "w"}};
// THREE as a file that other keepers import: written out here, not by the
// routine under test.
const std::string EXPORTED_THREE =
    "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\r\n"
    "\"Root\",\"bank\",\"\",\"b\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
    "\"Root\",\"mail\",\"\",\"m\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
    "\"Root\",\"web\",\"\",\"w\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n";

const std::string CHROME = "name,url,username,password\r\n"
                           "bank,https://bank.example,me,new-b\r\n"
                           "shop,https://shop.example,me,s\r\n"
                           "Forum,https://forum.example,alice,a1\r\n"
                           "Forum,https://forum.example,bob,b1\r\n"
                           "empty,https://empty.example,me,\r\n";

class ImportExport : public Dialogue {
protected:
    // On THREE.
    std::string run_words(const std::string& words) { return save_after(THREE, words); }
};

}  // namespace

TEST_F(ImportExport, ImportSaysWhatItWouldDoAndChangesNothingBeforeYes) {
    write_file("in.csv", CHROME);
    const std::string summary = "(Import) Enter File Name: Read " + at("in.csv") +
                                " as Chrome's export\n"
                                "4 entries to import, 1 replaces an existing entry, 1 row skipped\n"
                                "Replaced: bank\n"
                                "Skipped line 6 (empty): it has no password\n"
                                "Sealing the vault first (seal) would keep the 1 row without a password\n"
                                "8 fields of 4 entries cannot be kept in the legacy format; seal the vault first "
                                "(seal) to keep them\n"
                                "Import them?: ";
    struct Case {
        std::string answer;
        std::string said;
        Database after;
    };
    const Case cases[] = {
        {"n", summary + "Nothing was imported\n", THREE},
        {"y", summary + "Imported 4 entries\n",
         {{"Forum_(alice)", "a1"}, {"Forum_(bob)", "b1"}, {"bank", "new-b"}, {"mail", "m"}, {"shop", "s"}, {"web", "w"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_THAT(run_words("import " + at("in.csv") + " " + c.answer), HasSubstr(c.said));
        EXPECT_EQ(vault_contents("mp"), c.after);
    }
}

TEST_F(ImportExport, AFileThatCannotBeImportedIsNamedWithWhy) {
    write_file("odd.csv", "Account,Secret\nbank,pw\n");
    EXPECT_THAT(run_words("import " + at("odd.csv")),
                HasSubstr("Cannot import " + at("odd.csv") + ": line 1: not a header vardeko knows"));
    EXPECT_THAT(run_words("import " + at("missing.csv")), HasSubstr("Cannot import " + at("missing.csv") + ": "));
    EXPECT_EQ(vault_contents("mp"), THREE);
}

// A spreadsheet's CSV in the ANSI code page: read in it where the system
// has one (Windows), with a line saying so; refused elsewhere, at its line,
// since no one can tell which encoding it is in.
TEST_F(ImportExport, AFileNotInUtf8IsReadInTheAnsiCodePageOrRefusedAtItsLine) {
    write_file("ansi.csv", "name,url,username,password\r\nbank,https://bank.example,me,b\r\n"
                           "Caf\xe9,https://cafe.example,me,c\r\n");
    const std::string ansi_line = "The file is not UTF-8 (from line 3): it was read in code page 1252, the system's "
                                  "ANSI code page\n";
    for (const bool has_code_page : {false, true}) {
        SCOPED_TRACE(has_code_page);
        given_vault("mp", THREE);
        FakeSystem fake("import " + at("ansi.csv") + " y save exit");
        fake.type("mp\r");
        if (has_code_page) {
            fake.ansi_code_page = "code page 1252";
        }
        EXPECT_EQ(run(fake), 0);
        if (has_code_page) {
            EXPECT_THAT(fake.out.str(), HasSubstr("Read " + at("ansi.csv") + " as Chrome's export\n" + ansi_line));
            EXPECT_EQ(vault_contents("mp"), (Database{{"Caf\xc3\xa9", "c"}, {"bank", "b"}, {"mail", "m"}, {"web", "w"}}));
        } else {
            EXPECT_THAT(fake.out.str(), HasSubstr("Cannot import " + at("ansi.csv") +
                                                  ": line 3 is not UTF-8 text; save the file as UTF-8 and import "
                                                  "it again\n"));
            EXPECT_EQ(vault_contents("mp"), THREE);
        }
    }
    // UTF-8 is read as it is, with no line about it.
    write_file("utf8.csv", "name,url,username,password\r\nCaf\xc3\xa9,https://cafe.example,me,c\r\n");
    EXPECT_THAT(run_words("import " + at("utf8.csv") + " y"), Not(HasSubstr("not UTF-8")));
    EXPECT_EQ(vault_contents("mp"), (Database{{"Caf\xc3\xa9", "c"}, {"bank", "b"}, {"mail", "m"}, {"web", "w"}}));
}

// Megabytes of commas cost as many fields, each more memory than its byte:
// the import stops at the row and says where it is.
TEST_F(ImportExport, ARowOfTooManyFieldsIsNamedByItsLine) {
    write_file("commas.csv", "name,url,username,password\r\nbank,https://bank.example,me,pw\r\n" +
                                 std::string(std::size_t{4} << 20, ',') + "\r\n");
    EXPECT_THAT(run_words("import " + at("commas.csv")),
                HasSubstr("Cannot import " + at("commas.csv") + ": line 3: a row of more than 1000 fields\n"));
    EXPECT_EQ(vault_contents("mp"), THREE);
}

TEST_F(ImportExport, ExportWritesAPrivateFileAfterItsQuestions) {
    const std::string out = at("out.csv");
    const std::string question = "(Export) Enter File Name: Write every password in plain text to " + out + "?: ";
    EXPECT_THAT(run_words("export " + out + " n"), HasSubstr(question + "Nothing was exported\n"));
    EXPECT_FALSE(std::filesystem::exists(out));

    EXPECT_THAT(run_words("export " + out + " y"), HasSubstr(question + "Exported 3 entries to " + out + "\n"));
    EXPECT_EQ(std::string(read_file("out.csv")), EXPORTED_THREE);
#ifndef _WIN32
    // Every password is in it in the clear: for the user's eyes only.
    EXPECT_EQ(std::filesystem::status(out).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif

    // A file already there is replaced only after a question of its own.
    write_file("out.csv", "mine");
    const std::string replace = out + " exists. Replace it?: ";
    EXPECT_THAT(run_words("export " + out + " y n"), HasSubstr(question + replace + "Nothing was exported\n"));
    EXPECT_EQ(std::string(read_file("out.csv")), "mine");
    EXPECT_THAT(run_words("export " + out + " y y"), HasSubstr(replace + "Exported 3 entries to " + out + "\n"));
    EXPECT_EQ(std::string(read_file("out.csv")), EXPORTED_THREE);
}

// A CSV file has no place for attachments, tags, expiry dates or earlier
// versions: the export says which it leaves out before its question, so
// that a private key in an attachment is not lost without a word.
TEST_F(ImportExport, ExportToCsvNamesWhatTheFileCannotHold) {
    EntryDetails ssh;
    ssh.attachments.push_back({"id_ed25519", Secret("PRIVATE KEY")});
    ssh.tags = {Secret("work")};
    EntryDetails bank;
    bank.expires = 1'900'000'000;
    add_to_history(bank, "old-pw", EntryFields{}, 1'700'000'000);
    bank.tags = {Secret("money")};
    const Secret ssh_details = encode_details(ssh);
    const Secret bank_details = encode_details(bank);
    given_sealed_vault("mp", {{"bank", "b", std::string_view(bank_details)},
                              {"ssh", "s", std::string_view(ssh_details)},
                              {"web", "w"}});
    const std::string out = at("out.csv");
    FakeSystem exporting("export " + out + " n exit");
    exporting.type("mp\r");
    ASSERT_EQ(run(exporting), 0);
    EXPECT_THAT(exporting.out.str(),
                HasSubstr("A CSV file cannot hold the attachments of 1 entry, the tags of 2 entries, the expiry "
                          "date of 1 entry and the earlier versions of 1 entry: they are left out of " + out +
                          " (a KeePass database, FILE.kdbx, keeps them)\n"
                          "Write every password in plain text to " + out + "?: Nothing was exported\n"));
    // An export that leaves nothing out says nothing of it.
    EXPECT_THAT(run_words("export " + out + " n"), Not(HasSubstr("cannot hold")));
}

// Excel reads a CSV file as UTF-8 only after the mark: written where the
// user asks for it, or by the system's custom (Windows') unless asked not
// to, and skipped when the file is imported again.
TEST_F(ImportExport, ExportBeginsWithTheMarkExcelNeedsWhereAskedOrByTheSystemsCustom) {
    const std::string MARK = "\xEF\xBB\xBF";
    const std::string out = at("out.csv");
    struct Case {
        bool system_marks;
        std::string words;
        bool marked;
    };
    const Case cases[] = {
        {false, "export " + out, false},         {false, "export --bom " + out, true},
        {true, "export " + out, true},           {true, "export --no-bom " + out, false},
        {true, "export --no-bom --format csv " + out, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        given_vault("mp", THREE);
        std::filesystem::remove(out);
        FakeSystem exporting(c.words + " y exit");
        exporting.byte_order_mark_by_default = c.system_marks;
        exporting.type("mp\r");
        ASSERT_EQ(run(exporting), 0);
        EXPECT_THAT(exporting.out.str(),
                    HasSubstr("Exported 3 entries to " + out +
                              (c.marked ? ", UTF-8 with a byte order mark (as Excel reads it)\n" : "\n")));
        EXPECT_EQ(std::string(read_file("out.csv")), (c.marked ? MARK : "") + EXPORTED_THREE);
    }
    std::filesystem::remove(vault_);
    std::filesystem::remove(vault_ + ".check");
    FakeSystem importing("import " + out + " y save exit");
    importing.type("new-master\rnew-master\r");
    ASSERT_EQ(run(importing), 0);
    EXPECT_THAT(importing.out.str(), AllOf(HasSubstr("as KeePassXC's export\n"), HasSubstr("Imported 3 entries\n")));
    EXPECT_EQ(vault_contents("new-master"), THREE);

    // A KeePass database has no such mark to leave out or put in.
    given_vault("mp", THREE);
    EXPECT_THAT(run_words("export --bom " + at("out.kdbx") + " y"),
                HasSubstr("--bom is for a CSV file, not a KeePass database; nothing was exported\n"));
    EXPECT_FALSE(std::filesystem::exists(at("out.kdbx")));
}

// Plain text over the vault's own file would lose the vault: refused before
// any question, by its own name or another.
TEST_F(ImportExport, ExportNeverWritesOverTheVaultItself) {
    given_vault("mp", THREE);
    const std::string before(read_file(vault_));
    std::vector<std::string> names = {vault_, at(".") + "/vardeko_db"};
#ifndef _WIN32
    std::filesystem::create_symlink(vault_, at("link"));
    names.push_back(at("link"));
#endif
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_THAT(run_words("export " + name + " y y"),
                    HasSubstr("(Export) Enter File Name: " + name + " is the vault file itself; nothing was exported\n"));
        EXPECT_EQ(std::string(read_file(vault_)), before);
    }
}

TEST_F(ImportExport, WhatOneVaultExportsAnotherImportsWhole) {
    const Database many = {{"a\"b", "p\"q"}, {"bank", " spaced password "}, {"caf\xC3\xA9", "~!@#$%^&*()"}};
    given_vault("mp", many);
    FakeSystem exporting("export " + at("all.csv") + " y exit");
    exporting.type("mp\r");
    ASSERT_EQ(run(exporting), 0);
    std::filesystem::remove(vault_);
    std::filesystem::remove(vault_ + ".check");
    FakeSystem importing("import " + at("all.csv") + " y save exit");
    importing.type("new-master\rnew-master\r");
    ASSERT_EQ(run(importing), 0);
    EXPECT_THAT(importing.out.str(), HasSubstr("Imported 3 entries\n"));
    EXPECT_EQ(vault_contents("new-master"), many);
}

// Keys that sort one way as text and another way by their first different
// byte ('/' after '.') come out of the import findable, whatever order the
// rows and the import's plan hand them over in.
TEST_F(ImportExport, ImportedKeysAreFoundWhateverOrderTheyCameIn) {
    write_file("in.csv", "name,url,username,password\nmail/b,,,pb\nmail.x,,,px\nmail/a,,,pa\n");
    given_vault("mp", THREE);
    FakeSystem fake("import " + at("in.csv") + " y get mail/a get mail.x get mail/b get mail exit");
    fake.type("mp\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), Not(HasSubstr("does not exist")));
    EXPECT_EQ(fake.copied, (std::vector<std::string>{"pa", "px", "pb", "m"}));

    Database table;
    table.set_all({{"mail/b", "pb"}, {"mail.x", "px"}, {"mail/a", "old"}, {"mail/a", "pa"}});
    EXPECT_EQ(table.find("mail.x"), std::optional<std::string_view>("px"));
    EXPECT_EQ(table.find("mail/a"), std::optional<std::string_view>("pa"));
    EXPECT_EQ(table.size(), 3u);
}

// In a sealed vault an import replaces an entry as set does: the file's
// fields, the old password among the earlier ones; run again, it asks
// nothing.
TEST_F(ImportExport, ASealedVaultKeepsWhatTheImportReplaced) {
    given_sealed_vault("mp", THREE);
    write_file("in.csv", "name,url,username,password,note\nbank,https://bank.example,me,new-b,\"two\nlines\"\n");
    FakeSystem fake("import " + at("in.csv") + " y save exit");
    fake.type("mp\r");
    ASSERT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), AllOf(HasSubstr("Replaced: bank\n"), Not(HasSubstr("cannot be kept"))));
    const Database after = sealed_vault_contents("mp");
    const EntryDetails details = decode_details(after.find_entry("bank")->details).value();
    EXPECT_EQ(std::string(details.username), "me");
    EXPECT_EQ(std::string(details.notes), "two\nlines");
    ASSERT_EQ(details.history.size(), 1u);
    EXPECT_EQ(std::string(details.history[0].password), "b");
    EXPECT_NE(details.modified, 0);

    FakeSystem again("import " + at("in.csv") + " exit");
    again.type("mp\r");
    ASSERT_EQ(run(again), 0);
    EXPECT_THAT(again.out.str(), HasSubstr("The vault holds every entry of the file as it is; nothing was imported"));
}

// A Bitwarden field named "url" or "Password" is no second address or
// password: it comes in renamed, and the summary says so.
TEST(ImportSummary, NamesTheFieldsRenamedForBeingNamedLikeTheStandardOnes) {
    const std::string csv =
        "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
        ",,login,Mail,,\"url: not the address\nPassword: old\",0,https://mail.example,me,m1,\n"
        ",,login,Shop,,url: other,0,https://shop.example,me,s1,\n";
    const ImportPlan plan = plan_import(csv, Database(), true);
    ASSERT_EQ(plan.fault, "");
    EXPECT_EQ(plan.renamed_fields,
              (std::map<std::string, std::size_t>{{"Password as Password (2)", 1}, {"url as url (2)", 2}}));
    EXPECT_THAT(import_summary(plan),
                ::testing::Contains("Fields named like the standard ones were renamed: Password as Password (2) "
                                    "(1 row), url as url (2) (2 rows)"));
}

// Into a legacy vault a KeePass entry's tags, expiry date and earlier
// versions are lost as its fields are: the summary names each kind.
TEST(ImportSummary, NamesEachKindOfWhatALegacyVaultCannotKeep) {
    const std::string xml = R"(<KeePassFile><Root><Group><Name>Root</Name>
<Entry><String><Key>Title</Key><Value>Bank</Value></String><String><Key>Password</Key><Value>p2</Value></String>
<String><Key>UserName</Key><Value>joe</Value></String><Tags>money,work</Tags>
<Times><ExpiryTime>2030-01-01T00:00:00Z</ExpiryTime><Expires>True</Expires></Times>
<History><Entry><String><Key>Title</Key><Value>Bank</Value></String><String><Key>Password</Key><Value>p1</Value></String>
<Times><LastModificationTime>2026-01-01T00:00:00Z</LastModificationTime></Times></Entry></History></Entry>
</Group></Root></KeePassFile>)";
    KeePassDatabase database;
    std::string why;
    ASSERT_TRUE(read_keepass_xml(xml, nullptr, database, why)) << why;
    const ImportPlan plan = plan_keepass_import(database, Database(), false, "a KeePass XML export");
    ASSERT_EQ(plan.rows.size(), 1U);
    EXPECT_EQ(plan.lost_field_rows, 1U);
    EXPECT_THAT(import_summary(plan),
                ::testing::Contains("1 field, 2 tags, 1 expiry date and 1 earlier version of 1 entry cannot be kept "
                                    "in the legacy format; seal the vault first (seal) to keep them"));
}
