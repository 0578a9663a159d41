// An entry's details: the bytes the sealed format stores, and the field
// helpers the commands use on them.

#include "vault/entry_details.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace vardeko;
using namespace std::string_view_literals;

namespace {

// "p" + std::to_string(n) trips a false -Wrestrict of the Windows cross
// compiler at -O3.
std::string numbered(std::string name, std::int64_t number) {
    name += std::to_string(number);
    return name;
}

EntryDetails every_field() {
    EntryDetails details;
    details.username = "joe";
    details.url = "https://example.com/a b";
    details.notes = "line one\r\nline two\n";
    details.group = "Internet/Mail";
    details.otp = "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP";
    details.created = -86400;
    details.modified = 1700000000;
    details.custom = {{"PIN", Secret("12\0 34"sv), true}, {"branch", "", false}, {"Ünïcode", "v", false}};
    details.history = {{"first", 10}, {Secret("\x89,:\0"sv), 20}};
    return details;
}

}  // namespace

// The format's own example: an entry with the user name joe created at
// 1700000000.
TEST(EntryDetails, TheFormatsExampleBytes) {
    const std::string_view bytes = "\x01\x03\x00\x00\x00joe\x06\x08\x00\x00\x00\x00\xf1\x53\x65\x00\x00\x00\x00"sv;
    EntryDetails joe;
    joe.username = "joe";
    joe.created = 1700000000;
    EXPECT_EQ(encode_details(joe), bytes);
    EXPECT_EQ(decode_details(bytes), joe);
    EXPECT_TRUE(details_parse(bytes));
}

TEST(EntryDetails, EncodedDetailsDecodeToTheSame) {
    EntryDetails ten_earlier;
    for (int i = 0; i < 10; ++i) {
        add_to_history(ten_earlier, numbered("p", i), i);
    }
    EntryDetails times_only;
    times_only.modified = 5;
    for (const EntryDetails& details : {EntryDetails(), every_field(), ten_earlier, times_only}) {
        const Secret bytes = encode_details(details);
        EXPECT_EQ(bytes.empty(), details.empty());
        EXPECT_TRUE(details_parse(bytes));
        EXPECT_EQ(decode_details(bytes), details);
    }
}

TEST(EntryDetails, FieldsAreFoundByNameWithoutCase) {
    const EntryDetails details = every_field();
    const struct {
        std::string_view name;
        const Secret* value;
    } cases[] = {
        {"username", &details.username}, {"URL", &details.url},   {"Notes", &details.notes},
        {"group", &details.group},       {"OTP", &details.otp},   {"pin", &details.custom[0].value},
        {"BRANCH", &details.custom[1].value},
        // Only ASCII letters fold: "ü" and "Ü" are other bytes.
        {"üNÏCODE", nullptr},            {"ÜNïCODE", &details.custom[2].value},
        {"pins", nullptr},               {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(field_value(details, c.name), c.value);
    }
    EXPECT_TRUE(is_standard_field("UserName"));
    EXPECT_FALSE(is_standard_field("user"));
    EXPECT_EQ(custom_field(details, "Pin"), &details.custom[0]);
    EXPECT_EQ(custom_field(details, "username"), nullptr);
}

// Standard fields are set (an empty value clears them); a custom field is
// made when missing, keeps the name it was made with, and goes with an
// empty value.
TEST(EntryDetails, SetFieldMakesChangesAndRemovesFields) {
    EntryDetails details;
    set_field(details, "URL", "https://a");
    set_field(details, "Pin", "1");
    set_field(details, "branch", "north");
    set_field(details, "PIN", "2");
    EXPECT_EQ(details.url, "https://a");
    ASSERT_EQ(details.custom.size(), 2u);
    EXPECT_EQ(details.custom[0], (CustomField{"Pin", "2", false}));
    EXPECT_EQ(details.custom[1], (CustomField{"branch", "north", false}));

    set_field(details, "pin", "");
    set_field(details, "nothing", "");
    set_field(details, "url", "");
    EXPECT_TRUE(details.url.empty());
    ASSERT_EQ(details.custom.size(), 1u);
    EXPECT_EQ(details.custom[0].name, "branch");
    EXPECT_TRUE(details_parse(encode_details(details)));
}

TEST(EntryDetails, HistoryKeepsTheLatestTenOldestFirst) {
    EntryDetails details;
    for (int i = 0; i < 12; ++i) {
        add_to_history(details, numbered("p", i), 100 + i);
    }
    add_to_history(details, "", 200);
    ASSERT_EQ(details.history.size(), HISTORY_KEPT);
    EXPECT_EQ(details.history.front(), (EarlierPassword{"p2", 102}));
    EXPECT_EQ(details.history.back(), (EarlierPassword{"p11", 111}));
}

// Opening a file checks each entry's custom names for repeats: a few
// comparisons a name, never each name against every one before it, which
// made an entry of 128k fields take 18 s.
TEST(EntryDetails, RepeatedNamesAreFoundInNLogNComparisons) {
    const std::size_t count = 1 << 16;
    std::vector<std::string> made;
    made.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        made.push_back(numbered("Field ", static_cast<std::int64_t>(i)));
    }
    std::size_t compared = 0;
    const auto counting = [&compared](std::string_view left, std::string_view right) {
        ++compared;
        return CaselessLess()(left, right);
    };
    std::vector<std::string_view> names(made.begin(), made.end());
    EXPECT_FALSE(names_repeat(names, counting));
    // log2 of the count is 16; comparing each with those before it would
    // take 2^31.
    EXPECT_LT(compared, 4 * 16 * count);

    made.push_back("FIELD 4711");
    names.assign(made.begin(), made.end());
    EXPECT_TRUE(names_repeat(names, CaselessLess()));
    EntryDetails repeated;
    repeated.custom = {{"Pin", "1", false}, {"branch", "b", false}, {"PIN", "2", false}};
    EXPECT_FALSE(decode_details(encode_details(repeated)).has_value());
}

// Another program may write fields of an entry's own named like the
// standard ones: read, they get a free name, never listed beside the real
// field nor hidden by it, and each is named for the user.
TEST(EntryDetails, CustomFieldsNamedLikeStandardOnesAreRenamedAsTheyAreRead) {
    EntryDetails written;
    written.url = "https://real.example";
    written.custom = {{"URL", "https://other.example", false},
                      {"url (2)", "taken", false},
                      {"PassWord", "hunter2", true},
                      {"otp", "JBSWY3DPEHPK3PXP", true},
                      {"pin", "1", false}};
    std::vector<std::string> renamed;
    const std::optional<EntryDetails> read = decode_details(encode_details(written), &renamed);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->url, "https://real.example");
    std::vector<std::string> names;
    for (const CustomField& field : read->custom) {
        names.push_back(field.name);
    }
    EXPECT_THAT(names, ::testing::ElementsAre("URL (3)", "url (2)", "PassWord (2)", "otp (2)", "pin"));
    EXPECT_EQ(read->custom[2].value, "hunter2");
    EXPECT_TRUE(read->custom[2].secret);
    EXPECT_THAT(renamed, ::testing::ElementsAre("URL as URL (3)", "PassWord as PassWord (2)", "otp as otp (2)"));
    EXPECT_EQ(*field_value(*read, "url"), "https://real.example");
}
