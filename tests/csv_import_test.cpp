// CSV as other keepers write it, each keeper's export, and vardeko's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printers.h"
#include "vault/csv.h"
#include "vault/csv_import.h"

using namespace vardeko;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Feeds CSV text written out in the tests through the reader, the import planner and the exporter,
// and compares the results with expected values. Reader cases go through read_csv, which collects
// rows, their line numbers and the fault text. Import cases call plan_import with the text, the
// table the vault already holds and a flag, false for the legacy format's rules and true for a
// sealed vault's. The plan is then turned into a table by imported and into lines of text by
// skipped_lines. The tests share no state, so their order does not matter.
struct Read {
    std::vector<std::vector<std::string>> rows;
    // Runs parallel to rows: the line on which each row starts, counted in the file, so a row
    // after a quoted line break is numbered past it.
    std::vector<std::size_t> lines;
    std::string fault;
};

Read read_csv(std::string_view text) {
    Read read;
    CsvReader reader(text);
    CsvRow row;
    // Stops at the first result that is not a row, be it the end of the text or a fault. The two
    // can be told apart only by whether fault is empty, which is why callers check it.
    for (CsvReader::Next next; (next = reader.next(row, read.fault)) == CsvReader::Next::Row;) {
        // The fields are copied into strings of their own, because the next call fills the same
        // row again.
        read.rows.emplace_back(row.fields.begin(), row.fields.end());
        read.lines.push_back(row.line);
    }
    return read;
}

// Sets each planned row in a table that starts empty unless one is passed. The tests here pass
// none, so what they compare is what the import would write, without the entries the vault held
// before.
Database imported(const ImportPlan& plan, Database database = {}) {
    for (const ImportPlan::Row& row : plan.rows) {
        database.set(plan.key_of(row), plan.password_of(row));
    }
    return database;
}

std::vector<std::string> skipped_lines(const ImportPlan& plan) {
    std::vector<std::string> lines;
    for (const SkippedRow& row : plan.skipped) {
        lines.push_back(std::to_string(row.line) + " " + row.key + ": " + row.why);
    }
    return lines;
}

// `size` bytes of x between `before` and `after`.
std::string around(std::string_view before, std::size_t size, std::string_view after) {
    std::string text(before);
    text.append(size, 'x');
    text.append(after);
    return text;
}

// `count` rows of as many fields as a row may have, all empty.
std::string rows_of_commas(std::size_t count) {
    std::string text;
    for (std::size_t row = 0; row < count; ++row) {
        // One comma fewer than the limit gives exactly as many fields as a row may have, so these
        // rows pass the limit per row and can only run into the one for the whole file.
        text.append(MAX_CSV_ROW_FIELDS - 1, ',');
        text += '\n';
    }
    return text;
}

}  // namespace

TEST(CsvReader, ReadsWhatOtherProgramsWrite) {
    using Rows = std::vector<std::vector<std::string>>;
    struct Case {
        std::string what;
        std::string text;
        Rows rows;
        std::vector<std::size_t> lines;
    };
    const Case cases[] = {
        {"plain, LF", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"CRLF, no last line end", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"lone CR", "a\rb\r", {{"a"}, {"b"}}, {1, 2}},
        {"quoted comma, doubled quote", "\"a,b\",\"say \"\"hi\"\"\"\n", {{"a,b", "say \"hi\""}}, {1}},
        {"line break inside quotes", "\"one\ntwo\",x\r\nnext,y\r\n", {{"one\ntwo", "x"}, {"next", "y"}}, {1, 3}},
        {"empty fields", ",\"\",\n", {{"", "", ""}}, {1}},
        {"empty lines skipped", "\n\r\na\n\n\nb\n", {{"a"}, {"b"}}, {3, 6}},
        {"byte order mark", "\xEF\xBB\xBFTitle,x\n", {{"Title", "x"}}, {1}},
        {"quote inside an unquoted field", "a\"b,c\n", {{"a\"b", "c"}}, {1}},
        // As spreadsheets save CSV.
        {"semicolons, where the comma is the decimal mark", "name;url\nbank;\"a,b;c\"\n",
         {{"name", "url"}, {"bank", "a,b;c"}}, {1, 2}},
        {"Excel's sep= line", "sep=;\r\na;b\r\n", {{"a", "b"}}, {2}},
        {"tabs", "a\tb\nc\t\"d\te\"\n", {{"a", "b"}, {"c", "d\te"}}, {1, 2}},
        {"a comma outside quotes decides", "a;b,c\n", {{"a;b", "c"}}, {1}},
        {"a semicolon inside quotes does not", "\"a;b\",c\n", {{"a;b", "c"}}, {1}},
        {"nor a comma inside quotes", "\"a,b\";c\n", {{"a,b", "c"}}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read read = read_csv(c.text);
        EXPECT_EQ(read.rows, c.rows);
        EXPECT_EQ(read.lines, c.lines);
        // An empty fault shows that the loop in read_csv ended at the end of the text and not at
        // an error after the last expected row.
        EXPECT_EQ(read.fault, "");
    }
}

TEST(CsvReader, ACraftedFileGetsItsLineNamed) {
    struct Case {
        std::string what;
        std::string text;
        std::string fault;
    };
    const Case cases[] = {
        {"a quote never closed", "a,b\n\"c,d\ne,f\n", "line 2: a quoted field that starts here is not closed"},
        {"text after a closing quote", "a\n\"b\"c,d\n", "line 2: text after the closing quote of a field"},
        {"a NUL byte", std::string("a\nb\nc\0d\n", 8), "line 3: a NUL byte: this is not a text file"},
        {"a NUL byte in quotes", std::string("\"a\n\0\"\n", 6), "line 2: a NUL byte: this is not a text file"},
        {"a huge field", around("a\n", MAX_CSV_FIELD + 1, "\n"), "line 2: a field longer than 1 MiB"},
        {"a huge quoted field", around("\"", MAX_CSV_FIELD + 1, "\""), "line 1: a field longer than 1 MiB"},
        // Each field costs memory of its own, however few its bytes.
        {"a row of commas", "a,b\n\n" + std::string(MAX_CSV_ROW_FIELDS, ',') + "\n",
         "line 3: a row of more than 1000 fields"},
        {"rows of commas beyond the file's fields", rows_of_commas(MAX_CSV_FIELDS / MAX_CSV_ROW_FIELDS + 1),
         "line 1001: more than 1000000 fields in the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the fault is compared; rows read before it are not looked at.
        EXPECT_EQ(read_csv(c.text).fault, c.fault);
    }
}

TEST(CsvImport, ReadsEachKeepersExport) {
    struct Case {
        std::string format;
        std::string csv;
        Database entries;
        std::vector<std::string> skipped;
    };
    const Case cases[] = {
        {"KeePassXC",
         "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\n"
         "\"Root\",\"bank\",\"me\",\"p,w\"\"1\",\"https://bank.example\",\"two\nlines\",\"\",\"0\",\"2026\",\"2026\"\n"
         "\"Root/Mail\",\"My Mail\",\"me\",\"m\",\"\",\"\",\"\",\"0\",\"2026\",\"2026\"\n",
         {{"My_Mail", "m"}},
         {"2 bank: its password holds ':' or ',', which a vault in the legacy format cannot"}},
        {"Bitwarden",
         "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
         ",,login,Forum,,,0,https://forum.example,alice,a-pw,\n"
         ",,note,Secret note,text,,0,,,,\n"
         ",1,login,,,,0,\"https://www.shop.example,https://other.example:8443/cart\",bob,s-pw,\n"
         ",,card,Visa,,,0,,,,\n",
         {{"Forum", "a-pw"}, {"www.shop.example", "s-pw"}},
         // A legacy vault keeps no secure note, which has no password.
         {"3 Secret_note: it has no password",
          "5 Visa: it is neither a login nor a secure note but a card, whose fields Bitwarden's CSV export does not "
          "hold; import its JSON export to keep them"}},
        {"Chrome", "name,url,username,password,note\nmail.example,https://mail.example/,me,m1,\n",
         {{"mail.example", "m1"}}, {}},
        // The legacy format says which of its two characters a key holds.
        {"Chrome", "name,url,username,password\nweb:mail,,me,w1\n\"web,shop\",,me,w2\n", {},
         {"2 web:mail: its key holds ':', which a vault in the legacy format cannot",
          "3 web,shop: its key holds ',', which a vault in the legacy format cannot"}},
        {"Firefox",
         "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
         "\"timeLastUsed\",\"timePasswordChanged\"\n"
         "\"https://login.example\",\"me\",\"f1\",,\"https://login.example\",\"{x}\",\"1\",\"1\",\"1\"\n",
         {{"login.example", "f1"}}, {}},
        {"vardeko", "\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\r\n\"bank\",\"\",\"b1\",\"\",\"\"\r\n", {{"bank", "b1"}}, {}},
        // Case and order of the columns are free, and so are spaces around their names.
        {"Chrome", "PASSWORD,Username,URL,Name\r\nc1,me,https://x.example,site\r\n", {{"site", "c1"}}, {}},
        {"KeePassXC",
         " Group ,\" Title \", Username ,Password ,URL,Notes,TOTP,Icon,Last Modified,Created\n"
         "Root,site,me,k1,,,,0,2026,2026\n",
         {{"site", "k1"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csv);
        // An empty vault and the legacy rules: nothing can be replaced or unchanged, and a
        // password with ':' or ',' is skipped.
        const ImportPlan plan = plan_import(c.csv, Database{}, false);
        EXPECT_EQ(plan.fault, "");
        EXPECT_EQ(plan.format, c.format);
        EXPECT_EQ(imported(plan), c.entries);
        EXPECT_EQ(skipped_lines(plan), c.skipped);
    }
}

TEST(CsvImport, RowsThatWouldShareAKeyAreToldApartOrSkipped) {
    const std::string csv = "name,url,username,password\n"
                            "Forum,https://forum.example,alice,a1\n"
                            "Forum,https://forum.example,bob,b1\n"
                            "Forum,https://forum.example,bob,b2\n"
                            ",https://mail.example,me,m1\n"
                            "mail.example,,,m2\n"
                            "nopass,,me,\n"
                            "nothing,,me,caf\xC3\xA9\n"
                            ",,me,x\n"
                            ",https://odd host/,me,o1\n"
                            "short,row\n"
                            "clear\x1b[2J,,me,c1\n"
                            "rubout\x7f,,me,r1\n";
    const ImportPlan plan = plan_import(csv, Database{{"Forum_(alice)", "old"}, {"zoo", "z"}}, false);
    // The three Forum rows get their user names added, and the two for bob still clash, so the
    // later one gets _(2). Of the two mail.example rows, the one without a user name keeps the
    // plain key. zoo does not appear because no row touches it.
    EXPECT_EQ(imported(plan), (Database{{"Forum_(alice)", "a1"},
                                        {"Forum_(bob)", "b1"},
                                        {"Forum_(bob)_(2)", "b2"},
                                        {"mail.example", "m2"},
                                        {"mail.example_(me)", "m1"},
                                        {"odd_host", "o1"}}));
    // The clash with the vault is judged on the finished key: the title Forum is not in the vault,
    // but Forum_(alice) is, with another password.
    EXPECT_THAT(plan.replacing, ElementsAre("Forum_(alice)"));
    EXPECT_THAT(skipped_lines(plan), ElementsAre("7 nopass: it has no password",
                                                 "8 nothing: its password holds characters other than printable ASCII",
                                                 "9 : it has neither a title nor an address to file it under",
                                                 "11 : it has 2 fields where the header has 4",
                                                 "12 clear\x1b[2J: its title holds a control character",
                                                 "13 rubout\x7f: its title holds a control character"));
    EXPECT_EQ(plan.passwordless_rows, 1u);
    EXPECT_EQ(plan.non_ascii_rows, 1u);
}

// Rows of one title and user name arrive under keys of their own, told
// apart by what else they hold; only a row alike in every column to
// another is one entry.
TEST(CsvImport, NoRowIsLeftOutForAnotherWithADifferentPassword) {
    const std::string header = "Group,Title,Username,Password,URL,Notes\n";
    struct Case {
        std::string what;
        std::string rows;
        Database entries;
        // How many rows were dropped as full duplicates of an earlier one: three equal rows leave
        // one entry and count 2.
        std::size_t repeated;
    };
    // Parts are added to a key only as far as needed: user name, then group, then host, then a
    // number. In "by group, then host" the Office row is unique once its group is added and gets
    // no host, while the two Home rows need it. The group's first part, the root, is left out, so
    // a row directly in Root adds nothing and keeps the plain Router. Equal rows are dropped
    // before keys are made, which is why the survivor is plain Bank and not Bank_(joe).
    const Case cases[] = {
        {"by group", "Root/Home,Router,admin,h1,http://10.0.0.1,\nRoot/Office,Router,admin,o1,http://10.0.0.1,\n",
         {{"Router_(admin)_(Home)", "h1"}, {"Router_(admin)_(Office)", "o1"}},
         0},
        {"by host where the group is shared",
         "Root/Home,Router,admin,h1,http://gw.home,\nRoot/Home,Router,admin,h2,https://ap.home/x,\n",
         {{"Router_(admin)_(ap.home)", "h2"}, {"Router_(admin)_(gw.home)", "h1"}},
         0},
        {"by group, then host",
         "Root/Home,Router,admin,h1,http://gw.home,\nRoot/Home,Router,admin,h2,http://ap.home,\n"
         "Root/Office,Router,admin,o1,http://gw.home,\n",
         {{"Router_(admin)_(Home)_(ap.home)", "h2"},
          {"Router_(admin)_(Home)_(gw.home)", "h1"},
          {"Router_(admin)_(Office)", "o1"}},
         0},
        {"a group below the root, with spaces", "Root/My Net/Home,Router,,h1,,\nRoot,Router,,r1,,\n",
         {{"Router", "r1"}, {"Router_(My_Net/Home)", "h1"}},
         0},
        {"by a number where nothing else differs",
         "Root,Bank,joe,b1,https://bank.example,\nRoot,Bank,joe,b2,https://bank.example,\n"
         "Root,Bank,joe,b3,https://bank.example,other note\n",
         {{"Bank_(joe)", "b1"}, {"Bank_(joe)_(2)", "b2"}, {"Bank_(joe)_(3)", "b3"}},
         0},
        {"a made key that is another row's title",
         "Root,Forum,alice,a1,,\nRoot,Forum,bob,b1,,\nRoot,Forum_(alice),,t1,,\n",
         {{"Forum_(alice)", "a1"}, {"Forum_(alice)_(2)", "t1"}, {"Forum_(bob)", "b1"}},
         0},
        {"alike in every column", "Root,Bank,joe,b1,,\nRoot,Bank,joe,b1,,\nRoot,Bank,joe,b1,,\n",
         {{"Bank", "b1"}},
         2},
        {"the same password but another note", "Root,Bank,joe,b1,,one\nRoot,Bank,joe,b1,,two\n",
         {{"Bank_(joe)", "b1"}, {"Bank_(joe)_(2)", "b1"}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImportPlan plan = plan_import(header + c.rows, Database{}, true);
        EXPECT_EQ(imported(plan), c.entries);
        // Dropped duplicates show up in repeated alone, not among the skipped rows.
        EXPECT_THAT(plan.skipped, IsEmpty());
        EXPECT_EQ(plan.repeated, c.repeated);
    }
}

TEST(CsvImport, AKeePassXCRecycleBinStaysBehind) {
    const ImportPlan plan =
        plan_import("Group,Title,Username,Password,URL,Notes\n"
                    "Passwords/Recycle Bin,gone,me,g1,,\n"
                    "Passwords/Recycle Bin/Old,older,me,g2,,\n"
                    "Root/Recycle Bin Notes,kept,me,k1,,\n"
                    "Recycle Bin,top,me,k2,,\n"
                    "Root/Web/Recycle Bin,deep,me,k3,,\n",
                    Database{}, false);
    // The bin is recognised as the second part of the group path, under a root of whatever name,
    // along with the groups below it. A longer name that starts the same, the root itself and a
    // group deeper down do not count, so three of the five rows stay.
    EXPECT_EQ(imported(plan), (Database{{"deep", "k3"}, {"kept", "k1"}, {"top", "k2"}}));
    EXPECT_EQ(plan.recycled, 2u);
    // Rows left in the bin are counted in recycled and not reported as skipped.
    EXPECT_THAT(plan.skipped, IsEmpty());
    // Bitwarden's folders have no root: a folder of that name is the user's.
    const ImportPlan folder = plan_import(
        "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
        "Recycle Bin,,login,site,,,0,,me,s1,\n",
        Database{}, false);
    EXPECT_EQ(imported(folder), (Database{{"site", "s1"}}));
    EXPECT_EQ(folder.recycled, 0u);
}

TEST(CsvImport, RowsTheVaultHoldsAlreadyAreUnchanged) {
    const std::string csv = "name,url,username,password\nbank,,,b1\nmail,,,new\nweb,,,w1\n";
    const ImportPlan plan = plan_import(csv, Database{{"bank", "b1"}, {"mail", "old"}}, false);
    // bank has the same password in the vault and drops out of the plan; mail differs and is
    // replaced; web is new and so is not listed under replacing.
    EXPECT_EQ(imported(plan), (Database{{"mail", "new"}, {"web", "w1"}}));
    EXPECT_THAT(plan.replacing, ElementsAre("mail"));
    EXPECT_EQ(plan.unchanged, 1u);
    // The vault as it stands after the first plan is applied: importing the same file again plans
    // no rows at all.
    const ImportPlan again = plan_import(csv, Database{{"bank", "b1"}, {"mail", "new"}, {"web", "w1"}}, false);
    EXPECT_THAT(again.rows, IsEmpty());
    EXPECT_THAT(again.replacing, IsEmpty());
    EXPECT_EQ(again.unchanged, 3u);
}

// The legacy format's rules stand; a sealed vault takes what the others hold.
TEST(CsvImport, ASealedVaultTakesAnyTextAndEmptyPasswords) {
    const std::string csv = "name,url,username,password\n"
                            "umlaut,,,p\xC3\xA4ssw\xC3\xB6rd-\xC3\x9Cmlaut\n"
                            "note,,,\n"
                            "a:b,,,\"c,d\"\n"
                            "latin1,,,p\xE4ss\n"
                            "tab,,,\"a\tb\"\n";
    const ImportPlan legacy = plan_import(csv, Database{}, false);
    EXPECT_THAT(imported(legacy), IsEmpty());
    // The three are umlaut, latin1 and tab; a tab is ASCII but not printable. Each row falls under
    // one counter, so a:b counts once as a separator row though its key and its password both hold
    // a separator.
    EXPECT_EQ(legacy.non_ascii_rows, 3u);
    EXPECT_EQ(legacy.passwordless_rows, 1u);
    EXPECT_EQ(legacy.separator_rows, 1u);
    // With the sealed rules just latin1 still fails: its lone byte E4 would have to be followed by
    // continuation bytes in UTF-8, and an 's' comes instead.
    const ImportPlan sealed = plan_import(csv, Database{}, true);
    EXPECT_EQ(imported(sealed), (Database{{"a:b", "c,d"},
                                          {"note", ""},
                                          {"tab", "a\tb"},
                                          {"umlaut", "p\xC3\xA4ssw\xC3\xB6rd-\xC3\x9Cmlaut"}}));
    EXPECT_THAT(skipped_lines(sealed),
                ElementsAre("5 latin1: its password is not UTF-8 text (the file may be in another encoding)"));
}

TEST(CsvImport, WholeFilesThatCannotBeImported) {
    struct Case {
        std::string csv;
        std::string fault;
    };
    // An empty fault here does not mean success: it marks the unknown header, whose message is
    // checked by its beginning only. A million line ends after a header are empty lines and not
    // rows, so that file reads as a header with no rows.
    const Case cases[] = {
        {"", "line 1: the file is empty"},
        {"\n\n", "line 1: the file is empty"},
        {"name,url,username,password\n", "line 1: a header and no rows"},
        {std::string("name,url,username,password").append(1000000, '\n'), "line 1: a header and no rows"},
        {"name,url,username,password\nx,\"y,me,pw\n", "line 2: a quoted field that starts here is not closed"},
        {"Account,Secret\nbank,pw\n", ""},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters so that the million line ends do not fill a failure message.
        SCOPED_TRACE(c.csv.substr(0, 40));
        const ImportPlan plan = plan_import(c.csv, Database{}, false);
        if (c.fault.empty()) {
            EXPECT_TRUE(plan.fault.starts_with("line 1: not a header vardeko knows; it looks for the columns"))
                << plan.fault;
        } else {
            EXPECT_EQ(plan.fault, c.fault);
        }
        // A plan with a fault holds no rows, not even those read before the faulty line.
        EXPECT_THAT(plan.rows, IsEmpty());
    }
}

// Written down as a keeper's import would read it.
TEST(CsvExport, WritesQuotedFieldsUnderTheHeaderOthersRead) {
    const CsvExport csv = export_csv(Database{{"bank", "say \"hi\""}, {"mail", "m 1"}});
    EXPECT_EQ(csv.fault, "");
    // Each field is quoted, the empty ones too, quotes inside a password are doubled and lines end
    // in CRLF. Entries are placed in the group Root, and the columns the table has no value for
    // stay empty.
    EXPECT_EQ(std::string(csv.text),
              "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\r\n"
              "\"Root\",\"bank\",\"\",\"say \"\"hi\"\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
              "\"Root\",\"mail\",\"\",\"m 1\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
}

TEST(CsvExport, WhatIsExportedImportsAsTheSameTable) {
    // Values that a careless round trip would change: quotes in a key and in a password, and
    // spaces at both ends of a password. The non-ASCII key passes under the legacy rules, which
    // refuse such characters in passwords.
    const Database table = {{"a\"quoted\"key", " lead and trail "}, {"bank", "p\"w"}, {"caf\xC3\xA9", "x"}, {"z", "~"}};
    const ImportPlan plan = plan_import(export_csv(table).text, Database{}, false);
    // The export has KeePassXC's ten columns, so it is recognised under that name; the format
    // called vardeko is the header of five columns.
    EXPECT_EQ(plan.format, "KeePassXC");
    EXPECT_THAT(plan.skipped, IsEmpty());
    EXPECT_EQ(imported(plan), table);
    // Compares the text as well as the table, so a second export has to match the first byte for
    // byte.
    EXPECT_EQ(export_csv(imported(plan)).text, export_csv(table).text);
}

TEST(CsvImport, TheHostOfAnAddress) {
    // The scheme is optional, and user, port, path and query are cut off. Letters are lowered, so
    // Mail.Example.com gives mail.example.com. The brackets of an IPv6 address stay, and the
    // colons inside them are not taken for the start of a port.
    const std::pair<std::string, std::string> cases[] = {
        {"https://user@Mail.Example.com:443/login?x=1", "mail.example.com"},
        {"mail.example.com/path", "mail.example.com"},
        {"http://[2001:db8::1]:8080/", "[2001:db8::1]"},
        {"androidapp://com.example.app", "com.example.app"},
        {"", ""},
    };
    for (const auto& [url, host] : cases) {
        EXPECT_EQ(host_of(url), host) << url;
    }
}
