// Bitwarden's JSON export imported by the built vardeko, the file written
// out here as Bitwarden writes it, with an item of every type; an SSH key
// item's key, made by ssh-keygen, given to a real ssh-agent; an encrypted
// export refused with what to do; and a CSV export that Excel reads as
// UTF-8, its mark read back by the import.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>

#include "terminal_session.h"

using namespace terminal;

using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

// Drives the built program through shell lines and checks exit status, standard output and
// standard error separately. The fixture leaves a new sealed vault, the password file pw and the
// export in the test's directory, and the tests work from there by relative names. Each line
// appends 3<pw to this prefix, which has the program read the master password from descriptor 3.
// Since each line is a process of its own, what show prints after an import has been through the
// vault file.
const std::string VARDEKO = "\"$VARDEKO\" --password-fd 3 ";

// In this raw string the \n in "line one\nline two" stays a backslash and an n, a JSON escape that
// the importer has to turn into a line break. Item c is the one with reprompt 1, which the
// import's "1 item asks" counts.
const std::string EXPORT = R"({
  "encrypted": false,
  "folders": [{"id": "f1", "name": "Work"}],
  "items": [
    {"passwordHistory": [{"lastUsedDate": "2024-02-01T00:00:00.000Z", "password": "pw1"}],
     "revisionDate": "2024-03-01T00:00:00.000Z", "creationDate": "2024-01-02T03:04:05.123Z", "deletedDate": null,
     "id": "a", "organizationId": null, "folderId": "f1", "type": 1, "reprompt": 0, "name": "Web Mail",
     "notes": "line one\nline two", "favorite": false,
     "fields": [{"name": "PIN", "value": "1234", "type": 1, "linkedId": null}],
     "login": {"fido2Credentials": [],
               "uris": [{"match": null, "uri": "https://mail.example.com"}, {"match": null, "uri": "https://m.example.com"}],
               "username": "alice", "password": "pw2", "totp": "JBFHX9CSUMMI2IFV"},
     "collectionIds": null},
    {"id": "b", "type": 2, "reprompt": 0, "name": "Alarm", "notes": "4711", "favorite": false, "secureNote": {"type": 0},
     "revisionDate": "2024-03-01T00:00:00.000Z", "creationDate": "2024-03-01T00:00:00.000Z", "deletedDate": null},
    {"id": "c", "type": 3, "reprompt": 1, "name": "Visa", "notes": null, "favorite": false,
     "card": {"cardholderName": "Alice Example", "brand": "Visa", "number": "4111111111111111", "expMonth": "6",
              "expYear": "2029", "code": "123"},
     "revisionDate": "2024-03-01T00:00:00.000Z", "creationDate": "2024-03-01T00:00:00.000Z", "deletedDate": null},
    {"id": "d", "type": 4, "reprompt": 0, "name": "Me", "notes": null, "favorite": false,
     "identity": {"title": null, "firstName": "Alice", "middleName": null, "lastName": "Example", "address1": null,
                  "address2": null, "address3": null, "city": null, "state": null, "postalCode": null, "country": null,
                  "company": null, "email": "alice@example.com", "phone": null, "ssn": "078-05-1120",
                  "username": "alice", "passportNumber": null, "licenseNumber": null},
     "revisionDate": "2024-03-01T00:00:00.000Z", "creationDate": "2024-03-01T00:00:00.000Z", "deletedDate": null}
  ]
}
)";

class Bitwarden : public Terminal {
protected:
    // The base set-up goes first because it picks directory_, where write_file puts both files.
    // The vault is created last, as it reads pw.
    void SetUp() override {
        Terminal::SetUp();
        write_file("pw", "Master12\n");
        write_file("bitwarden_export.json", EXPORT);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // vault.
        ASSERT_EQ(script(VARDEKO + "create --sealed 3<pw").status, 0);
    }

    Scripted script(const std::string& line) { return run_script(directory_, line); }
};

}  // namespace

// Checks the import's report, then reads the items back field by field, and at last imports the
// same file over the result.
TEST_F(Bitwarden, AnExportOfEveryItemTypeArrivesWhole) {
    const Scripted imported = script(VARDEKO + "--yes import bitwarden_export.json 3<pw");
    EXPECT_EQ(imported.status, 0) << imported.err;
    // Two separate substrings leave room for other output between the report and the final count.
    EXPECT_THAT(imported.err,
                AllOf(HasSubstr("Read bitwarden_export.json as Bitwarden's JSON export\n"
                                "4 entries to import, 0 replace existing entries, 0 rows skipped\n"
                                "1 item asks for the master password again before showing a secret (Bitwarden's "
                                "reprompt): vardeko asks before it shows any password, so nothing more is kept for "
                                "it\n"),
                      HasSubstr("Imported 4 entries\n")));
    // Compared whole, so a field that is missing from this text must not be listed: PIN and the
    // TOTP secret are asked for by name below. The second uri becomes URL_2, a continued note line
    // is indented by two blanks, and 03:04:05 UTC shows as 04:04 +01:00.
    EXPECT_EQ(script(VARDEKO + "show Web_Mail --fields 3<pw").out,
              "username: alice\nurl: https://mail.example.com\nnotes: line one\n  line two\ngroup: Work\n"
              "URL_2: https://m.example.com\ncreated: 2024-01-02 04:04 +01:00\nmodified: 2024-03-01 01:00 +01:00\n");
    EXPECT_EQ(script(VARDEKO + "show Web_Mail PIN 3<pw").out, "1234\n");
    EXPECT_EQ(script(VARDEKO + "show Web_Mail otp 3<pw").out, "JBFHX9CSUMMI2IFV\n");
    // The password from passwordHistory, not the current pw2.
    EXPECT_EQ(script(VARDEKO + "history Web_Mail 1 3<pw").out, "pw1\n");
    EXPECT_EQ(script(VARDEKO + "show Alarm --fields 3<pw").out,
              "notes: 4711\ncreated: 2024-03-01 01:00 +01:00\nmodified: 2024-03-01 01:00 +01:00\n");
    // The card number and the code are left out of the listing, and the next two checks fetch them
    // by name.
    EXPECT_EQ(script(VARDEKO + "show Visa --fields 3<pw").out,
              "Cardholder_name: Alice Example\nBrand: Visa\nExpiration_month: 6\nExpiration_year: 2029\n"
              "created: 2024-03-01 01:00 +01:00\nmodified: 2024-03-01 01:00 +01:00\n");
    EXPECT_EQ(script(VARDEKO + "show Visa Number 3<pw").out, "4111111111111111\n");
    EXPECT_EQ(script(VARDEKO + "show Visa Security_code 3<pw").out, "123\n");
    // The identity's null members must leave no lines behind, and the SSN shows up only when it is
    // named.
    EXPECT_EQ(script(VARDEKO + "show Me --fields 3<pw").out,
              "username: alice\nFirst_name: Alice\nLast_name: Example\nEmail: alice@example.com\n"
              "created: 2024-03-01 01:00 +01:00\nmodified: 2024-03-01 01:00 +01:00\n");
    EXPECT_EQ(script(VARDEKO + "show Me SSN 3<pw").out, "078-05-1120\n");

    // The same file again changes nothing.
    const Scripted again = script(VARDEKO + "--yes import bitwarden_export.json 3<pw");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.err, HasSubstr("The vault holds every entry of the file as it is; nothing was imported\n"));
}

TEST_F(Bitwarden, AnEncryptedExportIsRefusedWithWhatToDo) {
    write_file("encrypted.json", R"({"encrypted": true, "passwordProtected": true, "salt": "c2FsdA==", "kdfType": 0,
  "kdfIterations": 600000, "encKeyValidation_DO_NOT_EDIT": "2.AAAA|BBBB|CCCC", "data": "2.DDDD|EEEE|FFFF"})");
    // Taken before the attempt, so that the comparison at the end shows a refused import leaves
    // the vault file as it was, byte for byte.
    const std::string before = contents(directory_ / "vardeko_db");
    const Scripted refused = script(VARDEKO + "--yes import encrypted.json 3<pw");
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("Cannot import encrypted.json: it is an encrypted Bitwarden export, which only "
                                       "Bitwarden opens; export the vault from Bitwarden again as .json (not "
                                       "encrypted), import that file, and delete it afterwards\n"));
    EXPECT_EQ(contents(directory_ / "vardeko_db"), before);
}

// Goes round in full: JSON in, CSV with the mark out, and that CSV into a new vault.
TEST_F(Bitwarden, AnExportWithTheMarkExcelNeedsImportsAgain) {
    ASSERT_EQ(script(VARDEKO + "--yes import bitwarden_export.json 3<pw").status, 0);
    // od prints the mark's bytes EF BB BF in octal as 357 273 277, and the header's first column
    // follows at once. Going through the pipe also covers export to standard output.
    const Scripted marked = script(VARDEKO + "--yes export --bom - 3<pw | od -An -c | head -n 1");
    EXPECT_THAT(marked.out, HasSubstr("357 273 277   \"   G   r   o   u   p   \""));
    const Scripted exported = script(VARDEKO + "--yes export --bom out.csv 3<pw");
    EXPECT_THAT(exported.err,
                HasSubstr("Exported 4 entries to out.csv, UTF-8 with a byte order mark (as Excel reads it)\n"));
    // The import needs an empty vault: in the old one the entries are there already, and "Imported
    // 4 entries" would show nothing about the file.
    ASSERT_EQ(script("rm vardeko_db && " + VARDEKO + "create --sealed 3<pw").status, 0);
    const Scripted imported = script(VARDEKO + "--yes import out.csv 3<pw");
    // Being recognised by its header shows that the mark did not become part of the first column's
    // name.
    EXPECT_THAT(imported.err, AllOf(HasSubstr("Read out.csv as KeePassXC's export\n"), HasSubstr("Imported 4 entries\n")));
    EXPECT_EQ(script(VARDEKO + "show Visa Number 3<pw").out, "4111111111111111\n");
}

// Bitwarden keeps an SSH key's private half as text: it arrives as the
// attachment ssh-add takes it from.
TEST_F(Bitwarden, AnSshKeyItemGoesToTheAgent) {
    // The && chain gives a nonzero status as soon as one of the three tools is missing.
    if (std::system("{ command -v ssh-agent && command -v ssh-keygen && command -v ssh-add; } >/dev/null 2>&1") != 0) {
        // Being set is enough, whatever the value: a missing tool then fails the test instead of
        // skipping it. FAIL returns from the test, so the skip below is not reached.
        if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
            FAIL() << "openssh-client is not installed";
        }
        GTEST_SKIP() << "openssh-client is not installed";
    }
    // An empty passphrase, so that neither ssh-keygen nor ssh-add has to ask for one.
    ASSERT_EQ(script("ssh-keygen -q -t ed25519 -N '' -C server@test -f server").status, 0);
    // A JSON string cannot hold a raw line break. Escaping that alone is enough here, as the key
    // file's base64 and its BEGIN and END lines have no quotes or backslashes.
    const auto json_text = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            out += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        return out;
    };
    std::string public_key = contents(directory_ / "server.pub");
    // The .pub file ends in a line break, which would break the JSON string that the key is put
    // into unescaped.
    public_key.erase(public_key.find_last_not_of('\n') + 1);
    write_file("ssh.json", R"({"encrypted": false, "folders": [], "items": [{"id": "e", "type": 5, "reprompt": 0,
  "name": "Server key", "notes": null, "favorite": false, "sshKey": {"privateKey": ")" +
                               json_text(contents(directory_ / "server")) + R"(", "publicKey": ")" + public_key +
                               R"(", "keyFingerprint": "SHA256:x"}}]})");
    const Scripted imported = script(VARDEKO + "--yes import ssh.json 3<pw");
    ASSERT_EQ(imported.status, 0) << imported.err;

    // The agent goes on in the background after this line ends. Its socket has a relative name,
    // which the later lines resolve because they run in the same directory.
    const Scripted started = script("ssh-agent -s -a agent.sock");
    ASSERT_EQ(started.status, 0) << started.err;
    const std::size_t at_pid = started.out.find("SSH_AGENT_PID=");
    ASSERT_NE(at_pid, std::string::npos) << started.out;
    // "SSH_AGENT_PID=" is 14 characters long, and stoi stops at the first character that is no
    // digit: "SSH_AGENT_PID=4711; export" gives 4711.
    const int agent = std::stoi(started.out.substr(at_pid + 14));
    const Scripted added = script("SSH_AUTH_SOCK=agent.sock " + VARDEKO + "ssh-add Server_key 3<pw");
    // Not an ASSERT: returning here would pass over the kill below and leave the agent running.
    EXPECT_EQ(added.status, 0) << added.err;
    const Scripted listed = script("SSH_AUTH_SOCK=agent.sock ssh-add -L");
    kill(agent, SIGTERM);
    // Cuts the comment off at the last blank, so the key's type and base64 text are compared and
    // not the name that the agent lists the key under.
    EXPECT_THAT(listed.out, HasSubstr(public_key.substr(0, public_key.rfind(' '))));
}
