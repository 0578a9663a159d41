// A save's merge with another run's save of the same vault, where both
// changed one entry: field by field, this run's value standing where both
// changed a field; and the deletions of both sides joined.

#include "vault/entry_merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "printers.h"
#include "vault/database.h"
#include "vault/copy_merge.h"
#include "vault/entry_details.h"
#include "vault/field_times.h"
#include "vault/otp.h"
#include "vault/run_merge.h"

using namespace vardeko;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct Side {
    std::string password;
    EntryDetails details;
};

// "p" + std::to_string(n) trips a false -Wrestrict of the Windows cross
// compiler at -O3.
std::string numbered(std::string name, std::int64_t number) {
    name += std::to_string(number);
    return name;
}

EntryDetails with(std::string_view name, std::string_view value, EntryDetails details = {}) {
    set_field(details, name, value);
    return details;
}

EntryDetails timed(std::int64_t created, std::int64_t modified, EntryDetails details = {}) {
    details.created = created;
    details.modified = modified;
    return details;
}

EntryDetails history(std::initializer_list<std::int64_t> times, EntryDetails details = {}) {
    for (const std::int64_t when : times) {
        details.history.push_back({Secret(numbered("p", when)), when});
    }
    return details;
}

}  // namespace

TEST(EntryMerge, FieldByFieldThisRunWinningWhereBothChangedOne) {
    const EntryDetails joe = with("username", "joe", with("PIN", "1"));
    struct Case {
        const char* name;
        std::optional<Side> base;
        Side mine;
        Side theirs;
        bool keep_lost_passwords;
        Side merged;
        bool both_changed;
    };
    const Case cases[] = {
        {"different fields", Side{"p", joe}, {"p", with("notes", "a\nb", joe)},
         {"p", with("otp", "JBSWY3DP", with("username", "jo", joe))}, true,
         {"p", with("notes", "a\nb", with("otp", "JBSWY3DP", with("username", "jo", joe)))}, false},
        {"the password here, a field there", Side{"p", joe}, {"mine", joe}, {"p", with("group", "G/H", joe)}, true,
         {"mine", with("group", "G/H", joe)}, false},
        {"one field both ways", Side{"p", joe}, {"p", with("username", "mine", joe)},
         {"p", with("username", "theirs", joe)}, true, {"p", with("username", "mine", joe)}, true},
        {"one field both the same way", Side{"p", joe}, {"p", with("url", "u", joe)},
         {"p", with("url", "u", with("username", "jo", joe))}, true,
         {"p", with("url", "u", with("username", "jo", joe))}, false},
        {"the password both ways, the other kept", Side{"p", timed(5, 5)}, {"mine", timed(5, 50)},
         {"theirs", timed(5, 40)}, true, {"mine", history({}, timed(5, 50))}, true},
        {"the password both ways, nowhere to keep the other", Side{"p", {}}, {"mine", {}}, {"theirs", {}}, false,
         {"mine", {}}, true},
        {"custom fields added, changed and removed on either side", Side{"p", joe},
         {"p", with("branch", "north", joe)}, {"p", with("PIN", "", with("seat", "4A", joe))}, true,
         {"p", with("PIN", "", with("seat", "4A", with("branch", "north", joe)))}, false},
        {"a custom field both ways", Side{"p", joe}, {"p", with("pin", "2", joe)}, {"p", with("PIN", "3", joe)}, true,
         {"p", with("pin", "2", joe)}, true},
        {"the earliest creation and the latest change, an unknown time left out", Side{"p", timed(0, 0)},
         {"p", timed(0, 300, with("url", "u"))}, {"p", timed(200, 250, with("notes", "n"))}, true,
         {"p", timed(200, 300, with("url", "u", with("notes", "n")))}, false},
        {"histories joined by time, the oldest past ten dropped", Side{"p", history({1})},
         {"p2", history({1, 3, 5, 7, 9, 11}, with("url", "u"))}, {"p", history({1, 2, 4, 6, 8, 10})}, true,
         {"p2", history({2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, with("url", "u"))}, false},
        {"new on both sides", std::nullopt, {"mine", with("url", "u")}, {"theirs", with("url", "u")}, true,
         {"mine", history({}, with("url", "u"))}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Changes changes;
        changes.emplace("k", c.base ? std::optional<Before>(Before{Secret(c.base->password),
                                                                  encode_details(c.base->details)})
                                    : std::nullopt);
        Database mine = {{"k", c.mine.password, encode_details(c.mine.details)}};
        const Database theirs = {{"k", c.theirs.password, encode_details(c.theirs.details)}};
        const MergeResult result = merge_runs(mine, theirs, changes, c.keep_lost_passwords);
        EXPECT_THAT(result.taken, IsEmpty());
        EXPECT_EQ(result.both_changed, c.both_changed ? std::vector<std::string>{"k"} : std::vector<std::string>{});
        const std::optional<Database::Entry> merged = mine.find_entry("k");
        ASSERT_TRUE(merged.has_value());
        EXPECT_EQ(merged->password, c.merged.password);
        // The other side's entry, where a field was changed both ways, goes
        // in whole, as replaced at the merged change.
        EntryDetails expected = c.merged.details;
        if (c.both_changed && c.keep_lost_passwords) {
            EntryFields theirs_then = c.theirs.details;
            expected.history.push_back({Secret(c.theirs.password), expected.modified, theirs_then});
        }
        EXPECT_EQ(decode_details(merged->details), expected);
    }
}

// Tags, the expiry and attachments merge as the other fields do: one
// side's change is taken, attachments by name, and one changed both ways
// keeps this run's and is named.
TEST(EntryMerge, TagsExpiryAndAttachmentsMergeByTheBase) {
    EntryDetails base;
    base.tags = {Secret("mail")};
    base.attachments = {{"a.txt", Secret("a")}, {"b.txt", Secret("b")}};
    EntryDetails mine = base;
    mine.tags = {Secret("mail"), Secret("work")};
    mine.attachments = {{"a.txt", Secret("a2")}, {"b.txt", Secret("b")}, {"mine.txt", Secret("m")}};
    EntryDetails theirs = base;
    theirs.expires = 1900000000;
    theirs.attachments = {{"a.txt", Secret("a3")}, {"theirs.txt", Secret("t")}};
    const MergedEntry merged = merge_entry(EntryState{"p", encode_details(base)}, {"p", encode_details(mine)},
                                           {"p", encode_details(theirs)}, true);
    EXPECT_EQ(merged.conflicts, std::vector<std::string>{"attachment a.txt"});
    const EntryDetails result = decode_details(merged.details).value();
    EXPECT_EQ(result.tags, mine.tags);
    EXPECT_EQ(result.expires, 1900000000);
    EXPECT_EQ(result.attachments,
              (Attachments{{"a.txt", Secret("a2")}, {"mine.txt", Secret("m")}, {"theirs.txt", Secret("t")}}));
}

// The merged entry keeps when each field last changed, the later of the
// two sides' where both recorded one: a copy merged later without a base
// still knows which side's change of each field is the later.
TEST(EntryMerge, EachFieldsChangeTimeIsKeptTheLaterOfBoth) {
    const auto field = [](std::string_view name) { return static_cast<TimedField>(standard_field(name)->tag); };
    EntryDetails base;
    base.url = "https://bank.example";
    EntryDetails mine = base;
    mine.url = "https://new.example";
    mine.field_times = {{field("url"), "", 300}, {TimedField::Custom, "PIN", 100}};
    EntryDetails theirs = base;
    theirs.notes = "call first";
    theirs.field_times = {{field("notes"), "", 200}, {TimedField::Custom, "pin", 250}};
    const MergedEntry merged = merge_entry(EntryState{"p0", encode_details(base)}, {"p1", encode_details(mine)},
                                           {"p0", encode_details(theirs)}, true);
    const EntryDetails result = decode_details(merged.details).value();
    EXPECT_EQ(changed_time(result, field("url")), 300);
    EXPECT_EQ(changed_time(result, field("notes")), 200);
    EXPECT_EQ(changed_time(result, TimedField::Custom, "PIN"), 250);
    EXPECT_EQ(result.field_times.size(), 3u);
}

// The keys deleted on both sides, the later time where both deleted one;
// a key the merged table holds is deleted on neither.
// A counter-based code used on both sides: whichever side's field a merge
// keeps, it keeps the counter furthest on, so no code is made twice.
TEST(EntryMerge, AnHotpCounterNeverGoesBack) {
    const auto hotp = [](int counter) {
        return "otpauth://hotp/bank?secret=JBSWY3DPEHPK3PXP&counter=" + std::to_string(counter);
    };
    const auto counter_of = [](std::string_view details) {
        return parse_otp(decode_details(details).value().otp).settings.value().counter;
    };
    const auto entry = [&hotp](int counter, std::int64_t modified) {
        EntryDetails details = with("otp", hotp(counter));
        details.modified = modified;
        return encode_details(details);
    };
    // Three ways: both used it from the base's counter on; this run's field
    // stands, at the other's counter.
    const Secret base = entry(1, 100);
    const Secret mine = entry(2, 200);
    const Secret theirs = entry(4, 300);
    EXPECT_EQ(counter_of(merge_entry(EntryState{"p", base}, {"p", mine}, {"p", theirs}, true).details), 4u);
    EXPECT_EQ(counter_of(merge_entry(EntryState{"p", base}, {"p", theirs}, {"p", mine}, true).details), 4u);
    // Another copy: the later entry wins, at the further counter.
    Database here;
    here.set("bank", "p", entry(5, 100));
    Database there;
    there.set("bank", "p", entry(3, 200));
    const CopyMerge plan = plan_copy_merge(here, there, {true, 400});
    ASSERT_EQ(plan.changed.size(), 1u);
    EXPECT_EQ(counter_of(plan.changed[0].details), 5u);
    // Another secret is another code: nothing is taken from it.
    EXPECT_EQ(counted_furthest(hotp(1), "otpauth://hotp/x?secret=GEZDGNBVGY3TQOJQ&counter=9"), Secret(hotp(1)));
}

TEST(EntryMerge, DeletionsAreJoinedTheLaterWinning) {
    Database mine = {{"mine new", "1"}, {"kept", "k"}};
    mine.set_deletions({{"both", 300}, {"both later there", 100}, {"here", 10}, {"new there", 20}});
    Changes changes;
    changes.emplace("mine new", std::nullopt);
    Database theirs = {{"kept", "k"}, {"new there", "n"}};
    theirs.set_deletions({{"both", 200}, {"both later there", 400}, {"mine new", 30}, {"there", 50}});
    const MergeResult result = merge_runs(mine, theirs, changes, true);
    EXPECT_THAT(result.taken, ElementsAre(TakenKey{"new there", Took::New}));
    EXPECT_EQ(mine, (Database{{"kept", "k"}, {"mine new", "1"}, {"new there", "n"}}));
    EXPECT_EQ(mine.deletions(), (Deletions{{"both", 300}, {"both later there", 400}, {"here", 10}, {"there", 50}}));
}
