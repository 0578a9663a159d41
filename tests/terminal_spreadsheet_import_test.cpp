// An export that a spreadsheet opened and saved again, imported by the
// built vardeko: semicolons as Excel writes them where the comma is the
// decimal mark, UTF-16 with tabs (Excel's "Unicode Text") or commas
// (PowerShell 5.1's >), UTF-8 with a byte order mark; and files that are no
// export named for what they are. The files' bytes are written out here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "terminal_session.h"
#include "vault/legacy_format.h"

using namespace terminal;

using ::testing::HasSubstr;

namespace {

// Saves a vault holding one entry, writes a file's exact bytes beside it, runs the built program's
// import on that file through a shell script, then checks the exit status, a message on standard
// error and the vault read back. One test expects each file to add the same entry, the other
// expects a refusal that leaves the vault alone. The command ends in a space because each test
// appends the bare file name, unquoted, so the names must hold nothing the shell would split or
// expand.
const std::string IMPORT = "printf 'Master12\\n' | \"$VARDEKO\" --password-fd 0 --yes import ";

// `text`, ASCII, as UTF-16 little-endian with its byte order mark.
std::string utf16le(const std::string& text) {
    // The mark has no zero byte in it, so building the string from a plain literal keeps both
    // bytes.
    std::string bytes = "\xFF\xFE";
    for (const char c : text) {
        bytes += c;
        // A zero high byte is right only for ASCII: "n" becomes 6E 00, and "name" gives 10 bytes
        // with the mark. A letter written as several UTF-8 bytes would come out as several
        // characters.
        bytes += '\0';
    }
    return bytes;
}

class SpreadsheetImport : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        ASSERT_TRUE(save_database(vault_, "Master12", {{"old", "0ld"}}).ok());
    }
    void write(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the import starts. Writing a std::string keeps embedded zeros, which the UTF-16
        // and zip cases need.
        std::ofstream(directory_ / name, std::ios::binary) << bytes;
    }
};

}  // namespace

TEST_F(SpreadsheetImport, EachWayASpreadsheetSavesTheExportImportsTheSameEntries) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string said;
    };
    // The password holds a semicolon in every case: quoted where semicolons separate the fields,
    // bare in the tab-separated file, where it must not split the field.
    const Case cases[] = {
        {"excel-de.csv", "name;url;username;password\r\nbank;https://bank.example;ann;\"s3c;ret\"\r\n",
         "Read excel-de.csv as Chrome's export, its fields separated by semicolons\n"},
        {"excel-sep.csv", "sep=;\r\nname;url;username;password\r\nbank;https://bank.example;ann;\"s3c;ret\"\r\n",
         "Read excel-sep.csv as Chrome's export, its fields separated by semicolons\n"},
        {"unicode.txt", utf16le("name\turl\tusername\tpassword\r\nbank\thttps://bank.example\tann\ts3c;ret\r\n"),
         "The file is UTF-16 (little-endian), as Excel's Unicode Text and PowerShell's > save it: read as such\n"},
        {"powershell.csv", utf16le("\"name\",\"url\",\"username\",\"password\"\r\n\"bank\",\"https://bank.example\","
                                   "\"ann\",\"s3c;ret\"\r\n"),
         "Read powershell.csv as Chrome's export\n"},
        {"bom.csv", "\xEF\xBB\xBFname,url,username,password\r\nbank,https://bank.example,ann,\"s3c;ret\"\r\n",
         "Read bom.csv as Chrome's export\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The import before this one left "bank" in the vault; without a fresh save, a later file
        // that imported nothing would still pass.
        ASSERT_TRUE(save_database(vault_, "Master12", {{"old", "0ld"}}).ok());
        write(c.name, c.bytes);
        const Scripted imported = run_script(directory_, IMPORT + c.name);
        EXPECT_EQ(imported.status, 0) << imported.err;
        EXPECT_THAT(imported.err, HasSubstr(c.said));
        // "old" must still be there: an import adds to the vault and does not replace it.
        EXPECT_EQ(contents_of(vault_, "Master12"), (Database{{"bank", "s3c;ret"}, {"old", "0ld"}}));
    }
}

TEST_F(SpreadsheetImport, AFileThatIsNoExportIsNamedForWhatItIs) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string said;
    };
    // Literals with zero bytes are given their length, or the string would stop at the first zero:
    // the zip header would keep 5 of its 8 bytes. In broken.txt the literal is split so that "a"
    // is not read as part of the hex escape; its bytes 3D D8, from offset 4, are the unit D83D, a
    // high surrogate with no partner.
    const Case cases[] = {
        {"export.1pux", std::string("PK\x03\x04\x14\0\0\0", 8) + "export.data",
         "Cannot import export.1pux: it is a 1Password export (1PUX), which vardeko cannot read; export a CSV file "
         "from 1Password and import that\n"},
        // Renamed, a 1PUX file is still told by the entries it begins with.
        {"export.zip", std::string("PK\x03\x04\x14\0\0\0", 8) + "export.attributes",
         "Cannot import export.zip: it is a 1Password export (1PUX), which vardeko cannot read; export a CSV file "
         "from 1Password and import that\n"},
        {"data.1pif", "{\"uuid\":\"A1\",\"title\":\"Mail\"}\n***5642bee8-a5ff-11dc-8314-0800200c9a66***\n",
         "Cannot import data.1pif: it is a 1Password export (1PIF), which vardeko cannot read; export a CSV file "
         "from 1Password and import that\n"},
        {"settings.json", "{\"theme\": \"dark\"}\n",
         "Cannot import settings.json: it is a JSON file, but no Bitwarden export (it has no list of \"items\"); "
         "vardeko reads Bitwarden's JSON export, KeePass databases and the CSV exports of several keepers\n"},
        {"notes.txt", "Passwords I use\nbank: hunter2\n",
         "Cannot import notes.txt: line 1: not a header vardeko knows"},
        {"passwords.zip", std::string("PK\x03\x04\x14\0\0\0", 8),
         "Cannot import passwords.zip: it is a zip archive, not an export; unpack it and import the CSV file in it\n"},
        {"photo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         "Cannot import photo.png: it is not a text file, so no CSV export, and of no other kind vardeko knows\n"},
        {"broken.txt", std::string("\xFF\xFE" "a\0\x3D\xD8", 6),
         "Cannot import broken.txt: it is UTF-16 text, but byte 4 holds no character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The vault is not saved anew here: each refusal must leave it as SetUp made it.
        write(c.name, c.bytes);
        const Scripted imported = run_script(directory_, IMPORT + c.name);
        EXPECT_EQ(imported.status, 2) << imported.err;
        // Only part of the output is matched, so the expected texts for notes.txt and broken.txt
        // can stop before the message ends.
        EXPECT_THAT(imported.err, HasSubstr(c.said));
        EXPECT_EQ(contents_of(vault_, "Master12"), (Database{{"old", "0ld"}}));
    }
}
