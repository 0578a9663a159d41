// KeePass databases in and out of the built vardeko, against the real
// peer: a database keepassxc-cli made is imported field by field, and one
// vardeko exports is opened by it with every field and the same codes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "terminal_session.h"

using namespace terminal;

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string VARDEKO = "\"$VARDEKO\" --password-fd 3 ";
const std::string KP = "keepassxc-cli ";

// What the peer's add cannot set, as the KeePass XML it imports: groups,
// a protected and a plain attribute, tags, an expiry, a one-time code, two
// earlier versions.
const std::string KEEPASS_XML = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<KeePassFile><Meta><Generator>test</Generator></Meta>
<Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Root</Name>
<Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>Internet</Name>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEA==</UUID><Tags>mail;work</Tags>
<Times><CreationTime>2024-01-02T03:04:05Z</CreationTime><LastModificationTime>2024-03-01T00:00:00Z</LastModificationTime>
<ExpiryTime>2030-01-01T00:00:00Z</ExpiryTime><Expires>True</Expires></Times>
<String><Key>Title</Key><Value>Web Mail</Value></String>
<String><Key>UserName</Key><Value>alice</Value></String>
<String><Key>Password</Key><Value ProtectInMemory="True">pw3</Value></String>
<String><Key>URL</Key><Value>https://mail.example.com</Value></String>
<String><Key>Notes</Key><Value>line one
line two</Value></String>
<String><Key>PIN</Key><Value ProtectInMemory="True">1234</Value></String>
<String><Key>Recovery</Key><Value>plain words</Value></String>
<String><Key>otp</Key><Value>otpauth://totp/Mail:alice?secret=JBSWY3DPEHPK3PXP&amp;period=30&amp;digits=6</Value></String>
<History>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEA==</UUID><Times><LastModificationTime>2024-01-02T03:04:05Z</LastModificationTime></Times>
<String><Key>Title</Key><Value>Web Mail</Value></String><String><Key>Password</Key><Value>pw1</Value></String></Entry>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEA==</UUID><Times><LastModificationTime>2024-02-01T00:00:00Z</LastModificationTime></Times>
<String><Key>Title</Key><Value>Web Mail</Value></String><String><Key>Password</Key><Value>pw2</Value></String></Entry>
</History></Entry></Group>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEQ==</UUID>
<Times><CreationTime>2024-01-01T00:00:00Z</CreationTime><LastModificationTime>2024-01-01T00:00:00Z</LastModificationTime></Times>
<String><Key>Title</Key><Value>Bank</Value></String>
<String><Key>Password</Key><Value ProtectInMemory="True">b4nk</Value></String></Entry>
</Group></Root></KeePassFile>
)";

class KeePass : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        if (std::system("command -v keepassxc-cli >/dev/null 2>&1") != 0) {
            if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
                ADD_FAILURE() << "keepassxc-cli is not installed";
            }
            GTEST_SKIP() << "keepassxc-cli is not installed";
        }
        write_file("pw", "Master12\n");
        write_file("kp.pw", "kp pass\n");
        write_file("kp.xml", KEEPASS_XML);
        ASSERT_EQ(script(VARDEKO + "create --sealed 3<pw").status, 0);
        const Scripted made = script("printf 'kp pass\\nkp pass\\n' | " + KP + "import -p kp.xml kp.kdbx");
        ASSERT_EQ(made.status, 0) << made.err;
    }

    Scripted script(const std::string& line) { return run_script(directory_, line); }

    // An attribute as the peer shows it, in the database vardeko wrote.
    std::string peer_shows(const std::string& entry, const std::string& attribute) {
        return script("printf 'Master12\\n' | " + KP + "show -q -s -a '" + attribute + "' out.kdbx '" + entry + "'").out;
    }
};

TEST_F(KeePass, ImportsThePeersDatabaseAndExportsOneThePeerOpens) {
    const Scripted imported = script(VARDEKO + "--other-password-fd 4 --yes import kp.kdbx 3<pw 4<kp.pw");
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_THAT(imported.err,
                AllOf(HasSubstr("Read kp.kdbx as a KeePass database (KDBX 3.1)\n"),
                      HasSubstr("Imported 2 entries\n")));
    // Tags, the expiry date and the earlier versions arrive with the rest.
    EXPECT_THAT(imported.err, Not(HasSubstr(" without ")));
    EXPECT_EQ(script(VARDEKO + "show Web_Mail --fields 3<pw").out,
              "username: alice\nurl: https://mail.example.com\nnotes: line one\n  line two\ngroup: Internet\n"
              "Recovery: plain words\ntags: mail, work\nexpires: 2030-01-01\ncreated: 2024-01-02 04:04 +01:00\n"
              "modified: 2024-03-01 01:00 +01:00\n");
    EXPECT_EQ(script(VARDEKO + "show Web_Mail PIN 3<pw").out, "1234\n");
    EXPECT_EQ(script(VARDEKO + "history Web_Mail 2 3<pw").out, "pw1\n");
    EXPECT_EQ(script(VARDEKO + "history Web_Mail 1 3<pw").out, "pw2\n");

    const Scripted exported = script(VARDEKO + "--yes export out.kdbx 3<pw");
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_THAT(exported.err, HasSubstr("Exported 2 entries to out.kdbx, a KeePass database (KDBX 4)\n"));
    EXPECT_EQ(script("printf 'Master12\\n' | " + KP + "ls -q -R -f out.kdbx").out, "Bank\nInternet/\nInternet/Web_Mail\n");
    const std::pair<std::string, std::string> fields[] = {
        {"Title", "Web_Mail\n"},      {"UserName", "alice\n"},       {"Password", "pw3\n"},
        {"URL", "https://mail.example.com\n"}, {"Notes", "line one\nline two\n"}, {"PIN", "1234\n"},
        {"Recovery", "plain words\n"},
    };
    for (const auto& [attribute, shown] : fields) {
        EXPECT_EQ(peer_shows("Internet/Web_Mail", attribute), shown) << attribute;
    }
    EXPECT_EQ(peer_shows("Bank", "Password"), "b4nk\n");
    EXPECT_EQ(peer_shows("Internet/Web_Mail", "Tags"), "mail,work\n");
    // The peer's own XML of what vardeko wrote: the expiry, and each earlier
    // version once, with a time of its own (KDBX 4 writes them in base64;
    // none is the year 1).
    const std::string xml = script("printf 'Master12\\n' | " + KP + "export -q -f xml out.kdbx").out;
    EXPECT_THAT(xml, HasSubstr("<Expires>True</Expires>"));
    EXPECT_THAT(xml, Not(HasSubstr("<LastModificationTime>AAAAAAAAAAA=")));
    for (const std::string password : {"\">pw1<", "\">pw2<"}) {
        EXPECT_EQ(xml.find(password), xml.rfind(password)) << password;
        EXPECT_NE(xml.find(password), std::string::npos) << password;
    }

    // Read back, the vault's own database is the same vault.
    write_file("other", "Other1234\n");
    ASSERT_EQ(script(VARDEKO + "--vault again_db create --sealed 3<other").status, 0);
    ASSERT_EQ(script(VARDEKO + "--vault again_db --other-password-fd 4 --yes import out.kdbx 3<other 4<pw").status, 0);
    for (const std::string_view command : {"show Web_Mail --fields", "history Web_Mail", "history Web_Mail 2",
                                       "show Bank"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(script(VARDEKO + "--vault again_db " + std::string(command) + " 3<other").out,
                  script(VARDEKO + std::string(command) + " 3<pw").out);
    }
    // --format names the kind whatever the name.
    ASSERT_EQ(script(VARDEKO + "--yes export --format kdbx out.bin 3<pw").status, 0);
    EXPECT_EQ(script("printf 'Master12\\n' | " + KP + "show -q -s -a Password out.bin Bank").out, "b4nk\n");
    ASSERT_EQ(script(VARDEKO + "--yes export --format csv out.kdbx.csv 3<pw").status, 0);
    EXPECT_THAT(std::string(read_file("out.kdbx.csv")), HasSubstr("\"Bank\",\"\",\"b4nk\""));
    // The code both make in the same 30 seconds; a pair that straddles a
    // change of the code is made again.
    std::string codes;
    for (int tries = 0; tries < 3; ++tries) {
        codes = script("printf 'Master12\\n' | " + KP + "show -q -t out.kdbx Internet/Web_Mail && " + VARDEKO +
                       "totp Web_Mail 3<pw")
                    .out;
        if (codes.size() == 14 && codes.substr(0, 7) == codes.substr(7)) {
            break;
        }
    }
    EXPECT_EQ(codes.size(), 14U) << codes;
    EXPECT_EQ(codes.substr(0, 7), codes.substr(7));
}

// Each failure names its reason and ends with the table's status: 5 for a
// wrong password given on a descriptor, 3 for a file that cannot be used.
TEST_F(KeePass, FailuresNameTheirReasonWithTheirStatus) {
    write_file("wrong.pw", "kp pas\n");
    ASSERT_EQ(script(VARDEKO + "--yes export ours.kdbx 3<pw").status, 0);
    for (const std::string name : {"kp", "ours"}) {
        std::string damaged(read_file(name + ".kdbx"));
        damaged[damaged.size() - 20] = static_cast<char>(damaged[damaged.size() - 20] ^ 1);
        write_file(name + "-damaged.kdbx", damaged);
    }
    std::string twofish(read_file("kp.kdbx"));
    twofish.replace(twofish.find("\x31\xc1\xf2\xe6"), 16,
                    "\xad\x68\xf2\x9f\x57\x6f\x4b\xb9\xa3\x6a\xd4\x7a\xf9\x65\x34\x6c");
    write_file("renamed.txt", twofish);
    struct Case {
        std::string line;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {"--other-password-fd 4 import kp.kdbx 3<pw 4<wrong.pw", 5,
         "Cannot import kp.kdbx: the password read from file descriptor 4 is wrong\n"},
        // Where the damage lands in KDBX 3.1's last blocks decides which of
        // its checks names it; never a wrong password.
        {"--other-password-fd 4 import kp-damaged.kdbx 3<pw 4<kp.pw", 3, "Cannot import kp-damaged.kdbx: "},
        {"import ours-damaged.kdbx 3<pw", 3, "Cannot import ours-damaged.kdbx: block 1 was changed or damaged"},
        {"import renamed.txt 3<pw", 3, "Cannot import renamed.txt: it is encrypted with Twofish"},
        {"--key-file missing.key import kp.kdbx 3<pw", 2, "Cannot import kp.kdbx: the key file missing.key: "},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.line);
        const Scripted run = script(VARDEKO + "--yes " + each.line);
        EXPECT_EQ(run.status, each.status);
        EXPECT_THAT(run.err, HasSubstr(each.said));
        if (each.status == 3) {
            EXPECT_THAT(run.err, Not(HasSubstr("password or key file is wrong")));
        }
    }
    EXPECT_EQ(script(VARDEKO + "print 3<pw").out, "");
}

// At the terminal the vault's own master password is tried first, then
// the database's is asked for by its name.
TEST_F(KeePass, AsksForTheDatabasesPasswordAtTheTerminal) {
    ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory_.string(), ENVIRONMENT, {"import", "kp.kdbx"}));
    unlock("Master12");
    ASSERT_TRUE(expect(session_, "kp.kdbx does not open with this vault's master password; enter its password (Enter "
                                 "alone imports nothing)\r\nPassword of kp.kdbx: "));
    send_keys(session_, "kp pas\r");
    ASSERT_TRUE(expect(session_, "Invalid password...\r\nPassword of kp.kdbx: "));
    send_keys(session_, "kp pass\r");
    ASSERT_TRUE(expect(session_, "2 entries to import"));
    ASSERT_TRUE(expect(session_, "Import them?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, "Imported 2 entries\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 0);

    // A database under the vault's master password opens without a word.
    ASSERT_EQ(script(VARDEKO + "--yes export same.kdbx 3<pw").status, 0);
    const Scripted again = script(VARDEKO + "--yes import same.kdbx 3<pw");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.err, HasSubstr("The vault holds every entry of the file as it is; nothing was imported\n"));
}

}  // namespace

namespace {

// What the peer changed in a database vardeko exported comes back through
// merge: an entry edited there, one deleted there (into its recycle bin,
// matched by the UUID the export gave it), one added there. Bank's times
// are in the past, so that the edit is later in whole seconds.
TEST_F(KeePass, MergesWhatThePeerChangedInAnExport) {
    ASSERT_EQ(script(VARDEKO + "--other-password-fd 4 --yes import kp.kdbx 3<pw 4<kp.pw").status, 0);
    ASSERT_EQ(script(VARDEKO + "--yes export out.kdbx 3<pw").status, 0);
    const std::string pw = "printf 'Master12\\n";
    const Scripted changed = script(pw + "n3w\\n' | " + KP + "edit -q -p out.kdbx Bank && " + pw + "' | " + KP +
                                    "rm -q out.kdbx Internet/Web_Mail && " + pw + "s1\\n' | " + KP +
                                    "add -q -p out.kdbx Shop");
    ASSERT_EQ(changed.status, 0) << changed.err;
    const Scripted merged = script(VARDEKO + "--yes merge out.kdbx 3<pw");
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_THAT(merged.err, AllOf(HasSubstr("Read out.kdbx as a KeePass database (KDBX 4.0)\n"),
                                  HasSubstr("1 new, 1 changed, 0 kept, 1 deleted\n")));
    EXPECT_EQ(script(VARDEKO + "print 3<pw").out, "Bank\nShop\n");
    EXPECT_EQ(script(VARDEKO + "show Bank 3<pw").out, "n3w\n");
    EXPECT_EQ(script(VARDEKO + "history Bank 1 3<pw").out, "b4nk\n");
}

}  // namespace

namespace {

// A key file alone, as the peer makes one, both ways, and an attachment
// whose bytes come back out.
TEST_F(KeePass, AKeyFileAloneBothWaysAndAnAttachmentKept) {
    const Scripted made = script(KP + "db-create -q --set-key-file made.keyx k.kdbx && " + KP +
                                 "add -q --no-password -k made.keyx k.kdbx Shop && printf 'scan' >scan.pdf && " + KP +
                                 "attachment-import -q --no-password -k made.keyx k.kdbx Shop scan.pdf scan.pdf");
    ASSERT_EQ(made.status, 0) << made.err;
    const Scripted imported = script(VARDEKO + "--key-file made.keyx --yes import k.kdbx 3<pw");
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_THAT(imported.err, HasSubstr("Imported 1 entry\n"));
    EXPECT_THAT(imported.err, Not(HasSubstr(" without ")));
    // An empty line: no password, the key file alone.
    write_file("empty", "\n");
    ASSERT_EQ(script(VARDEKO + "--key-file made.keyx --other-password-fd 4 --yes export keyed.kdbx 3<pw 4<empty").status,
              0);
    EXPECT_EQ(script(KP + "ls -q --no-password -k made.keyx keyed.kdbx").out, "Shop\n");
    EXPECT_EQ(script(KP + "attachment-export -q --no-password -k made.keyx --stdout keyed.kdbx Shop scan.pdf x").out,
              "scan");
    // Under the key file and the vault's master password when no other is given.
    ASSERT_EQ(script(VARDEKO + "--key-file made.keyx --yes export both.kdbx 3<pw").status, 0);
    EXPECT_EQ(script("printf 'Master12\\n' | " + KP + "ls -q -k made.keyx both.kdbx").out, "Shop\n");
}

}  // namespace
