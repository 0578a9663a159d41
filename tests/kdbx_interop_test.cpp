// KeePass databases made by the real peer, keepassxc-cli, read field by
// field, and databases vardeko writes opened by it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "temp_directory.h"
#include "vault/kdbx_file.h"
#include "vault/kdbx_keys.h"
#include "vault/entry_details.h"
#include "vault/kdbx_xml.h"
#include "vault/keepass_entries.h"

using namespace vardeko;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// An XML that keepassxc-cli import turns into a database with what its add
// command cannot set: groups, protected and plain attributes, tags, an
// expiry, a one-time code and two earlier versions.
const std::string PEER_XML = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<KeePassFile><Meta><Generator>test</Generator><DatabaseName>peer</DatabaseName></Meta>
<Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Root</Name>
<Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>Internet</Name>
<Group><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID><Name>Mail</Name>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEA==</UUID><Tags>mail;work</Tags>
<Times><CreationTime>2024-01-02T03:04:05Z</CreationTime><LastModificationTime>2024-03-01T00:00:00Z</LastModificationTime>
<ExpiryTime>2030-01-01T00:00:00Z</ExpiryTime><Expires>True</Expires></Times>
<String><Key>Title</Key><Value>Web Mail</Value></String>
<String><Key>UserName</Key><Value>alice</Value></String>
<String><Key>Password</Key><Value ProtectInMemory="True">pw3 &amp; more</Value></String>
<String><Key>URL</Key><Value>https://mail.example.com</Value></String>
<String><Key>Notes</Key><Value>line one
line two</Value></String>
<String><Key>PIN</Key><Value ProtectInMemory="True">1234</Value></String>
<String><Key>Recovery</Key><Value>plain words</Value></String>
<String><Key>otp</Key><Value>otpauth://totp/Mail:alice?secret=JBSWY3DPEHPK3PXP&amp;period=30&amp;digits=6&amp;issuer=Mail</Value></String>
<History>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEA==</UUID><Times><CreationTime>2024-01-02T03:04:05Z</CreationTime><LastModificationTime>2024-01-02T03:04:05Z</LastModificationTime></Times>
<String><Key>Title</Key><Value>Web Mail</Value></String><String><Key>Password</Key><Value ProtectInMemory="True">pw1</Value></String></Entry>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEA==</UUID><Times><CreationTime>2024-01-02T03:04:05Z</CreationTime><LastModificationTime>2024-02-01T00:00:00Z</LastModificationTime></Times>
<String><Key>Title</Key><Value>Web Mail</Value></String><String><Key>Password</Key><Value ProtectInMemory="True">pw2</Value></String></Entry>
</History></Entry>
</Group></Group>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEQ==</UUID><String><Key>Title</Key><Value>Bank</Value></String>
<String><Key>Password</Key><Value ProtectInMemory="True">b4nk</Value></String></Entry>
</Group></Root></KeePassFile>
)";

// The tests share one round: `peer` runs the command in the test's directory and leaves its exit
// status in `status_`, then `read` opens what it made.
class KdbxInterop : public InTempDirectory {
protected:
    void SetUp() override {
        InTempDirectory::SetUp();
        // The shell's own lookup returns nonzero when the tool is not on the PATH. A skip raised
        // in SetUp keeps the test body from running.
        if (std::system("command -v keepassxc-cli >/dev/null 2>&1") != 0) {
            // The variable counts as set even with an empty value. ADD_FAILURE does not return, so
            // the skip below still follows, but the recorded failure makes the run fail instead of
            // passing quietly.
            if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
                ADD_FAILURE() << "keepassxc-cli is not installed";
            }
            GTEST_SKIP() << "keepassxc-cli is not installed";
        }
    }

    // The command's standard output; its standard input from `input`.
    std::string peer(const std::string& arguments, const std::string& input) {
        // The file is rewritten on every call, so an empty `input` gives the command an immediate
        // end of input instead of a wait at the terminal.
        write_file("input", input);
        // The `cd` happens in the child shell, so arguments can name files relative to the test's
        // directory while the test process stays where it was. Prompts and errors on standard
        // error are dropped.
        const std::string command = "cd '" + directory_.string() + "' && keepassxc-cli " + arguments +
                                    " <input 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        // Appending by count keeps zero bytes in the output; a read of nothing ends the loop.
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, got);
        }
        // pclose waits for the command to finish, so files it writes are complete on return. The
        // result is a wait status and not a plain exit code; the tests compare it with 0 alone.
        status_ = pclose(pipe);
        return out;
    }

    // A fault is recorded without ending the test, as a fatal assertion cannot be used in a
    // function that returns a value. The caller then gets the database as the reader left it.
    KeePassDatabase read(const std::string& name, const Secret& composite) {
        KeePassDatabase database;
        const KdbxProblem problem = read_kdbx(read_file(name), composite, database);
        EXPECT_EQ(problem.fault, KdbxFault::None) << problem.why;
        return database;
    }

    // Holds the result of the latest `peer` call, so it must be checked before the next one
    // overwrites it.
    int status_ = 0;
};

// The null second argument stands for the absent key file.
Secret password_key(const std::string& password) {
    const Secret typed(password);
    return composite_key(&typed, nullptr);
}

// The placeholder keeps a missing field apart from an empty one, and shows up readably in a failed
// comparison.
std::string value(const KeePassEntry& entry, std::string_view key) {
    const KeePassString* field = entry.string(key);
    return field == nullptr ? "(none)" : std::string(field->value);
}

// The peer writes KDBX 3.1 (AES-256, AES-KDF, Salsa20) unless the database
// holds what only KDBX 4 can, such as an entry's custom data.
class PeerVersions : public KdbxInterop, public ::testing::WithParamInterface<std::uint32_t> {};

// The major version is in the upper 16 bits and the minor in the lower: 0x00030001 is 3.1 and
// 0x00040000 is 4.0.
INSTANTIATE_TEST_SUITE_P(KdbxInterop, PeerVersions, ::testing::Values(0x00030001U, 0x00040000U));

TEST_P(PeerVersions, ReadsADatabaseThePeerImportedWithEveryField) {
    std::string xml = PEER_XML;
    if (GetParam() >> 16 == 4) {
        // The Bank entry's opening occurs once in the XML, so the custom data lands in that entry
        // and the Mail entry checked below stays the same for both versions.
        const std::string bank = "<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEQ==</UUID>";
        xml.replace(xml.find(bank), bank.size(), bank + "<CustomData><Item><Key>k</Key><Value>v</Value></Item></CustomData>");
    }
    write_file("peer.xml", xml);
    // The password goes in twice, once for the prompt and once for its confirmation.
    peer("import -p peer.xml peer.kdbx", "s3cret\ns3cret\n");
    ASSERT_EQ(status_, 0);
    const Secret file = read_file("peer.kdbx");
    // The version field ends at byte 12, so a shorter file must stop the test before the slice
    // below.
    ASSERT_GE(file.size(), 12U);
    // The version follows two 4-byte signatures, low byte first: 3.1 is 01 00 03 00. This proves
    // the peer really chose the version this case is about.
    EXPECT_EQ(std::string(file.substr(8, 4)), std::string(reinterpret_cast<const char*>(&GetParam()), 4));
    const KeePassDatabase database = read("peer.kdbx", password_key("s3cret"));
    ASSERT_EQ(database.root.name, "Root");
    ASSERT_EQ(database.root.groups.size(), 1U);
    EXPECT_EQ(database.root.groups[0].name, "Internet");
    ASSERT_EQ(database.root.groups[0].groups.size(), 1U);
    const KeePassGroup& mail = database.root.groups[0].groups[0];
    EXPECT_EQ(mail.name, "Mail");
    ASSERT_EQ(mail.entries.size(), 1U);
    const KeePassEntry& entry = mail.entries[0];
    EXPECT_EQ(value(entry, "Title"), "Web Mail");
    EXPECT_EQ(value(entry, "UserName"), "alice");
    EXPECT_EQ(value(entry, "Password"), "pw3 & more");
    EXPECT_EQ(value(entry, "URL"), "https://mail.example.com");
    EXPECT_EQ(value(entry, "Notes"), "line one\nline two");
    EXPECT_EQ(value(entry, "PIN"), "1234");
    EXPECT_TRUE(entry.string("PIN")->protect);
    EXPECT_EQ(value(entry, "Recovery"), "plain words");
    EXPECT_FALSE(entry.string("Recovery")->protect);
    EXPECT_THAT(value(entry, "otp"), HasSubstr("secret=JBFHX9CSUMMI2IFV"));
    // The tags went in as "mail;work" and are held separated by a comma.
    EXPECT_EQ(entry.tags, "mail,work");
    // This is 2024-01-02T03:04:05Z in seconds since 1970; the other times below follow the XML
    // likewise.
    EXPECT_EQ(entry.times.created, 1704164645);
    EXPECT_EQ(entry.times.modified, 1709251200);
    EXPECT_TRUE(entry.times.expires);
    EXPECT_EQ(entry.times.expiry, 1893456000);
    // Earlier versions stay in the file's order, oldest first.
    ASSERT_EQ(entry.history.size(), 2U);
    EXPECT_EQ(value(entry.history[0], "Password"), "pw1");
    EXPECT_EQ(value(entry.history[1], "Password"), "pw2");
    EXPECT_EQ(entry.history[1].times.modified, 1706745600);
    ASSERT_EQ(database.root.entries.size(), 1U);
    EXPECT_EQ(value(database.root.entries[0], "Password"), "b4nk");
    // As the vault's entry: tags, expiry and both earlier versions kept.
    const ImportPlan plan = plan_keepass_import(database, Database(), true, "a KeePass database");
    EXPECT_TRUE(plan.partly_kept.empty());
    // The title "Web Mail" becomes the key "Web_Mail", with no space in it. The row is searched
    // for because the plan also covers other entries.
    const auto mail_row = std::find_if(plan.rows.begin(), plan.rows.end(),
                                       [&plan](const ImportPlan::Row& row) { return plan.key_of(row) == "Web_Mail"; });
    ASSERT_NE(mail_row, plan.rows.end());
    const EntryDetails details = decode_details(plan.details_of(*mail_row)).value();
    EXPECT_EQ(details.tags, (Tags{Secret("mail"), Secret("work")}));
    EXPECT_EQ(details.expires, 1893456000);
    // The times shift by one version: pw1 was modified on 2024-01-02 but carries 1706745600, when
    // pw2 replaced it, and pw2 carries 1709251200, when the current password did.
    EXPECT_EQ(details.history, (EarlierVersions{{Secret("pw1"), 1706745600}, {Secret("pw2"), 1709251200}}));

    KeePassDatabase ignored;
    // One letter short must be reported as a wrong key, not as a damaged file.
    EXPECT_EQ(read_kdbx(file, password_key("s3cre"), ignored).fault, KdbxFault::WrongKey);

    // Its XML export holds the same, protected values in the clear.
    const std::string xml_export = peer("export -q -f xml peer.kdbx", "s3cret\n");
    ASSERT_EQ(status_, 0);
    KeePassDatabase exported;
    std::string why;
    ASSERT_TRUE(read_keepass_xml(xml_export, nullptr, exported, why)) << why;
    // `at` throws when a group or entry is missing, which fails the test instead of reading past
    // the end.
    const KeePassEntry& again = exported.root.groups.at(0).groups.at(0).entries.at(0);
    // The values of `entry` were checked against literals above, so two missing fields that
    // compare equal cannot pass unnoticed.
    for (const std::string_view key : {"Title", "UserName", "Password", "URL", "Notes", "PIN", "Recovery", "otp"}) {
        EXPECT_EQ(value(again, key), value(entry, key)) << key;
    }
    EXPECT_TRUE(again.string("PIN")->protect);
    EXPECT_EQ(again.times.modified, entry.times.modified);
    ASSERT_EQ(again.history.size(), 2U);
    EXPECT_EQ(value(again.history[0], "Password"), "pw1");
}

// db-create -k makes a version 2.0 key file when there is none; a file of
// the user's own is hashed.
TEST_F(KdbxInterop, ReadsDatabasesUnderAKeyFileAloneAndWithAPassword) {
    // This file must exist before its command runs, while made.keyx must not. Its 38 bytes are
    // neither XML nor the 32 or 64 bytes of a raw or hexadecimal key, so it is hashed.
    write_file("own.key", "any bytes at all, as a photo would be\n");
    struct Case {
        std::string create;
        std::string key_file;
        std::string input;
        bool password;
    };
    // Without -p no password is asked for, hence the empty input of the first case.
    const Case cases[] = {
        {"db-create --set-key-file made.keyx a.kdbx", "made.keyx", "", false},
        {"db-create -p --set-key-file own.key b.kdbx", "own.key", "pw\npw\n", true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.create);
        peer(each.create, each.input);
        ASSERT_EQ(status_, 0);
        std::string fault;
        // The key file is read after the command has run, since in the first case the command
        // creates it.
        const std::optional<Secret> key = key_of_key_file(read_file(each.key_file), fault);
        ASSERT_TRUE(key) << fault;
        const Secret password("pw");
        // The database is the last word of the command: "a.kdbx" in the first case.
        const std::string database = each.create.substr(each.create.rfind(' ') + 1);
        KeePassDatabase read_back;
        EXPECT_EQ(read_kdbx(read_file(database), composite_key(each.password ? &password : nullptr, &*key), read_back)
                      .fault,
                  KdbxFault::None);
        // The password alone must fail in both cases: a.kdbx never had one, and b.kdbx also needs
        // its key file.
        EXPECT_EQ(read_kdbx(read_file(database), composite_key(&password, nullptr), read_back).fault,
                  KdbxFault::WrongKey);
    }
    // Confirms that the first case went through a version 2.0 key file and not some other kind.
    EXPECT_THAT(std::string(read_file("made.keyx")), HasSubstr("<Version>2.0</Version>"));
}

}  // namespace
