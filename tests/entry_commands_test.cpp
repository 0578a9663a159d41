// An entry's fields through the dialogue: edit, show, history, get and find
// with a field, and set keeping the fields, on a scripted console.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>

#include "console/commands/fields.h"
#include "dialogue.h"
#include "vault/entry_details.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// 2027-01-02 12:00:00 UTC.
const std::int64_t NOON = 1798891200;
// 2027-07-01 00:00:00 UTC.
const std::int64_t JULY = 1814400000;

// Central Europe's offsets in 2027: summer time from 28 March to 31
// October, 01:00 UTC.
std::chrono::seconds central_europe(std::int64_t seconds) {
    const bool summer = seconds >= 1806195600 && seconds < 1824944400;
    return std::chrono::hours(summer ? 2 : 1);
}

FileTime time_at(std::int64_t seconds) {
    return std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
}

EntryDetails details_in(const Database& database, const std::string& key) {
    const std::optional<Database::Entry> entry = database.find_entry(key);
    EXPECT_TRUE(entry.has_value());
    const std::optional<EntryDetails> details = entry ? decode_details(entry->details) : std::nullopt;
    EXPECT_TRUE(details.has_value());
    return details ? *details : EntryDetails();
}

}  // namespace

TEST_F(Dialogue, EditFillsEveryFieldAndSetKeepsThemWithTheOldPasswordInTheHistory) {
    given_sealed_vault("mp", {{"bank", "old"}, {"mail", "m"}});
    FakeSystem fake("edit bank\n"
                    "joe\n"
                    "https://bank.example/login\n"
                    "+\nfirst line\nsecond line\n.\n"
                    "Finance\n"
                    "\n\n"
                    "pin\ny\n\n"
                    "\n"
                    "set bank y show bank y history bank find user:JO find second find nothing save exit");
    fake.time = time_at(NOON);
    fake.time_zone = central_europe;
    // The master password, the one-time code kept (Enter), the new field's
    // secret value, then set's new password twice.
    fake.type("mp\r" "\r" "4711\r" "new\rnew\r");
    EXPECT_EQ(run(fake), 0);
    const std::string out = fake.out.str();
    EXPECT_THAT(out, HasSubstr("(Edit) username []: (Edit) url []: (Edit) notes [0 lines] (Enter keeps them, - clears "
                               "them, + types new ones): Type the notes; a line of a single . ends them\n"));
    EXPECT_THAT(out, HasSubstr("Fields have been changed for: bank\n"));
    EXPECT_THAT(out, HasSubstr("key: bank\nusername: joe\nurl: https://bank.example/login\nnotes: first line\n  "
                               "second line\ngroup: Finance\npassword: ****\npin: ****\n"
                               "modified: 2027-01-02 13:00 +01:00\n"
                               "earlier versions: 2\nShow the password on the screen?: new\n"));
    // The latest first, each with what replacing it changed.
    EXPECT_THAT(out, HasSubstr("1: replaced 2027-01-02 13:00 +01:00, changed: password\n"
                               "2: replaced 2027-01-02 13:00 +01:00, changed: username, url, notes, group, pin\n"));
    EXPECT_THAT(out, HasSubstr("(Find) Enter Text: bank\nEnter Command: (Find) Enter Text: bank\n"
                               "Enter Command: (Find) Enter Text: No key contains <nothing>\n"));
    EXPECT_THAT(out, Not(HasSubstr("4711")));
    EXPECT_THAT(out, Not(HasSubstr("old")));

    const Database saved = sealed_vault_contents("mp");
    EXPECT_EQ(*saved.find("bank"), "new");
    const EntryDetails bank = details_in(saved, "bank");
    EXPECT_EQ(bank.username, "joe");
    EXPECT_EQ(bank.url, "https://bank.example/login");
    EXPECT_EQ(bank.notes, "first line\nsecond line");
    EXPECT_EQ(bank.group, "Finance");
    ASSERT_EQ(bank.custom.size(), 1u);
    EXPECT_EQ(bank.custom[0], (CustomField{"pin", Secret("4711"), true}));
    // The entry as it stood before the edit, then before the new password.
    ASSERT_EQ(bank.history.size(), 2u);
    EXPECT_EQ(bank.history[0], (EarlierVersion{Secret("old"), NOON}));
    EXPECT_EQ(bank.history[1].password, "old");
    EXPECT_EQ(bank.history[1].fields.username, "joe");
    EXPECT_EQ(bank.modified, NOON);
    // An entry nobody touched stays as it was.
    EXPECT_TRUE(saved.find_entry("mail")->details.empty());
}

TEST_F(Dialogue, FieldsInALegacyVaultAskToSealFirst) {
    struct Case {
        std::string answer;
        bool sealed;
    };
    for (const Case& c : {Case{"n", false}, Case{"y", true}}) {
        SCOPED_TRACE(c.answer);
        given_vault("mp", {{"bank", "pw"}});
        FakeSystem fake("edit bank " + c.answer + "\njoe\n\n\n\n\n\n\n\nsave exit");
        fake.type("mp\r\r");
        EXPECT_EQ(run(fake), 0);
        const std::string out = fake.out.str();
        EXPECT_THAT(out, HasSubstr("(Edit) Enter Key: Fields need a sealed vault. Seal it at the next save?: "));
        if (c.sealed) {
            EXPECT_THAT(out, HasSubstr("Fields have been changed for: bank\n"));
            EXPECT_EQ(details_in(sealed_vault_contents("mp"), "bank").username, "joe");
        } else {
            EXPECT_THAT(out, HasSubstr("The database file keeps its format; nothing was changed\n"));
            EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "pw"}}));
        }
    }
}

// Nothing is dropped without a line that names it: unseal says which
// entries' fields the legacy file will not hold, before its question.
TEST_F(Dialogue, UnsealNamesTheEntriesWhoseFieldsTheLegacyFormatDrops) {
    given_sealed_vault("mp", {{"bank", "b"}, {"mail", "m"}});
    FakeSystem fake("edit bank\n\nhttps://bank.example\n\n\n\n\n\n\nunseal n exit");
    fake.type("mp\r\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(),
                HasSubstr("The legacy format holds login keys and passwords alone: the fields, tags, attachments, "
                          "times and earlier versions of these entries would be lost at the next save: Key "
                          "<bank>\nThe legacy format gives the passwords away to anyone with a copy of the file. "
                          "Unseal it?: "));
}

// In the dialogue an earlier password goes to the clipboard, the latest
// first as the list numbers them, and never onto the screen.
TEST_F(Dialogue, HistoryCopiesTheEarlierVersionAskedForByItsNumber) {
    EntryDetails details;
    add_to_history(details, "first-pw", EntryFields(), NOON - 60);
    add_to_history(details, "second-pw", EntryFields(), NOON);
    given_sealed_vault("mp", {{"bank", "now", encode_details(details)}});
    FakeSystem fake;
    fake.type("mp\rhistory bank 2\rhistory bank 1\rexit\r");
    Console console = fake.console();
    console.words_typed = true;
    OpenVault vault;
    vault.path = vault_;
    EXPECT_EQ(run_console(console, vault), 0);
    EXPECT_EQ(fake.copied, (std::vector<std::string>{"first-pw", "second-pw"}));
    const std::string out = fake.out.str();
    EXPECT_THAT(out, HasSubstr("Earlier password 2 of <bank> copied to clipboard\n"));
    EXPECT_THAT(out, HasSubstr("Earlier password 1 of <bank> copied to clipboard\n"));
    EXPECT_THAT(out, Not(HasSubstr("-pw")));
}

// show and history write a time from the file as a date only where it is
// one of the years 1970 to 9999: a copy's or a damaged file's time of year
// 23737 or before the epoch is named as such, never "23737-12-11". On the
// screen the time is the time zone's, with its offset then; as data, UTC's.
TEST(ShownTime, WritesOnlyTheYears1970To9999AsDates) {
    const auto utc = [](std::int64_t) { return std::chrono::seconds(0); };
    const auto newfoundland = [](std::int64_t) { return -std::chrono::minutes(3 * 60 + 30); };
    const auto nepal = [](std::int64_t) { return std::chrono::minutes(5 * 60 + 45); };
    const struct {
        std::int64_t seconds;
        std::function<std::chrono::seconds(std::int64_t)> zone;
        std::string shown;
        std::string data;
    } cases[] = {
        {0, utc, "1970-01-01 00:00 +00:00", "1970-01-01 00:00:00 UTC"},
        {NOON + 59, central_europe, "2027-01-02 13:00 +01:00", "2027-01-02 12:00:59 UTC"},
        {JULY, central_europe, "2027-07-01 02:00 +02:00", "2027-07-01 00:00:00 UTC"},
        {NOON, newfoundland, "2027-01-02 08:30 -03:30", "2027-01-02 12:00:00 UTC"},
        {NOON, nepal, "2027-01-02 17:45 +05:45", "2027-01-02 12:00:00 UTC"},
        // The local date is another day, month and year than UTC's.
        {NOON - 12 * 3600 - 1800, central_europe, "2027-01-02 00:30 +01:00", "2027-01-01 23:30:00 UTC"},
        {0, newfoundland, "1969-12-31 20:30 -03:30", "1970-01-01 00:00:00 UTC"},
        {253402300799, utc, "9999-12-31 23:59 +00:00", "9999-12-31 23:59:59 UTC"},
        {253402300800, utc, std::string(NOT_A_SHOWN_TIME), std::string(NOT_A_SHOWN_TIME)},
        {686864707200, utc, std::string(NOT_A_SHOWN_TIME), std::string(NOT_A_SHOWN_TIME)},
        {-1, nepal, std::string(NOT_A_SHOWN_TIME), std::string(NOT_A_SHOWN_TIME)},
        {std::numeric_limits<std::int64_t>::max(), utc, std::string(NOT_A_SHOWN_TIME), std::string(NOT_A_SHOWN_TIME)},
        {std::numeric_limits<std::int64_t>::min(), utc, std::string(NOT_A_SHOWN_TIME), std::string(NOT_A_SHOWN_TIME)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        FakeSystem fake;
        fake.time_zone = c.zone;
        EXPECT_EQ(shown_time(fake, c.seconds), c.shown);
        EXPECT_EQ(utc_time(c.seconds), c.data);
    }
}

// A vault written by another program may hold a field of the entry's own
// named "URL": show lists it renamed, beside the real address, and says
// so, and so does edit.
TEST_F(Dialogue, AFieldNamedLikeAStandardOneIsShownRenamedAndSaidSo) {
    EntryDetails written;
    written.url = "https://bank.example";
    written.custom = {{"URL", "https://other.example", false}};
    const Secret encoded = encode_details(written);
    given_sealed_vault("mp", {{"bank", "pw", std::string_view(encoded)}});
    FakeSystem fake("show bank n edit bank\n\n\n\n\n\n\n\n\nsave exit");
    fake.type("mp\r\r");
    EXPECT_EQ(run(fake), 0);
    const std::string said = "Fields of <bank> named like the standard ones are renamed: URL as URL (2)\n";
    EXPECT_THAT(fake.out.str(), HasSubstr("(Show) Enter Key: " + said + "key: bank\nurl: https://bank.example\n"
                                          "password: ****\nURL (2): https://other.example\n"));
    EXPECT_THAT(fake.out.str(), HasSubstr("(Edit) Enter Key: " + said));
}

// find looks in the fields that are not secret, and with a field's prefix in
// that field alone: never in the one-time code's secret or a secret of the
// entry's own, which would tell an onlooker a part of them.
TEST_F(Dialogue, FindLooksInNoSecretField) {
    EntryDetails details;
    details.username = "joe";
    details.notes = "branch north";
    details.otp = "JBSWY3DPEHPK3PXP";
    details.custom = {{"pin", "4711", true}, {"seat", "4A", false}};
    const Secret encoded = encode_details(details);
    given_sealed_vault("mp", {{"bank", "pw", std::string_view(encoded)}, {"mail", "m"}});
    FakeSystem fake("find JBSWY3 find 4711 find NORTH find 4a find user:JO find url:joe find notes:branch exit");
    fake.type("mp\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("(Find) Enter Text: No key contains <JBSWY3>\n"
                                          "Enter Command: (Find) Enter Text: No key contains <4711>\n"
                                          "Enter Command: (Find) Enter Text: bank\n"
                                          "Enter Command: (Find) Enter Text: bank\n"
                                          "Enter Command: (Find) Enter Text: bank\n"
                                          "Enter Command: (Find) Enter Text: No entry's url contains <joe>\n"
                                          "Enter Command: (Find) Enter Text: bank\n"));
}

// Tags are words however the user separates them; a date is a day of the
// calendar, kept as the end of that day, so that the entry expires once
// the day has passed.
TEST(EntryWords, TagsAndExpiryDatesAreTakenAsTyped) {
    const struct {
        std::string typed;
        std::vector<std::string> tags;
    } tag_cases[] = {
        {"mail, work", {"mail", "work"}},
        {"mail work", {"mail", "work"}},
        {" mail,,work\t", {"mail", "work"}},
        {"Mail mail MAIL work", {"Mail", "work"}},
        {", ,", {}},
    };
    for (const auto& c : tag_cases) {
        SCOPED_TRACE(c.typed);
        std::vector<std::string> tags;
        for (const Secret& tag : parse_tags(c.typed)) {
            tags.emplace_back(tag);
        }
        EXPECT_EQ(tags, c.tags);
    }
    const struct {
        std::string typed;
        std::optional<std::int64_t> seconds;
    } date_cases[] = {
        // 2027-06-30 23:59:59 UTC.
        {"2027-06-30", 1814399999},
        {"1970-01-01", 86399},
        {"9999-12-31", LAST_SHOWN_TIME},
        {"2028-02-29", 1835481599},
        {"2027-02-29", std::nullopt},
        {"2027-13-01", std::nullopt},
        {"1969-12-31", std::nullopt},
        {"2027-6-30", std::nullopt},
        {"30.06.2027", std::nullopt},
        {"2027-06-30x", std::nullopt},
    };
    for (const auto& c : date_cases) {
        SCOPED_TRACE(c.typed);
        std::string problem;
        EXPECT_EQ(parse_expiry_date(c.typed, problem), c.seconds);
        EXPECT_EQ(problem.empty(), c.seconds.has_value());
    }
    const std::int64_t day = 24 * 3600;
    const struct {
        std::int64_t left;
        std::string said;
    } state_cases[] = {
        {-1, "expired"}, {0, "expires today"}, {day - 1, "expires today"}, {day, "1 day left"},
        {59 * day, "59 days left"}, {60 * day, "2 months left"}, {729 * day, "24 months left"},
        {730 * day, "2 years left"},
    };
    for (const auto& c : state_cases) {
        SCOPED_TRACE(c.left);
        EXPECT_EQ(expiry_state(NOON + c.left, NOON), c.said);
    }
}

TEST_F(Dialogue, TagsAndAnExpiryDateAreEditedShownAndFound) {
    given_sealed_vault("mp", {{"bank", "b"}, {"mail", "m"}, {"shop", "s"}});
    {
        FakeSystem fake;
        fake.time = time_at(NOON);
        // An expiry date is a day, the same in every zone: 2027-06-30 ends
        // at 01:59 on 1 July in Central Europe's summer, and stays the 30th.
        fake.time_zone = central_europe;
        fake.type("mp\r"
                  "edit bank tags mail, Work mail\r"
                  "edit bank expires 2027-06-30\r"
                  "edit mail expires 2026-12-31\r"
                  "edit shop expires 2027-02-30\r"
                  "edit mail tags work\r"
                  "show bank\rn\r"
                  "show mail\rn\r"
                  "find tag:WORK\r"
                  "find tag:wor\r"
                  "find --expired\r"
                  "edit shop tags x\redit shop tags -\r"
                  "save\rexit\r");
        Console console = fake.console();
        console.words_typed = true;
        OpenVault vault;
        vault.path = vault_;
        EXPECT_EQ(run_console(console, vault), 0);
        const std::string out = fake.out.str();
        EXPECT_THAT(out, HasSubstr("Field tags has been set for: bank\n"));
        EXPECT_THAT(out, HasSubstr("The entry counts as expired: 2026-12-31 has passed\nField expires has been set "
                                   "for: mail\n"));
        EXPECT_THAT(out, HasSubstr("The expiry date was not set: 2027-02-30 is no day of the calendar from 1970 to "
                                   "9999\n"));
        EXPECT_THAT(out, HasSubstr("password: ****\ntags: mail, Work\nexpires: 2027-06-30 (5 months left)\n"
                                   "modified: "));
        EXPECT_THAT(out, HasSubstr("password: ****\ntags: work\nexpires: 2026-12-31 (expired)\n"));
        EXPECT_THAT(out, HasSubstr("(Find) Enter Text: tag:WORK\nbank\nmail\n"));
        EXPECT_THAT(out, HasSubstr("No entry is tagged <wor>\n"));
        EXPECT_THAT(out, HasSubstr("(Find) Enter Text: --expired\nmail\n"));
        EXPECT_THAT(out, HasSubstr("Field tags has been cleared for: shop\n"));
    }
    const Database saved = sealed_vault_contents("mp");
    const EntryDetails bank = details_in(saved, "bank");
    EXPECT_EQ(bank.tags, (Tags{Secret("mail"), Secret("Work")}));
    EXPECT_EQ(bank.expires, 1814399999);
    EXPECT_TRUE(details_in(saved, "shop").tags.empty());
    EXPECT_EQ(details_in(saved, "shop").expires, 0);

    // The walk of every field asks for them too, showing what they hold;
    // one script of piped lines changes both.
    FakeSystem walk("edit bank\n\n\n\n\nwork\n-\n\n\nsave exit");
    walk.type("mp\r\r");
    EXPECT_EQ(run(walk), 0);
    EXPECT_THAT(walk.out.str(), HasSubstr("(Edit) tags [mail, Work]: (Edit) expires [2027-06-30]: "));
    const EntryDetails walked = details_in(sealed_vault_contents("mp"), "bank");
    EXPECT_EQ(walked.tags, (Tags{Secret("work")}));
    EXPECT_EQ(walked.expires, 0);
}

// Each version is listed with what replacing it changed; a version from a
// vault that kept passwords alone names its password, not every field
// the next one holds. show --version gives one whole, secrets as stars.
TEST_F(Dialogue, HistoryNamesWhatEachVersionChangedAndShowGivesOneWhole) {
    EntryDetails details;
    EntryFields with_user;
    with_user.username = "joe";
    with_user.modified = NOON - 3 * 86400;
    EntryFields with_tag = with_user;
    with_tag.tags = {Secret("mail")};
    add_to_history(details, "first", EntryFields(), NOON - 3 * 86400);
    add_to_history(details, "xyzzy-2", with_user, NOON - 2 * 86400);
    add_to_history(details, "xyzzy-2", with_tag, NOON - 86400);
    details.username = "joe2";
    details.tags = with_tag.tags;
    details.custom = {{"pin", Secret("4711"), true}};
    details.attachments = {{"codes.txt", Secret("1111")}};
    const Secret encoded = encode_details(details);
    given_sealed_vault("mp", {{"bank", "xyzzy-2", std::string_view(encoded)}});
    FakeSystem fake;
    fake.type("mp\rhistory bank\rshow bank --version 2\rshow bank --version 4\rhistory bank 3\rexit\r");
    Console console = fake.console();
    console.words_typed = true;
    OpenVault vault;
    vault.path = vault_;
    EXPECT_EQ(run_console(console, vault), 0);
    const std::string out = fake.out.str();
    EXPECT_THAT(out, HasSubstr("1: replaced 2027-01-01 12:00 +00:00, changed: username, pin, attachment codes.txt\n"
                               "2: replaced 2026-12-31 12:00 +00:00, changed: tags\n"
                               "3: replaced 2026-12-30 12:00 +00:00, changed: password\n"));
    EXPECT_THAT(out, HasSubstr("key: bank\nversion: 2, replaced 2026-12-31 12:00 +00:00\nusername: joe\n"
                               "password: ****\nmodified: 2026-12-30 12:00 +00:00\n"));
    EXPECT_THAT(out, HasSubstr("Key <bank> holds earlier versions 1 to 3, not 4\n"));
    EXPECT_EQ(fake.copied, (std::vector<std::string>{"first"}));
    EXPECT_THAT(out, Not(HasSubstr("xyzzy-2")));
}
