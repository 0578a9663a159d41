// Merging another copy of the vault without a common base: each entry's
// times decide, and deletions count only where the entry was not changed
// after them.

#include "vault/copy_merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "printers.h"
#include "vault/database.h"
#include "vault/entry_details.h"
#include "vault/field_times.h"

using namespace vardeko;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

const std::int64_t NOW = 5000;

std::string numbered(std::string name, std::int64_t number) {
    name += std::to_string(number);
    return name;
}

struct Side {
    std::string password;
    // 0: no time kept (the legacy format, or an entry from before times).
    std::int64_t modified = 0;
    // Earlier passwords, each replaced at the time paired with it.
    std::vector<std::pair<std::string, std::int64_t>> earlier = {};
    std::string username = "";
};

Secret details_of(const Side& side) {
    EntryDetails details;
    details.modified = side.modified;
    details.created = side.modified;
    if (!side.username.empty()) {
        set_field(details, "username", side.username);
    }
    for (const auto& [password, when] : side.earlier) {
        details.history.push_back({Secret(password), when});
    }
    return encode_details(details);
}

// One entry "bank" (none when `side` is), and the deletions.
Database table(const std::optional<Side>& side, const Deletions& deletions = {}) {
    Database database;
    if (side) {
        database.set("bank", side->password, details_of(*side));
    }
    database.set_deletions(deletions);
    return database;
}

std::vector<std::string> keys(const std::vector<CopiedEntry>& entries) {
    std::vector<std::string> listed;
    for (const CopiedEntry& entry : entries) {
        listed.push_back(entry.key);
    }
    return listed;
}

std::vector<std::pair<std::string, std::int64_t>> history_of(const CopiedEntry& entry) {
    std::vector<std::pair<std::string, std::int64_t>> earlier;
    const EntryDetails details = decode_details(entry.details).value();
    for (const EarlierVersion& password : details.history) {
        earlier.emplace_back(std::string(password.password), password.replaced_at);
    }
    return earlier;
}

enum class Outcome { New, Changed, Deleted, Kept, StaysDeleted };

}  // namespace

TEST(CopyMerge, EachEntryByItsTimesAndDeletions) {
    using History = std::vector<std::pair<std::string, std::int64_t>>;
    struct Case {
        const char* name;
        std::optional<Side> mine;
        Deletions mine_deleted;
        std::optional<Side> theirs;
        Deletions theirs_deleted;
        Outcome outcome;
        // The entry the merge files, when it files one.
        std::string password = "";
        History history = {};
    };
    const Case cases[] = {
        {"equal entries", Side{"p1", 100}, {}, Side{"p1", 100}, {}, Outcome::Kept},
        {"theirs later: it wins, this password in its history", Side{"p1", 100}, {}, Side{"p2", 200}, {},
         Outcome::Changed, "p2", {{"p1", 200}}},
        {"this one later: it stands, theirs in its history", Side{"p1", 200}, {}, Side{"p2", 100}, {},
         Outcome::Changed, "p1", {{"p2", 200}}},
        {"this one later and holding their password already", Side{"p1", 200, {{"p2", 150}}}, {}, Side{"p2", 100}, {},
         Outcome::Kept},
        {"later with the same password: the later's fields, this side's whole in the history",
         Side{"p1", 100, {}, "joe"}, {}, Side{"p1", 200, {}, "ann"}, {}, Outcome::Changed, "p1", {{"p1", 200}}},
        {"histories joined by time, each password once", Side{"p1", 100, {{"a", 10}, {"b", 30}}}, {},
         Side{"p2", 200, {{"c", 20}, {"b", 40}}}, {}, Outcome::Changed, "p2",
         {{"a", 10}, {"c", 20}, {"b", 40}, {"p1", 200}}},
        {"no time here: older than theirs", Side{"p1"}, {}, Side{"p2", 1}, {}, Outcome::Changed, "p2", {{"p1", 1}}},
        {"no time there: older than this one", Side{"p1", 1}, {}, Side{"p2"}, {}, Outcome::Changed, "p1", {{"p2", 1}}},
        {"no time either side: this one stands, theirs replaced now", Side{"p1"}, {}, Side{"p2"}, {},
         Outcome::Changed, "p1", {{"p2", NOW}}},
        {"only theirs: new", std::nullopt, {}, Side{"p2", 200}, {}, Outcome::New, "p2"},
        {"only theirs, deleted here before it changed there: new", std::nullopt, {{"bank", 150}}, Side{"p2", 200},
         {}, Outcome::New, "p2"},
        {"only theirs, deleted here after it changed there: stays deleted", std::nullopt, {{"bank", 250}},
         Side{"p2", 200}, {}, Outcome::StaysDeleted},
        {"only theirs, deleted here in the second it changed there", std::nullopt, {{"bank", 200}}, Side{"p2", 200},
         {}, Outcome::StaysDeleted},
        {"only theirs without a time, deleted here", std::nullopt, {{"bank", 1}}, Side{"p2"}, {}, Outcome::StaysDeleted},
        {"only here: kept", Side{"p1", 100}, {}, std::nullopt, {}, Outcome::Kept},
        {"only here, deleted there after it changed here: deleted", Side{"p1", 100}, {}, std::nullopt,
         {{"bank", 150}}, Outcome::Deleted},
        {"only here, deleted there before it changed here: kept", Side{"p1", 200}, {}, std::nullopt,
         {{"bank", 150}}, Outcome::Kept},
        {"only here without a time, deleted there", Side{"p1"}, {}, std::nullopt, {{"bank", 1}}, Outcome::Deleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CopyMerge plan =
            plan_copy_merge(table(c.mine, c.mine_deleted), table(c.theirs, c.theirs_deleted), {true, NOW});
        const std::vector<std::string> bank = {"bank"};
        EXPECT_EQ(keys(plan.added), c.outcome == Outcome::New ? bank : std::vector<std::string>());
        EXPECT_EQ(keys(plan.changed), c.outcome == Outcome::Changed ? bank : std::vector<std::string>());
        EXPECT_EQ(plan.deleted.size(), c.outcome == Outcome::Deleted ? 1U : 0U);
        EXPECT_EQ(plan.kept, c.outcome == Outcome::Kept ? bank : std::vector<std::string>());
        EXPECT_EQ(plan.stay_deleted, c.outcome == Outcome::StaysDeleted ? bank : std::vector<std::string>());
        EXPECT_EQ(plan.takes_entries(), c.outcome != Outcome::Kept && c.outcome != Outcome::StaysDeleted);
        const std::vector<CopiedEntry>& filed = c.outcome == Outcome::New ? plan.added : plan.changed;
        if (!filed.empty()) {
            EXPECT_EQ(std::string_view(filed[0].password), c.password);
            EXPECT_EQ(history_of(filed[0]), c.history);
        }
        if (c.outcome == Outcome::New) {
            EXPECT_EQ(filed[0].details, details_of(*c.theirs)) << "taken as the other copy holds it";
        }
    }
}

// This vault's earlier passwords (and its password that lost) all stay;
// the other copy's fill the room left, their latest first, so that a copy
// never pushes this vault's own history out.
TEST(CopyMerge, AJoinedHistoryKeepsThisVaultsOwnAndTheLatestOfTheOthersInTheRoomLeft) {
    std::vector<std::pair<std::string, std::int64_t>> mine;
    std::vector<std::pair<std::string, std::int64_t>> theirs;
    std::vector<std::pair<std::string, std::int64_t>> latest;
    for (std::int64_t when = 1; when <= 8; ++when) {
        // Appended, not summed: the Windows cross compiler takes the sum
        // for an overlapping copy at -O3.
        std::string number = std::to_string(when);
        mine.emplace_back(std::string("m").append(number), when * 2);
        theirs.emplace_back(std::string("t").append(number), when * 2 + 1);
    }
    const CopyMerge plan = plan_copy_merge(table(Side{"p1", 100, mine}), table(Side{"p2", 200, theirs}), {true, NOW});
    ASSERT_EQ(plan.changed.size(), 1U);
    auto expected = mine;
    expected.emplace_back("t8", 17);
    expected.emplace_back("p1", 200);
    EXPECT_EQ(history_of(plan.changed[0]), expected);
}

// A copy's times past now (and the allowance for clocks) count as now: its
// history dated 2100 pushes nothing out, its entry wins this merge only as
// one changed now, and its deletion dated so wins no later merge. Each
// such key is named.
TEST(CopyMerge, TimesLaterThanNowCountAsNowAndAreNamed) {
    const std::int64_t far = 4102444800;  // 2100-01-01
    std::vector<std::pair<std::string, std::int64_t>> ten;
    for (std::int64_t when = 1; when <= 10; ++when) {
        ten.emplace_back(numbered("m", when), when);
    }
    std::vector<std::pair<std::string, std::int64_t>> future;
    for (std::int64_t when = 1; when <= 10; ++when) {
        future.emplace_back(numbered("f", when), far + when);
    }
    Database mine = table(Side{"p1", 4000, ten});
    mine.set("soon", "s", details_of(Side{"s", 4000}));
    Database theirs = table(Side{"p2", far, future});
    theirs.set("new", "n", details_of(Side{"n", far}));
    // Within the allowance: believed.
    theirs.set("soon", "s2", details_of(Side{"s2", NOW + CLOCK_ALLOWANCE}));
    theirs.set_deletions({{"gone", far}});
    mine.set_deletions({});
    mine.set("gone", "g", details_of(Side{"g", 4500}));
    theirs.erase("gone");
    // Let in by a merge before times were doubted: it stands as changed
    // now, and is filed so, so that it wins no later merge.
    mine.set("late", "l", details_of(Side{"l", far}));
    theirs.set("late", "l2", details_of(Side{"l2", 4900}));
    CopyMerge plan = plan_copy_merge(mine, theirs, {true, NOW});
    EXPECT_THAT(plan.times_not_believed, ElementsAre("bank", "gone", "late", "new"));
    ASSERT_EQ(plan.changed.size(), 3U);
    EXPECT_EQ(plan.changed[1].key, "late");
    EXPECT_EQ(plan.changed[1].password, "l");
    EXPECT_EQ(decode_details(plan.changed[1].details).value().modified, NOW);
    plan.changed.erase(plan.changed.begin() + 1);
    EXPECT_EQ(plan.changed[0].key, "bank");
    EXPECT_EQ(plan.changed[0].password, "p2");
    const EntryDetails bank = decode_details(plan.changed[0].details).value();
    EXPECT_EQ(bank.modified, NOW);
    EXPECT_EQ(bank.history.size(), HISTORY_KEPT);
    // Every one of this vault's ten stays, the one pushed out by its own
    // password that lost.
    EXPECT_EQ(bank.history.front(), (EarlierVersion{Secret("m2"), 2}));
    EXPECT_EQ(bank.history.back().password, "p1");
    EXPECT_EQ(bank.history.back().replaced_at, NOW);
    EXPECT_EQ(plan.changed[1].key, "soon");
    ASSERT_EQ(plan.added.size(), 1U);
    EXPECT_EQ(decode_details(plan.added[0].details).value().modified, NOW);
    ASSERT_EQ(plan.deleted.size(), 1U);
    EXPECT_EQ(plan.deleted[0], std::make_pair(std::string("gone"), NOW));
}

TEST(CopyMerge, JoinsOnlyTheDeletionsOfKeysLeftWithoutAnEntry) {
    Database mine;
    mine.set("kept", "k", details_of(Side{"k", 300}));
    mine.set("gone", "g", details_of(Side{"g", 100}));
    mine.set_deletions({{"known", 500}, {"older", 100}});
    Database theirs;
    theirs.set_deletions({{"kept", 200}, {"gone", 200}, {"known", 400}, {"older", 300}, {"unknown", 50}});
    const CopyMerge plan = plan_copy_merge(mine, theirs, {true, NOW});
    EXPECT_THAT(plan.deleted, ElementsAre(std::make_pair(std::string("gone"), std::int64_t{200})));
    EXPECT_THAT(plan.kept, ElementsAre("kept"));
    EXPECT_EQ(plan.deletions, (Deletions{{"gone", 200}, {"older", 300}, {"unknown", 50}}));
}

TEST(CopyMerge, IntoALegacyVaultKeysAndPasswordsAlone) {
    Database mine;
    mine.set("bank", "p1");
    mine.set("mail", "m");
    mine.set("site", "same");
    Database theirs;
    theirs.set("bank", "p2", details_of(Side{"p2", 200, {{"old", 100}}, "joe"}));
    theirs.set("mail", "other", details_of(Side{"other", 0, {}, "ann"}));
    theirs.set("shop", "s", details_of(Side{"s", 100, {}, "sue"}));
    theirs.set("site", "same", details_of(Side{"same", 100, {}, "sam"}));
    theirs.set("a,b", "x");
    theirs.set("web", "w:1");
    theirs.set_deletions({{"forum", 100}});
    const CopyMerge plan = plan_copy_merge(mine, theirs, {false, NOW});
    ASSERT_THAT(keys(plan.changed), ElementsAre("bank"));
    EXPECT_EQ(plan.changed[0].password, "p2");
    EXPECT_THAT(plan.changed[0].details, IsEmpty());
    ASSERT_THAT(keys(plan.added), ElementsAre("shop"));
    EXPECT_THAT(plan.added[0].details, IsEmpty());
    // Neither mail has a time: this one stands, and its password with it.
    // The later site holds the same password: only its field is lost.
    EXPECT_THAT(plan.kept, ElementsAre("mail", "site"));
    // Three user names, and the later bank's earlier password.
    EXPECT_EQ(plan.left_out, (DetailsLeftOut{3, 0, 0, 0, 1}));
    EXPECT_THAT(plan.not_storable, ElementsAreArray({"a,b", "web"}));
    EXPECT_THAT(plan.deletions, IsEmpty());
}

// Into a legacy vault an entry's tags, expiry, attachments and earlier
// versions are lost as its fields are, and counted apart for the user.
TEST(CopyMerge, IntoALegacyVaultCountsEachKindOfWhatItCannotKeep) {
    EntryDetails bank;
    bank.username = "joe";
    bank.modified = 200;
    bank.tags = {"money", "work"};
    bank.expires = 1893456000;
    bank.attachments = {{"id_ed25519", "KEY"}};
    bank.history = {{"p0", 100}, {"p1", 150, bank}};
    Database theirs;
    theirs.set("bank", "p2", encode_details(bank));
    EntryDetails shop;
    shop.attachments = {{"receipt.pdf", "%PDF"}, {"terms.txt", ""}};
    theirs.set("shop", "s", encode_details(shop));
    const CopyMerge plan = plan_copy_merge(Database{{"bank", "p1"}}, theirs, {false, NOW});
    EXPECT_EQ(plan.left_out, (DetailsLeftOut{1, 2, 1, 3, 2}));
    EXPECT_EQ(described(plan.left_out), "1 field, 2 tags, 1 expiry date, 3 attachments and 2 earlier versions");
    EXPECT_EQ(described(DetailsLeftOut{0, 0, 0, 1, 0}), "1 attachment");
    EXPECT_EQ(described(DetailsLeftOut{2, 0, 0, 0, 1}), "2 fields and 1 earlier version");
}

TEST(CopyMerge, ALegacyCopyMergesByKeysAndPasswords) {
    Database mine;
    mine.set("bank", "p1", details_of(Side{"p1", 100}));
    mine.set("mail", "m", details_of(Side{"m", 100}));
    const Database theirs = {{"bank", "p2"}, {"mail", "m"}, {"shop", "s"}};
    const CopyMerge plan = plan_copy_merge(mine, theirs, {true, NOW});
    EXPECT_THAT(keys(plan.added), ElementsAre("shop"));
    // This bank is the later: the copy's password goes into its history.
    ASSERT_THAT(keys(plan.changed), ElementsAre("bank"));
    EXPECT_EQ(plan.changed[0].password, "p1");
    EXPECT_EQ(history_of(plan.changed[0]), (std::vector<std::pair<std::string, std::int64_t>>{{"p2", 100}}));
    // The same password, no time there: nothing to take.
    EXPECT_THAT(plan.kept, ElementsAre("mail"));
}

namespace {

// One field of "bank" changed on one machine, at a time, as a command
// files it: the entry as it stood goes into the history and the field's
// time is recorded.
struct Edit {
    // "password", a standard field, a field of the user's own, "tags",
    // "expires", "attach NAME" (bytes: the value), "detach NAME".
    std::string field;
    std::string value;
    std::int64_t at;
    // False for a change an older vardeko made, which recorded no field's
    // time.
    bool recorded = true;
};

// The entry both machines started from: made long ago, never changed.
struct Bank {
    Secret password{"p0"};
    EntryDetails details;

    Bank() {
        details.created = details.modified = 100;
        details.url = "https://bank.example";
        details.username = "joe";
        details.attachments = {{"codes.txt", "1 2 3"}};
    }

    Bank& edit(const Edit& change) {
        const Secret password_before = password;
        const EntryDetails before = details;
        if (change.field == "password") {
            password = change.value;
        } else if (change.field == "tags") {
            details.tags = {Secret(change.value)};
        } else if (change.field == "expires") {
            details.expires = std::stoll(change.value);
        } else if (change.field.starts_with("attach ")) {
            details.attachments.push_back({change.field.substr(7), Secret(change.value)});
        } else if (change.field.starts_with("detach ")) {
            const std::string name = change.field.substr(7);
            std::erase_if(details.attachments, [&name](const Attachment& held) { return held.name == name; });
        } else {
            set_field(details, change.field, change.value);
        }
        add_to_history(details, password_before, before, change.at);
        if (change.recorded) {
            note_changed_fields(details, password_before, before, password, change.at);
        }
        details.modified = change.at;
        return *this;
    }

    Database table() const {
        Database database;
        database.set("bank", password, encode_details(details));
        return database;
    }
};

Bank edited(const std::vector<Edit>& edits) {
    Bank bank;
    for (const Edit& change : edits) {
        bank.edit(change);
    }
    return bank;
}

}  // namespace

// Without a common base, each field as the copy that changed it later holds
// it: A's address and B's password two seconds later both survive. Where
// both changed one field, the earlier change is not lost: its side goes
// into the history whole.
TEST(CopyMerge, EachFieldAsTheSideThatChangedItLaterHoldsIt) {
    struct Case {
        const char* name;
        std::vector<Edit> mine;
        std::vector<Edit> theirs;
        std::string password;
        std::string url;
        std::string username;
        std::vector<std::string> attachments;
        std::string choices;
        // The passwords of the earlier versions (in any order: a version
        // both sides replaced at once has the later time).
        std::vector<std::string> history;
    };
    const Case cases[] = {
        {"the issue's example: a URL here, the password there later",
         {{"url", "https://new.example", 1000}}, {{"password", "p2", 1002}},
         "p2", "https://new.example", "joe", {"codes.txt"}, "bank: password from the copy, url kept", {"p0"}},
        {"the same the other way round",
         {{"password", "p2", 1002}}, {{"url", "https://new.example", 1000}},
         "p2", "https://new.example", "joe", {"codes.txt"}, "bank: url from the copy, password kept", {"p0"}},
        {"both changed the password: the later wins, this side whole in the history",
         {{"password", "p1", 1000}}, {{"password", "p2", 1002}},
         "p2", "https://bank.example", "joe", {"codes.txt"}, "bank: password from the copy (this vault's in the history)",
         {"p0", "p1"}},
        {"both changed the password, this side later: the copy's in the history",
         {{"password", "p1", 1003}}, {{"password", "p2", 1002}},
         "p1", "https://bank.example", "joe", {"codes.txt"}, "bank: password kept (the copy's in the history)",
         {"p0", "p2"}},
        {"a field changed twice there, once here in between: the copy's last",
         {{"username", "ann", 1001}}, {{"username", "sue", 1000}, {"username", "bob", 1002}},
         "p0", "https://bank.example", "bob", {"codes.txt"}, "bank: username from the copy (this vault's in the history)",
         {"p0", "p0", "p0"}},
        {"an attachment added there, the password changed here",
         {{"password", "p1", 1001}}, {{"attach key.pem", "KEY", 1000}},
         "p1", "https://bank.example", "joe", {"codes.txt", "key.pem"},
         "bank: attachment key.pem from the copy, password kept", {"p0"}},
        {"an attachment removed there after the URL changed here",
         {{"url", "https://new.example", 1000}}, {{"detach codes.txt", "", 1001}},
         "p0", "https://new.example", "joe", {}, "bank: attachment codes.txt removed, as in the copy, url kept", {"p0"}},
        {"an attachment removed here after the URL changed there",
         {{"detach codes.txt", "", 1001}}, {{"url", "https://new.example", 1000}},
         "p0", "https://new.example", "joe", {}, "bank: url from the copy, attachment codes.txt kept removed", {"p0"}},
        {"a field of the user's own added here, tags there",
         {{"PIN", "1234", 1000}}, {{"tags", "money", 1001}},
         "p0", "https://bank.example", "joe", {"codes.txt"}, "bank: tags from the copy, PIN kept", {"p0"}},
        {"a URL changed here before times were recorded, then the password: the URL keeps its time",
         {{"url", "https://mine.example", 500, false}, {"password", "p1", 600}},
         {{"url", "https://theirs.example", 300, false}},
         "p1", "https://mine.example", "joe", {"codes.txt"}, "bank: password kept, url kept (the copy's in the history)",
         {"p0", "p0", "p0"}},
        {"both changed at the same second: this side stands",
         {{"password", "p1", 1000}}, {{"password", "p2", 1000}},
         "p1", "https://bank.example", "joe", {"codes.txt"}, "bank: password kept (the copy's in the history)",
         {"p0", "p2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CopyMerge plan = plan_copy_merge(edited(c.mine).table(), edited(c.theirs).table(), {true, NOW});
        EXPECT_THAT(plan.field_choices, ElementsAre(c.choices));
        const bool changes = c.choices.find("from the copy") != std::string::npos ||
                             c.choices.find("as in the copy") != std::string::npos ||
                             c.history.size() > edited(c.mine).details.history.size();
        ASSERT_EQ(plan.changed.size(), changes ? 1U : 0U);
        const Bank mine = edited(c.mine);
        const std::string password = changes ? std::string(plan.changed[0].password) : std::string(mine.password);
        const EntryDetails merged =
            changes ? decode_details(plan.changed[0].details).value() : mine.details;
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(std::string(merged.url), c.url);
        EXPECT_EQ(std::string(merged.username), c.username);
        std::vector<std::string> attachments;
        for (const Attachment& held : merged.attachments) {
            attachments.push_back(held.name);
        }
        EXPECT_EQ(attachments, c.attachments);
        std::vector<std::string> history;
        for (const EarlierVersion& version : merged.history) {
            history.emplace_back(version.password);
        }
        EXPECT_THAT(history, ::testing::UnorderedElementsAreArray(c.history));
    }
}

// A copy merged each way ends the same on both, and merged again takes
// nothing: the merged entry's times say what it holds.
TEST(CopyMerge, ACopyMergedEachWayEndsTheSameAndTakesNothingAgain) {
    const Database mine = edited({{"url", "https://new.example", 1000}, {"password", "p1", 1004}}).table();
    const Database theirs = edited({{"password", "p2", 1002}, {"notes", "call first", 1003}}).table();
    const auto merged = [](const Database& into, const Database& from) {
        CopyMerge plan = plan_copy_merge(into, from, {true, NOW});
        Database out = into;
        for (const CopiedEntry& entry : plan.changed) {
            out.set(entry.key, entry.password, entry.details);
        }
        return out;
    };
    const Database here = merged(mine, theirs);
    const Database there = merged(theirs, mine);
    ASSERT_EQ(here.find("bank"), there.find("bank"));
    EXPECT_EQ(here.find("bank"), std::optional<std::string_view>("p1"));
    const EntryDetails a = decode_details(here.find_entry("bank")->details).value();
    const EntryDetails b = decode_details(there.find_entry("bank")->details).value();
    EXPECT_EQ(static_cast<const EntryFields&>(a), static_cast<const EntryFields&>(b));
    EXPECT_EQ(a.url, "https://new.example");
    EXPECT_EQ(a.notes, "call first");
    // p2 lost to a later p1: its side is in the history, on both.
    EXPECT_TRUE(holds_password(a.history, "p2"));
    EXPECT_TRUE(holds_password(b.history, "p2"));
    EXPECT_FALSE(plan_copy_merge(here, there, {true, NOW}).takes_entries());
}

// A field's time from a clock that ran ahead counts as now: a change made
// here since, within the allowance, still wins.
TEST(CopyMerge, AFieldTimeLaterThanNowCountsAsNow) {
    const Database mine = edited({{"password", "p1", NOW + CLOCK_ALLOWANCE / 2}}).table();
    const Database theirs = edited({{"password", "p2", NOW + 100 * CLOCK_ALLOWANCE}}).table();
    const CopyMerge plan = plan_copy_merge(mine, theirs, {true, NOW});
    EXPECT_THAT(plan.field_choices, ElementsAre("bank: password kept (the copy's in the history)"));
    EXPECT_THAT(plan.times_not_believed, ElementsAre("bank"));
    ASSERT_EQ(plan.changed.size(), 1U);
    EXPECT_EQ(plan.changed[0].password, "p1");
}
