// A move from another keeper, as a user scripts it with the built vardeko:
// a new vault made with create, an export piped into import -, run again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "terminal_session.h"
#include "vault/sealed_format.h"

using namespace terminal;

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The master password is on descriptor 3 from the file pw.
const std::string VARDEKO = "\"$VARDEKO\" --password-fd 3 ";

// Fixture for the tests below. SetUp leaves the password file pw but no vault, so a test that
// needs one has to run create itself. The shell lines open pw on descriptor 3, which leaves
// standard input free to carry the export.
class Migration : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        write_file("pw", "Master12\n");
        std::filesystem::create_directory(directory_ / "elsewhere");
    }

    Scripted script(const std::string& line) { return run_script(directory_, line); }
};

// Five rows for five cases. Umlaut has a password outside ASCII and Note has none, so a sealed
// vault takes both and a legacy one skips them. The two Routers share title and user name and
// differ only by group, and Old lies in the recycle bin. That makes 4 imports into a sealed vault
// and 2 into a legacy one. A hex escape in a literal swallows every hex digit after it, so a
// letter from a to f straight after one would need the string split there.
const std::string EXPORT = "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n"
                           "\"Root\",\"Umlaut\",\"me\",\"p\xC3\xA4ssw\xC3\xB6rd-\xC3\x9Cmlaut\",\"\",\"\"\n"
                           "\"Root\",\"Note\",\"\",\"\",\"\",\"only a note\"\n"
                           "\"Root/Home\",\"Router\",\"admin\",\"h1\",\"http://gw.home\",\"\"\n"
                           "\"Root/Office\",\"Router\",\"admin\",\"o1\",\"http://gw.office\",\"\"\n"
                           "\"Root/Recycle Bin\",\"Old\",\"\",\"old\",\"\",\"\"\n";

// Where the tests must have every tool, a missing one fails the test.
bool have_keepassxc() {
    if (std::system("command -v keepassxc-cli >/dev/null 2>&1") == 0) {
        return true;
    }
    // ADD_FAILURE records the failure and lets the function go on to return false. The caller then
    // skips, but googletest still counts the test as failed, because a recorded failure outweighs
    // a skip.
    if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
        ADD_FAILURE() << "keepassxc-cli is not installed";
    }
    return false;
}

// What keepassxc-cli add cannot set (a one-time code, times, a group two
// deep), as the KeePass XML it imports.
const std::string KEEPASS_XML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<KeePassFile><Meta><Generator>vardeko test</Generator><DatabaseName>kp</DatabaseName></Meta>\n"
    "<Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Root</Name>\n"
    "<Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>Internet</Name>\n"
    "<Group><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID><Name>Mail</Name>\n"
    "<Entry><UUID>AAAAAAAAAAAAAAAAAAAABA==</UUID>\n"
    "<Times><CreationTime>2026-11-30T08:00:00Z</CreationTime>"
    "<LastModificationTime>2026-12-01T10:20:30Z</LastModificationTime></Times>\n"
    "<String><Key>Title</Key><Value>Mail</Value></String>\n"
    "<String><Key>UserName</Key><Value>jo\xC3\xABl</Value></String>\n"
    "<String><Key>Password</Key><Value>m1,\"q\"</Value></String>\n"
    "<String><Key>URL</Key><Value>https://mail.example</Value></String>\n"
    "<String><Key>Notes</Key><Value>first, line\nsecond \"quoted\"</Value></String>\n"
    "<String><Key>otp</Key><Value>otpauth://totp/mail?secret=JBFHX9CSUMMI2IFV&amp;period=30</Value></String>\n"
    "</Entry>\n"
    "<Entry><UUID>AAAAAAAAAAAAAAAAAAAABQ==</UUID>\n"
    "<String><Key>Title</Key><Value>Steam</Value></String>\n"
    "<String><Key>Password</Key><Value>s1</Value></String>\n"
    "<String><Key>otp</Key><Value>otpauth://totp/Steam:me?secret=GEZDGNBVGY3TQOJQ&amp;period=30&amp;digits=5&amp;"
    "issuer=Steam&amp;encoder=steam</Value></String>\n"
    "</Entry></Group></Group></Group></Root></KeePassFile>\n";

}  // namespace

TEST_F(Migration, FromNothingToASealedVaultThroughAPipe) {
    write_file("export.csv", EXPORT);
    // There is no vault yet, so the import must end with status 3 and name the command that makes
    // one, rather than make a vault by itself.
    const Scripted none = script(VARDEKO + "--yes import - <export.csv 3<pw");
    EXPECT_EQ(none.status, 3);
    EXPECT_THAT(none.err, HasSubstr("vardeko create makes a new one"));

    const Scripted created = script(VARDEKO + "create --sealed 3<pw");
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_THAT(created.err, HasSubstr("Created the sealed vault " + vault_));
    EXPECT_TRUE(is_sealed(read_file(vault_)));

    // The redirection 3<pw belongs to vardeko alone, the last command of the pipeline, so the
    // status checked is vardeko's and not that of cat. Of the five rows one is in the recycle bin,
    // which leaves 4 to import; it has its own line in the report and is not among the skipped
    // rows.
    const Scripted imported = script("cat export.csv | " + VARDEKO + "--yes import - 3<pw");
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_THAT(imported.err, AllOf(HasSubstr("Read standard input as KeePassXC's export\n"
                                              "4 entries to import, 0 replace existing entries, 0 rows skipped\n"
                                              "1 row in the recycle bin was not imported\n"),
                                    HasSubstr("Imported 4 entries\n"), Not(HasSubstr("h1")), Not(HasSubstr("Master12"))));
    // Both Routers would get the same key from title and user name, so the group is added to tell
    // them apart. Blanks become underscores, as a key has to be a single word.
    EXPECT_EQ(script(VARDEKO + "print 3<pw").out, "Note\nRouter_(admin)_(Home)\nRouter_(admin)_(Office)\nUmlaut\n");
    EXPECT_EQ(script(VARDEKO + "show Umlaut 3<pw").out, "p\xC3\xA4ssw\xC3\xB6rd-\xC3\x9Cmlaut\n");
    // The file's bytes are kept, not its entries, so that the comparisons below also catch a save
    // that rewrites the same entries.
    const Secret vault_bytes = read_file(vault_);

    // Run again, the script asks nothing, changes nothing and succeeds.
    const Scripted again = script(VARDEKO + "import - <export.csv 3<pw");
    // This run has no --yes and no terminal to answer on, so a question would have ended it with a
    // failing status. Zero shows that an import with nothing to do gets by without asking.
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.err, AllOf(HasSubstr("0 entries to import, 0 replace existing entries, 4 unchanged, 0 rows "
                                           "skipped\n"),
                                 HasSubstr("The vault holds every entry of the file as it is; nothing was imported\n"),
                                 Not(HasSubstr("Import them?")), Not(HasSubstr("Replaced:"))));
    EXPECT_EQ(read_file(vault_), vault_bytes);

    // A second create must not replace the vault, whatever kind it asks for: here it leaves out
    // --sealed although the existing vault is sealed.
    const Scripted twice = script(VARDEKO + "create 3<pw");
    EXPECT_EQ(twice.status, 2);
    EXPECT_THAT(twice.err, HasSubstr("There is a database file " + vault_ + " already"));
    EXPECT_EQ(read_file(vault_), vault_bytes);
}

TEST_F(Migration, ALegacyVaultSaysWhatSealingWouldKeep) {
    write_file("export.csv", EXPORT);
    // Without --sealed, create makes a legacy vault. It reads nothing else from standard input, so
    // the password can come on descriptor 0 here. ASSERT is used because the rest of the test
    // means nothing without this vault.
    ASSERT_EQ(script("printf 'Master12\\n' | \"$VARDEKO\" --password-fd 0 create").status, 0);
    EXPECT_FALSE(is_sealed(read_file(vault_)));
    const Scripted imported = script(VARDEKO + "--yes import - <export.csv 3<pw");
    // Skipped rows do not make the import fail: the status stays 0 and only standard error tells
    // of them.
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_THAT(imported.err,
                AllOf(HasSubstr("Skipped line 2 (Umlaut): its password holds characters other than printable ASCII\n"),
                      HasSubstr("Skipped line 3 (Note): it has no password\n"),
                      HasSubstr("Sealing the vault first (seal) would keep the 1 row without a password\n"),
                      HasSubstr("Sealing the vault first (seal) would keep the 1 row with characters other than "
                                "printable ASCII in the password\n")));
    EXPECT_EQ(contents_of(vault_, "Master12"), (Database{{"Router_(admin)_(Home)", "h1"}, {"Router_(admin)_(Office)", "o1"}}));
}

TEST_F(Migration, WrongUsesAreRefusedWithTheirReason) {
    // Descriptor 0 would have to give both the password and the export. The status is 2 and not
    // the 3 of a missing vault, although no vault exists here, so the clash is found before the
    // vault is looked for.
    const Scripted shared = script("\"$VARDEKO\" --password-fd 0 import - <pw");
    EXPECT_EQ(shared.status, 2);
    EXPECT_THAT(shared.err, HasSubstr("the master password cannot come from there too (--password-fd 0)"));
    const Scripted other_word = script(VARDEKO + "create --seal 3<pw");
    EXPECT_EQ(other_word.status, 2);
    EXPECT_THAT(other_word.err, HasSubstr("create takes --sealed and nothing else, not '--seal'"));
    EXPECT_FALSE(std::filesystem::exists(vault_));
}

// At a terminal: the new master password typed twice, and standard input
// that is the terminal is no export.
TEST_F(Migration, AtTheTerminal) {
    ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory_.string(), ENVIRONMENT, {"create"}));
    type_new_password("Master12");
    // The terminal turns each line feed into a carriage return and line feed, hence \r\n here
    // where the piped runs expect \n.
    ASSERT_TRUE(expect(session_, "Created the vault " + vault_ + "\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_EQ(contents_of(vault_, "Master12"), Database{});

    ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory_.string(), ENVIRONMENT, {"import", "-"}));
    unlock("Master12");
    ASSERT_TRUE(expect(session_, "Cannot import standard input: it is the terminal"));
    EXPECT_EQ(wait_for_exit(session_), 2);

    // Where the dialogue's words come from a pipe, the export cannot come
    // from it too: read to its end, it would leave no save to keep it.
    write_file("words", "import -\nname,url,username,password\nshop,,,s1\n");
    // Standard input is the file words while the terminal stays the session's own, so the master
    // password is still typed there. With exec the shell becomes vardeko, and the session waits
    // for vardeko itself.
    ASSERT_TRUE(start_session(session_, "/bin/sh", directory_.string(), ENVIRONMENT,
                              {"-c", std::string("exec \"") + VARDEKO_BINARY + "\" <words"}));
    unlock("Master12");
    ASSERT_TRUE(expect(session_, "Cannot import standard input here: the commands come from it; pipe the export "
                                 "into vardeko import - instead, or give the file's name\r\n"));
    // The dialogue goes on with the remaining lines of words after the refusal, so the vault is
    // read only once the program has ended. The shop row must not have reached it.
    wait_for_exit(session_);
    EXPECT_EQ(contents_of(vault_, "Master12"), Database{});
}

// A real KeePassXC database, its recycle bin and two entries of one title
// and user name, exported into a sealed vault.
TEST_F(Migration, FromKeePassXC) {
    if (!have_keepassxc()) {
        GTEST_SKIP() << "keepassxc-cli is not installed";
    }
    const std::string kp = "keepassxc-cli ";
    // The single quote is left open on purpose, and each use closes it. With "' | " only the
    // database password is sent; with "h1\\n' | " a second line follows as the entry's password.
    // The text is a printf format inside single quotes, so an added password must hold no percent
    // sign, backslash or single quote of its own.
    const std::string kpw = "printf 'kp pass\\n";
    // The steps are joined by && so that the first failure ends the chain and shows in
    // made.status. db-create gets the password twice, to set and to confirm it. Note is added
    // without -p and so has no password, and rm moves Old to the recycle bin instead of erasing
    // it.
    const Scripted made = script(kpw + "kp pass\\n' | " + kp + "db-create -p kp.kdbx && " + kpw + "' | " + kp +
                                 "mkdir kp.kdbx Home && " + kpw + "' | " + kp + "mkdir kp.kdbx Office && " + kpw +
                                 "h1\\n' | " + kp + "add -u admin --url http://gw.home -p kp.kdbx Home/Router && " +
                                 kpw + "o1\\n' | " + kp + "add -u admin --url http://gw.office -p kp.kdbx Office/Router && " +
                                 kpw + "p\xC3\xA4ss\\n' | " + kp + "add -u me -p kp.kdbx Umlaut && " + kpw + "' | " + kp +
                                 "add kp.kdbx Note && " + kpw + "old\\n' | " + kp + "add -p kp.kdbx Old && " + kpw +
                                 "' | " + kp + "rm kp.kdbx Old");
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(script(VARDEKO + "create --sealed 3<pw").status, 0);
    const Scripted imported =
        script(kpw + "' | " + kp + "export -f csv kp.kdbx | " + VARDEKO + "--yes import - 3<pw");
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_THAT(imported.err, AllOf(HasSubstr("Read standard input as KeePassXC's export\n"),
                                    HasSubstr("1 row in the recycle bin was not imported\n"),
                                    HasSubstr("Imported 4 entries\n")));
    EXPECT_EQ(script(VARDEKO + "print 3<pw").out, "Note\nRouter_(admin)_(Home)\nRouter_(admin)_(Office)\nUmlaut\n");
    EXPECT_EQ(script(VARDEKO + "show 'Router_(admin)_(Office)' 3<pw").out, "o1\n");
    EXPECT_EQ(script(VARDEKO + "show Umlaut 3<pw").out, "p\xC3\xA4ss\n");
    EXPECT_FALSE(std::filesystem::exists(directory_ / "export.csv"));
}

// Every field KeePassXC's export has, from a real database, arrives in the
// entry: the one-time code and times from KeePass XML, notes of two lines
// from keepassxc-cli add.
TEST_F(Migration, FromKeePassXCEveryField) {
    if (!have_keepassxc()) {
        GTEST_SKIP() << "keepassxc-cli is not installed";
    }
    write_file("kp.xml", KEEPASS_XML);
    const std::string kp = "keepassxc-cli ";
    const std::string kpw = "printf 'kp pass\\n";
    // Within single quotes the shell passes the backslash and n of 'one\ntwo' on unchanged;
    // keepassxc-cli turns them into the line break that the notes of Router are checked for below.
    const Scripted made = script(kpw + "kp pass\\n' | " + kp + "import -p kp.xml kp.kdbx && " + kpw + "' | " + kp +
                                 "mkdir kp.kdbx Home && " + kpw + "h1\\n' | " + kp +
                                 "add -u admin --url http://gw.home --notes 'one\\ntwo' -p kp.kdbx Home/Router");
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(script(VARDEKO + "create --sealed 3<pw").status, 0);
    const Scripted imported = script(kpw + "' | " + kp + "export -f csv kp.kdbx | " + VARDEKO + "--yes import - 3<pw");
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_THAT(imported.err, HasSubstr("Imported 3 entries\n"));
    // The XML gives times in UTC and they are shown at +01:00 without seconds, so 10:20:30Z
    // becomes 11:20. The second line of the notes is indented by two blanks, which keeps it apart
    // from the field names. The group is shown without Root.
    EXPECT_EQ(script(VARDEKO + "show Mail --fields 3<pw").out,
              "username: jo\xC3\xABl\nurl: https://mail.example\nnotes: first, line\n  second \"quoted\"\n"
              "group: Internet/Mail\ncreated: 2026-11-30 09:00 +01:00\nmodified: 2026-12-01 11:20 +01:00\n");
    // A comma and double quotes in the password must survive the quoting of the CSV on its way
    // through the pipe.
    EXPECT_EQ(script(VARDEKO + "show Mail 3<pw").out, "m1,\"q\"\n");
    // KeePassXC writes the code back as a URI of its own making.
    EXPECT_THAT(script(VARDEKO + "show Mail otp 3<pw").out,
                AllOf(HasSubstr("otpauth://totp/"), HasSubstr("secret=JBFHX9CSUMMI2IFV")));
    // Router was added during this run, so its times cannot be known beforehand and only their
    // labels are checked. The export's Icon column must not turn up as a field.
    EXPECT_THAT(script(VARDEKO + "show Router --fields 3<pw").out,
                AllOf(HasSubstr("username: admin\nurl: http://gw.home\nnotes: one\n  two\ngroup: Home\ncreated: "),
                      HasSubstr("modified: "), Not(HasSubstr("Icon"))));
    // The code both make for the same entry in the same 30 seconds; a pair
    // that straddles the change of the code is made again.
    // Steam's codes are five characters of its own alphabet.
    for (const auto& [title, length] : {std::pair<std::string, std::size_t>{"Mail", 7}, {"Steam", 6}}) {
        SCOPED_TRACE(title);
        std::string codes;
        for (int tries = 0; tries < 3; ++tries) {
            // Both programs write to the same output, one code and line feed each. The expected
            // length counts that line feed: six digits make 7, Steam's five characters make 6, and
            // a good pair for Mail is 14 characters. KeePassXC wants the path through the groups,
            // vardeko just the key.
            codes = script(kpw + "' | " + kp + "show -q --totp kp.kdbx /Internet/Mail/" + title + " && " + VARDEKO +
                           "totp " + title + " 3<pw")
                        .out;
            // The size is compared first, so that substr is not asked to start past the end of a
            // short output, and so that two empty outputs do not pass as equal codes.
            if (codes.size() == 2 * length && codes.substr(0, length) == codes.substr(length)) {
                break;
            }
        }
        // Reached after a match or after three tries. A lasting difference fails here with the
        // last pair printed.
        EXPECT_EQ(codes.size(), 2 * length) << codes;
        EXPECT_EQ(codes.substr(0, length), codes.substr(length)) << codes;
    }
}
