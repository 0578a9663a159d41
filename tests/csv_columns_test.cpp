// What each column of each keeper's export becomes in an entry, and the
// export that gives a vault back whole.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "printers.h"
#include "vault/csv_columns.h"
#include "vault/csv_import.h"
#include "vault/field_times.h"

using namespace vardeko;

using ::testing::IsEmpty;

namespace {

// Every field on a line of its own, fields of the entry's own in the order
// of their names (the export's), a secret one marked with '*': an
// expectation that fails shows what differs.
std::string shown(const EntryDetails& details) {
    std::string out;
    const std::pair<const char*, const Secret*> standard[] = {{"username", &details.username}, {"url", &details.url},
                                                              {"notes", &details.notes},       {"group", &details.group},
                                                              {"otp", &details.otp}};
    for (const auto& [name, value] : standard) {
        if (!value->empty()) {
            out += std::string(name) + "=" + std::string(*value) + "\n";
        }
    }
    out += details.created != 0 ? "created=" + std::to_string(details.created) + "\n" : "";
    out += details.modified != 0 ? "modified=" + std::to_string(details.modified) + "\n" : "";
    std::vector<std::string> own;
    for (const CustomField& field : details.custom) {
        own.push_back(field.name + (field.secret ? "*" : "") + "=" + std::string(field.value) + "\n");
    }
    std::sort(own.begin(), own.end());
    for (const std::string& line : own) {
        out += line;
    }
    for (const Secret& tag : details.tags) {
        out += "tag=" + std::string(tag) + "\n";
    }
    return out;
}

// Key -> its entry's details as shown, of what a sealed vault would file.
std::map<std::string, std::string> filed(const ImportPlan& plan) {
    std::map<std::string, std::string> entries;
    for (const ImportPlan::Row& row : plan.rows) {
        const std::optional<EntryDetails> details = decode_details(plan.details_of(row));
        entries[std::string(plan.key_of(row))] = details ? shown(*details) : "does not decode";
    }
    return entries;
}

}  // namespace

TEST(CsvColumns, EachKeepersColumnsGoIntoTheEntry) {
    using Entries = std::map<std::string, std::string>;
    struct Case {
        std::string csv;
        Entries entries;
    };
    const Case cases[] = {
        {"\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\n"
         "\"Passwords/Internet/Mail\",\"Mail\",\"me\",\"m1\",\"https://mail.example\",\"two\nlines\","
         "\"otpauth://totp/x?secret=JBSWY3DP\",\"0\",\"2026-12-01T10:20:30Z\",\"2026-12-01T12:20:30+02:00\"\n"
         "\"Passwords\",\"Top\",\"\",\"t1\",\"\",\"\",\"\",\"0\",\"2026-12-01T10:20:30\",\"yesterday\"\n",
         {{"Mail", "username=me\nurl=https://mail.example\nnotes=two\nlines\ngroup=Internet/Mail\n"
                   "otp=otpauth://totp/x?secret=JBSWY3DP\ncreated=1796120430\nmodified=1796120430\n"},
          // A time that is none is kept as it was written.
          {"Top", "modified=1796120430\nCreated=yesterday\n"}}},
        {"folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
         "Work/Mail,1,login,Mail,a note,\"PIN: 1234\nurl: not the address\nQ: where: home\nno name\",0,"
         "https://mail.example,me,m1,JBSWY3DP\n"
         // A secure note is an entry of its notes and fields.
         ",,note,Alarm,4711,\"Zone: 2\",1,,,,\n"
         // Several addresses, as Bitwarden joins them.
         ",,login,Shop,,,0,\"https://shop.example, https://m.shop.example,,androidapp://shop\",me,s1,\n",
         {{"Mail", "username=me\nurl=https://mail.example\nnotes=a note\ngroup=Work/Mail\notp=JBSWY3DP\n"
                   "PIN=1234\nQ: where=home\nfields=no name\nurl (2)=not the address\ntag=favorite\n"},
          {"Alarm", "notes=4711\nZone=2\n"},
          {"Shop", "username=me\nurl=https://shop.example\nURL_2=https://m.shop.example\nURL_3=androidapp://shop\n"}}},
        {"name,url,username,password,note\nMail,https://mail.example,me,m1,\"a, note\"\n",
         {{"Mail", "username=me\nurl=https://mail.example\nnotes=a, note\n"}}},
        {"url,username,password,httpRealm,formActionOrigin,guid,timeCreated,timeLastUsed,timePasswordChanged\n"
         "https://login.example,me,f1,,https://login.example/post,{x},1796120430123,1796120499000,1796120431999\n",
         {{"login.example", "username=me\nurl=https://login.example\ncreated=1796120430\nmodified=1796120431\n"
                            "formActionOrigin=https://login.example/post\nguid={x}\ntimeLastUsed=1796120499000\n"}}},
        // A column no keeper has, named as the header names it; a row of
        // a title another row has keeps its user name too.
        {"name,url,username,password,Security Answer,PIN (secret),\nForum,,alice,a1,blue,,x\nForum,,bob,b1,,42,\n",
         {{"Forum_(alice)", "username=alice\nColumn 7=x\nSecurity Answer=blue\n"},
          {"Forum_(bob)", "username=bob\nPIN*=42\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csv);
        const ImportPlan plan = plan_import(c.csv, Database{}, true);
        EXPECT_EQ(plan.fault, "");
        EXPECT_THAT(plan.skipped, IsEmpty());
        EXPECT_EQ(filed(plan), c.entries);
    }
}

TEST(CsvColumns, TimesAsExportsWriteThem) {
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"2026-12-01T10:20:30Z", 1796120430},
        {"2026-12-01T10:20:30", 1796120430},
        {"2026-12-01 10:20:30.250Z", 1796120430},
        {"2026-12-01T11:50:30+01:30", 1796120430},
        {"2026-12-01T05:20:30-0500", 1796120430},
        {"2026-12-01T12:20:30+02", 1796120430},
        {"1969-12-31T23:59:59Z", -1},
        {"9999-12-31T23:59:59Z", 253402300799},
        {"2026-02-29T10:20:30Z", std::nullopt},
        {"2026-12-01T24:00:00Z", std::nullopt},
        {"2026-12-01T10:20Z", std::nullopt},
        {"2026-12-01T10:20:30.Z", std::nullopt},
        {"2026-12-01T10:20:30+2:00", std::nullopt},
        {"2026-12-01T10:20:30 UTC", std::nullopt},
        {"0000-01-01T00:30:00+01:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, seconds] : cases) {
        EXPECT_EQ(parse_iso_time(text), seconds) << text;
        if (seconds && *seconds != 0) {
            EXPECT_EQ(parse_iso_time(iso_time(*seconds)), seconds) << text;
        }
    }
    EXPECT_EQ(iso_time(1796120430), "2026-12-01T10:20:30Z");
    EXPECT_EQ(iso_time(0), "");
    // Years of five digits, or before year 0, are written as no time: an
    // import reads none of them.
    EXPECT_EQ(iso_time(253402300799), "9999-12-31T23:59:59Z");
    EXPECT_EQ(iso_time(253402300800), "");
    EXPECT_EQ(iso_time(686864707200), "");
    EXPECT_EQ(iso_time(-62167219201), "");
    EXPECT_EQ(iso_time(std::numeric_limits<std::int64_t>::max()), "");
}

// Fields of the entries' own named like Bitwarden's columns make columns of
// those names after KeePassXC's own: the export is still read as what it
// is, not as Bitwarden's (which once skipped every row as "not a login").
TEST(CsvExport, FieldsNamedLikeAnotherKeepersColumnsComeBackAsFields) {
    EntryDetails details;
    for (const char* name : {"type", "name", "login_uri", "login_username", "login_password"}) {
        details.custom.push_back({name, Secret(std::string("v-") + name), false});
    }
    Database vault;
    vault.set("bank", "s3cret", encode_details(details));
    const CsvExport exported = export_csv(vault);
    ASSERT_EQ(exported.fault, "");
    const ImportPlan plan = plan_import(exported.text, Database{}, true);
    EXPECT_EQ(plan.fault, "");
    EXPECT_EQ(plan.format, "KeePassXC");
    EXPECT_THAT(plan.skipped, IsEmpty());
    ASSERT_EQ(plan.rows.size(), 1u);
    EXPECT_EQ(plan.key_of(plan.rows[0]), "bank");
    EXPECT_EQ(plan.password_of(plan.rows[0]), "s3cret");
    EXPECT_EQ(decode_details(plan.details_of(plan.rows[0])).value().custom.size(), 5u);
}

TEST(CsvExport, AVaultComesBackWholeThroughItsExport) {
    EntryDetails full;
    full.username.assign("jo\xC3\xABl");
    full.url.assign("https://mail.example/?a=1,b=\"2\"");
    full.notes.assign("first line, with a comma\r\nsecond \"quoted\"\nthird: caf\xC3\xA9");
    full.group.assign("Internet/Mail");
    full.otp.assign("otpauth://totp/mail?secret=JBSWY3DPEHPK3PXP");
    full.created = 1796120430;
    full.modified = 1796200000;
    // Named as a column of KeePassXC's, and a name both plain and secret.
    full.custom.push_back({"Title", Secret("not the title"), false});
    full.custom.push_back({"PIN", Secret("12,34"), true});
    full.custom.push_back({"Recovery", Secret("one\ntwo"), false});
    EntryDetails other;
    other.group.assign("Recycle Bin");
    other.custom.push_back({"pin", Secret("plain"), false});
    other.custom.push_back({"Backup codes", Secret("1 2 3"), true});
    EntryDetails with_history;
    with_history.notes.assign("only notes");
    add_to_history(with_history, "older", EntryFields(), 1796000000);
    Database vault;
    vault.set("mail", "p\xC3\xA4ss,w:rd\"", encode_details(full));
    vault.set("other", "o", encode_details(other));
    vault.set("plain", "");
    vault.set("notes", "n", encode_details(with_history));

    const CsvExport exported = export_csv(vault);
    ASSERT_EQ(exported.fault, "");
    EXPECT_TRUE(std::string(exported.text).starts_with(
        "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\","
        "\"Created\",\"Backup codes (secret)\",\"PIN (secret)\",\"Recovery\",\"Title\",\"pin\"\r\n"
        "\"Root/Internet/Mail\",\"mail\",\"jo\xC3\xABl\""));
    const ImportPlan plan = plan_import(exported.text, Database{}, true);
    EXPECT_EQ(plan.fault, "");
    EXPECT_THAT(plan.skipped, IsEmpty());
    EXPECT_EQ(plan.recycled, 0u);
    std::map<std::string, std::string> expected;
    for (const Database::Entry entry : vault) {
        EntryDetails details = decode_details(entry.details).value_or(EntryDetails());
        details.history.clear();
        expected[std::string(entry.key)] = std::string(entry.password) + "\n" + shown(details);
    }
    std::map<std::string, std::string> back;
    for (const ImportPlan::Row& row : plan.rows) {
        back[std::string(plan.key_of(row))] = std::string(plan.password_of(row)) + "\n" +
                                             shown(decode_details(plan.details_of(row)).value_or(EntryDetails()));
    }
    EXPECT_EQ(back, expected);
}

// Every row's field repeats its column's name, and every name is a column
// of the export: a file of many or long ones is refused, not taken at a
// cost out of proportion to it or in a form the export could not give back.
TEST(CsvImport, ColumnsThatWouldCostMoreThanTheirBytes) {
    const ImportPlan long_name =
        plan_import("name,url,username,password," + std::string(MAX_FIELD_NAME + 1, 'x') + "\nsite,,,pw,v\n",
                    Database{}, true);
    EXPECT_EQ(long_name.fault, "line 1: the name of column 5 is longer than 200 bytes");
    std::string many = "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password\n"
                       ",,login,site,,\"";
    for (std::size_t i = 0; i <= MAX_OWN_COLUMNS; ++i) {
        // Appended, not summed: the Windows cross compiler takes the sum
        // for an overlapping copy at -O3.
        many += 'f';
        many += std::to_string(i);
        many += ": v\n";
    }
    many += "\",,,,pw\n";
    EXPECT_EQ(plan_import(many, Database{}, true).fault,
              "line 2: fields of more than 990 names of the entries' own, more than vardeko's export could write back");
    // Only a vault that keeps them counts them.
    EXPECT_EQ(plan_import(many, Database{}, false).fault, "");
}

// An entry a row replaces takes the row's fields and keeps what the row
// cannot carry: its earlier passwords, the one replaced, a field's secret
// mark, its creation.
TEST(CsvImport, ARowReplacesAnEntryAsSetWould) {
    EntryDetails held;
    held.username.assign("old user");
    held.created = 100;
    held.modified = 200;
    held.custom.push_back({"PIN", Secret("1"), true});
    add_to_history(held, "oldest", EntryFields(), 50);
    const std::string csv = "name,url,username,password,PIN\nbank,,new user,new,2\n";
    const Database vault = {{"bank", "old", encode_details(held)}};
    const ImportPlan plan = plan_import(csv, vault, true);
    ASSERT_EQ(plan.rows.size(), 1u);
    EXPECT_EQ(plan.replacing, std::vector<std::string>{"bank"});
    const EntryDetails row = decode_details(plan.details_of(plan.rows[0])).value();
    const EntryDetails replaced = replaced_by_row(row, held, "old", "new", 300);
    EXPECT_EQ(shown(replaced), "username=new user\ncreated=100\nmodified=300\nPIN*=2\n");
    ASSERT_EQ(replaced.history.size(), 2u);
    // The entry as it stood goes whole into the history.
    EXPECT_EQ(replaced.history[1], (EarlierVersion{Secret("old"), 300, held}));
    // Each field the row changed is recorded as changed then, for a merge
    // of another copy; one neither held, not at all.
    const auto field = [](std::string_view name) { return static_cast<TimedField>(standard_field(name)->tag); };
    EXPECT_EQ(changed_time(replaced, TimedField::Password), 300);
    EXPECT_EQ(changed_time(replaced, field("username")), 300);
    EXPECT_EQ(changed_time(replaced, TimedField::Custom, "pin"), 300);
    EXPECT_EQ(recorded_time(replaced, field("url")), std::nullopt);

    // Filed so, the same row changes nothing; another value of a field does.
    const Database after = {{"bank", "new", encode_details(replaced)}};
    EXPECT_EQ(plan_import(csv, after, true).unchanged, 1u);
    const ImportPlan other = plan_import("name,url,username,password,PIN\nbank,,new user,new,3\n", after, true);
    EXPECT_EQ(other.unchanged, 0u);
    EXPECT_EQ(other.replacing, std::vector<std::string>{"bank"});
    // The legacy format keeps no fields: the password alone tells.
    EXPECT_EQ(plan_import(csv, Database{{"bank", "new"}}, false).unchanged, 1u);
}
