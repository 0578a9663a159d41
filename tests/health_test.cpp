// health's findings over a table: each kind found where it is and nowhere
// else, the most urgent first, and what --json writes valid whatever a key
// holds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/json.h"
#include "vault/entry_details.h"
#include "vault/health.h"

using namespace vardeko;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// 2027-01-02 12:00:00 UTC.
const std::int64_t NOW = 1798891200;
// Times here are in whole seconds, so an age such as 400 * DAY can be subtracted from NOW
// directly.
const std::int64_t DAY = 24 * 3600;
// Strong by any estimate, and on one entry alone unless a case reuses it.
const std::string STRONG = "vq8#Lr2!xT9m$Kw4pZ";

// One line of a Pwned Passwords file: SHA-1 of "password1" (a published
// value, written out here rather than computed).
const std::string PWNED_FILE = "E38AD214943DAAD1D64C102FAEC29DE4AFE9DA3D:2418984\r\n"
                               "F0000000000000000000000000000000000000FF:7\r\n";

// What the tests compare of an entry: its key and the kinds found on it, without the count, url or
// time that a finding also carries.
struct Kinds {
    std::string key;
    std::vector<Finding> kinds;
    // ElementsAre compares whole elements with ==, and the order within kinds counts too.
    bool operator==(const Kinds&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Kinds.
// A failed match then shows the key and the kinds as their enumerator numbers instead of raw
// bytes.
void PrintTo(const Kinds& kinds, std::ostream* out) {
    *out << kinds.key << ":";
    for (const Finding kind : kinds.kinds) {
        *out << " " << static_cast<int>(kind);
    }
}

// Keeps the report's order of entries, and of findings within an entry, so that a match on the
// result checks the ranking as well as the kinds.
std::vector<Kinds> kinds_of(const HealthReport& report) {
    std::vector<Kinds> found;
    for (const EntryHealth& entry : report.findings) {
        Kinds kinds{entry.key, {}};
        for (const HealthFinding& finding : entry.findings) {
            kinds.kinds.push_back(finding.kind);
        }
        found.push_back(kinds);
    }
    return found;
}

// Details of an entry created at the given time and not modified since. The history stays empty,
// so a case that needs an earlier version adds it itself.
EntryDetails changed_at(std::int64_t created) {
    EntryDetails details;
    details.created = created;
    details.modified = created;
    return details;
}

}  // namespace

TEST(Health, EachKindOfFindingIsNamedOnItsEntryTheMostUrgentFirst) {
    EntryDetails insecure = changed_at(NOW - DAY);
    // The scheme is in capitals to show that it is matched without regard to case.
    insecure.url = "HTTP://shop.example/login";
    EntryDetails old_one = changed_at(NOW - 400 * DAY);
    EntryDetails replaced_lately = changed_at(NOW - 900 * DAY);
    // An earlier, different password dated ten days ago: the current one counts as that recent, so
    // the entry is not Old although it was created 900 days ago.
    replaced_lately.history.push_back({Secret("before"), NOW - 10 * DAY});
    EntryDetails with_code = changed_at(NOW - DAY);
    with_code.otp = "JBSWY3DPEHPK3PXP";
    // A creation time ahead of NOW gives a negative age, which must not be taken for a very long
    // one.
    EntryDetails from_the_future = changed_at(NOW + 3650 * DAY);
    EntryDetails safe_address = changed_at(NOW - DAY);
    safe_address.url = "https://bank.example";
    EntryDetails expired = changed_at(NOW - DAY);
    // One second to either side of NOW: this entry has expired, and the one set to NOW + 1 has
    // not.
    expired.expires = NOW - 1;
    EntryDetails expires_later = changed_at(NOW - DAY);
    expires_later.expires = NOW + 1;
    // Its user name changed lately, its password long ago: the version
    // kept for the user name holds the same password.
    EntryDetails edited_lately = changed_at(NOW - 900 * DAY);
    // This has to be the very password the table gives n-edited-lately. With another one here, the
    // password would count as changed a day ago and the entry would not be Old.
    edited_lately.history.push_back({Secret(STRONG + "n"), NOW - DAY});
    // The table picks these by index and not in sequence, so a new element belongs at the end.
    const Secret details[] = {encode_details(insecure),        encode_details(old_one),
                              encode_details(replaced_lately), encode_details(with_code),
                              encode_details(from_the_future), encode_details(safe_address),
                              encode_details(expired),         encode_details(expires_later),
                              encode_details(edited_lately)};
    // The letter added to STRONG keeps those passwords distinct; without it they would be reported
    // as Reused. b-clean, e-replaced-lately, j-future, k-no-password and m-expires-later must come
    // out with no finding, the empty password included.
    const Database table{
        {"a-exposed", "password1"},
        {"b-clean", STRONG, details[5]},
        {"c-insecure", STRONG + "c", details[0]},
        {"d-old", STRONG + "d", details[1]},
        {"e-replaced-lately", STRONG + "e", details[2]},
        {"f-reused", "Correct-Horse-Battery-7"},
        {"g-reused", "Correct-Horse-Battery-7"},
        {"h-weak", "sunshine"},
        {"i-code", STRONG + "i", details[3]},
        {"j-future", STRONG + "j", details[4]},
        {"k-no-password", ""},
        {"l-expired", STRONG + "l", details[6]},
        {"m-expires-later", STRONG + "m", details[7]},
        {"n-edited-lately", STRONG + "n", details[8]},
    };
    std::string file = PWNED_FILE;
    // Serves the file from memory. The lambda holds a reference, so the string must outlive the
    // reader. substr cuts a length that runs past the end but throws for an offset beyond it,
    // hence the test that answers such a read with nothing.
    RangeReader pwned{file.size(), [&file](std::uint64_t offset, std::size_t length, std::string& out) {
                          out = offset < file.size() ? file.substr(offset, length) : "";
                          return true;
                      }};
    const HealthReport report = check_health(table, {.now = NOW, .older_than = 365 * DAY, .pwned = &pwned});
    // Counts the whole table, not just the nine entries with findings.
    EXPECT_EQ(report.entries, 14u);
    EXPECT_FALSE(report.pwned_problem.has_value());
    // An entry ranks by its most urgent finding, and those of equal rank keep the table's order: f
    // before g, d before n.
    EXPECT_THAT(kinds_of(report),
                ElementsAre(Kinds{"a-exposed", {Finding::Exposed, Finding::Weak}},
                            Kinds{"f-reused", {Finding::Reused}}, Kinds{"g-reused", {Finding::Reused}},
                            Kinds{"h-weak", {Finding::Weak}}, Kinds{"l-expired", {Finding::Expired}},
                            Kinds{"c-insecure", {Finding::Insecure}}, Kinds{"d-old", {Finding::Old}},
                            Kinds{"n-edited-lately", {Finding::Old}}, Kinds{"i-code", {Finding::CodeBesidePassword}}));
    // The number after the colon on the matching line of PWNED_FILE.
    EXPECT_EQ(report.findings[0].findings[0].count, 2418984u);
    // Names the entries that share the password, without the entry itself.
    EXPECT_THAT(report.findings[1].findings[0].others, ElementsAre("g-reused"));
    // For Expired, the time carried is the moment of expiry.
    EXPECT_EQ(report.findings[4].findings[0].changed, NOW - 1);
    EXPECT_EQ(report.findings[5].findings[0].url, "HTTP://shop.example/login");
    EXPECT_EQ(report.findings[6].findings[0].changed, NOW - 400 * DAY);
    // The age runs from the creation 900 days ago, not from the version dated yesterday.
    EXPECT_EQ(report.findings[7].findings[0].changed, NOW - 900 * DAY);
}

TEST(Health, TheEntrysOwnNamesGiveAPasswordNoStrength) {
    // Each password is strong enough on its own, and guessable from one
    // name of the entry it is on: the site's name within its host, the
    // local part of a mail address as user name, the key.
    struct Case {
        std::string key;
        std::string password;
        std::string username;
        std::string url;
    };
    const Case cases[] = {
        {"shop", "Plumbarsk#1987x", "", "https://www.plumbarsk.example/login"},
        {"mail", "Kvortenbrak#1987", "kvortenbrak@example.com", ""},
        {"kvortenbrak", "Kvortenbrak#1987", "", ""},
    };
    // Neither an age limit nor a password file is given, so that Weak is the finding at stake.
    const HealthRules rules{.now = NOW};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EntryDetails details;
        details.username = c.username;
        details.url = c.url;
        const Secret encoded = encode_details(details);
        // The control: the same password under a key unrelated to it and without details. Were it
        // weak by itself, the second check would prove nothing about names.
        const Database alone{{"q", c.password}};
        const Database on_its_entry{{c.key, c.password, encoded}};
        EXPECT_THAT(kinds_of(check_health(alone, rules)), IsEmpty());
        EXPECT_THAT(kinds_of(check_health(on_its_entry, rules)), ElementsAre(Kinds{c.key, {Finding::Weak}}));
    }
}

TEST(Health, AFileThatCannotBeSearchedMakesNoExposedFinding) {
    // No line has the form of a hash and a count, and the long second one makes the file about 40
    // kB.
    std::string file = "ZZZZ not sorted\n" + std::string(40000, 'x') + "\n";
    RangeReader pwned{file.size(), [&file](std::uint64_t offset, std::size_t length, std::string& out) {
                          out = offset < file.size() ? file.substr(offset, length) : "";
                          // Reads succeed throughout, so the problem reported comes from the
                          // content and not from a failed read.
                          return true;
                      }};
    const Database table{{"a", "password1"}};
    const HealthReport report = check_health(table, {.now = NOW, .pwned = &pwned});
    EXPECT_EQ(report.pwned_problem, PwnedLookup::Outcome::NotThatFormat);
    // The same password is Exposed where the file can be searched. Here that finding is missing,
    // while the estimate of strength still runs.
    EXPECT_THAT(kinds_of(report), ElementsAre(Kinds{"a", {Finding::Weak}}));
}

TEST(Json, StringsAreValidJsonWhateverBytesTheyHold) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"bank", "\"bank\""},
        {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
        {"two\nlines\ttab", "\"two\\nlines\\ttab\""},
        {"\x1b]0;title\x07", "\"\\u001b]0;title\\u0007\""},
        {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x94\x91", "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x94\x91\""},
        // A legacy vault's byte outside UTF-8, a surrogate's encoding, an
        // overlong slash, a sequence cut short.
        {"caf\xe9", "\"caf\\ufffd\""},
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"\xe6\x97", "\"\\ufffd\\ufffd\""},
        {"a\xe2\x80\xa8" "b", "\"a\\u2028b\""},
    };
    for (const Case& c : cases) {
        // Fresh for each case, as the function appends to what is there; it also writes the
        // surrounding quotes.
        std::string out;
        append_json_string(out, c.text);
        EXPECT_EQ(out, c.json) << c.text;
    }
}
