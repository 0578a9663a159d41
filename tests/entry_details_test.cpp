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

// What came with whole versions: tags, expiry, attachments, and earlier
// versions that hold them, between versions that know a password alone.
EntryDetails with_versions() {
    EntryDetails details = every_field();
    details.tags = {Secret("mail"), Secret("work"), Secret("Work")};
    details.expires = 1900000000;
    details.attachments = {{"id_ed25519", Secret("\0key\xff"sv)}, {"empty", Secret()}, {"ID_ed25519", Secret("x")}};
    EntryFields then = every_field();
    then.tags = {Secret("old")};
    then.attachments = {{"notes.txt", Secret("n")}};
    then.expires = -1;
    details.history.push_back({Secret("second"), 30, then});
    details.history.push_back({Secret(), 40, then});
    details.history.push_back({Secret("third"), 50});
    return details;
}

// Encoded details with one field of tag `tag` and `value` added.
std::string with_field(std::string bytes, unsigned char tag, std::string_view value) {
    const auto size = static_cast<std::uint32_t>(value.size());
    bytes += static_cast<char>(tag);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((size >> shift) & 0xff);
    }
    bytes += value;
    return bytes;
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

// Its version 4 example: the same entry with a tag, an attachment, an
// earlier version and the time its user name changed.
TEST(EntryDetails, TheFormatsVersion4ExampleBytes) {
    const std::string_view bytes =
        "\x01\x03\x00\x00\x00joe\x06\x08\x00\x00\x00\x00\xf1\x53\x65\x00\x00\x00\x00"
        "\x0a\x04\x00\x00\x00mail"
        "\x0c\x0b\x00\x00\x00\x05\x00\x00\x00" "a.txthi"
        "\x0d\x16\x00\x00\x00\x64\xf1\x53\x65\x00\x00\x00\x00\x03\x00\x00\x00old\x01\x02\x00\x00\x00jo"
        "\x0e\x09\x00\x00\x00\x64\xf1\x53\x65\x00\x00\x00\x00\x01"sv;
    EntryDetails joe;
    joe.username = "joe";
    joe.created = 1700000000;
    joe.tags = {"mail"};
    joe.attachments = {{"a.txt", "hi"}};
    EntryFields then;
    then.username = "jo";
    joe.history = {{"old", 1700000100, then}};
    // The user name's tag, 1, as the field.
    joe.field_times = {{static_cast<TimedField>(STANDARD_FIELDS[0].tag), "", 1700000100}};
    EXPECT_EQ(encode_details(joe), bytes);
    EXPECT_EQ(decode_details(bytes), joe);
    EXPECT_TRUE(details_parse(bytes));
    EXPECT_FALSE(details_parse(bytes, true)) << "a version 3 file holds none of it";
}

// An attachment that an earlier version holds as the entry does is
// stored once: ten changes of an entry with a large file do not store it
// eleven times. One the version held otherwise is kept whole.
TEST(EntryDetails, AnAttachmentTheEntryStillHoldsIsStoredOnceForAllItsVersions) {
    EntryDetails entry;
    entry.attachments = {{"scan.pdf", Secret(std::string(100000, 'x'))}, {"key", "new"}};
    for (int i = 0; i < 10; ++i) {
        EntryFields then;
        then.attachments = {{"key", i == 9 ? "new" : "old"}, entry.attachments[0]};
        add_to_history(entry, numbered("p", i), then, i);
    }
    const Secret bytes = encode_details(entry);
    EXPECT_LT(bytes.size(), 100000u + 2000u);
    EXPECT_EQ(decode_details(bytes), entry);
}

TEST(EntryDetails, EncodedDetailsDecodeToTheSame) {
    EntryDetails ten_earlier;
    for (int i = 0; i < 10; ++i) {
        add_to_history(ten_earlier, numbered("p", i), EntryFields(), i);
    }
    EntryDetails times_only;
    times_only.modified = 5;
    for (const EntryDetails& details : {EntryDetails(), every_field(), ten_earlier, times_only, with_versions()}) {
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
        add_to_history(details, numbered("p", i), EntryFields(), 100 + i);
    }
    add_to_history(details, "", EntryFields(), 200);
    ASSERT_EQ(details.history.size(), HISTORY_KEPT);
    EXPECT_EQ(details.history.front(), (EarlierVersion{"p2", 102}));
    EXPECT_EQ(details.history.back(), (EarlierVersion{"p11", 111}));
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
                      {"pin", "1", false},
                      {"Tags", "a field, not the tags", false},
                      {"expires", "soon", false}};
    std::vector<std::string> renamed;
    const std::optional<EntryDetails> read = decode_details(encode_details(written), &renamed);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->url, "https://real.example");
    std::vector<std::string> names;
    for (const CustomField& field : read->custom) {
        names.push_back(field.name);
    }
    EXPECT_THAT(names, ::testing::ElementsAre("URL (3)", "url (2)", "PassWord (2)", "otp (2)", "pin", "Tags (2)",
                                              "expires (2)"));
    EXPECT_EQ(read->custom[2].value, "hunter2");
    EXPECT_TRUE(read->custom[2].secret);
    EXPECT_THAT(renamed, ::testing::ElementsAre("URL as URL (3)", "PassWord as PassWord (2)", "otp as otp (2)",
                                                "Tags as Tags (2)", "expires as expires (2)"));
    EXPECT_EQ(*field_value(*read, "url"), "https://real.example");
}

// A version that knows its password alone keeps the bytes vaults wrote
// before whole versions; what came with them does not parse where a file
// of that time holds it, nor out of its shape.
TEST(EntryDetails, WholeVersionsAndTheirFieldsParseOnlyInTheirShape) {
    EntryDetails earlier_only;
    earlier_only.history = {{"first", 10}};
    EXPECT_EQ(encode_details(earlier_only), "\x09\x0d\x00\x00\x00\x0a\x00\x00\x00\x00\x00\x00\x00" "first"sv);
    EXPECT_TRUE(details_parse(encode_details(earlier_only), true));
    EXPECT_FALSE(details_parse(encode_details(with_versions()), true));

    const std::string joe(encode_details(every_field()));
    const std::string version_of_joe = std::string(8, '\0') + std::string("\x02\0\0\0pw", 6);
    // Without earlier versions, so that an attachment may follow.
    EntryDetails fields_alone = every_field();
    fields_alone.history.clear();
    const std::string bare(encode_details(fields_alone));
    struct Case {
        std::string why;
        std::string bytes;
    };
    const Case cases[] = {
        {"an empty tag", with_field(joe, 10, "")},
        {"a tag twice", with_field(with_field(joe, 10, "a"), 10, "a")},
        {"expiry twice", with_field(with_field(joe, 11, std::string(8, '\0')), 11, std::string(8, '\0'))},
        {"expiry of 4 bytes", with_field(joe, 11, "1234")},
        {"an attachment without a name", with_field(joe, 12, std::string(4, '\0') + "bytes")},
        {"an attachment's name past its end", with_field(joe, 12, std::string("\x09\0\0\0abc", 7))},
        {"two attachments of one name", with_field(with_field(joe, 12, std::string("\1\0\0\0a1", 6)), 12,
                                                   std::string("\1\0\0\0a2", 6))},
        {"a tag after an earlier version", with_field(with_field(joe, 13, version_of_joe), 10, "late")},
        {"a version inside a version", with_field(joe, 13, with_field(version_of_joe, 13, version_of_joe))},
        {"a version's password past its end", with_field(joe, 13, std::string(8, '\0') + "\x09\0\0\0pw")},
        {"a change time without its field", with_field(joe, 14, std::string(8, '\0'))},
        {"a change time of no field", with_field(joe, 14, std::string(8, '\0') + "\x07")},
        {"a change time of a field of the user's own without its name",
         with_field(joe, 14, std::string(8, '\0') + "\x08")},
        {"a change time of the password with a name",
         with_field(joe, 14, std::string(8, '\0') + std::string("\0x", 2))},
        {"two change times of one field, its name in another case",
         with_field(with_field(joe, 14, std::string(8, '\0') + "\x08PIN"), 14, std::string(8, '\0') + "\x08pin")},
        {"two change times of the tags", with_field(with_field(joe, 14, std::string(8, '\0') + "\x0a"), 14,
                                                     std::string(8, '\1') + "\x0a")},
        {"a change time inside a version",
         with_field(joe, 13, with_field(version_of_joe, 14, std::string(8, '\0') + "\x01"))},
        {"a version after a change time",
         with_field(with_field(joe, 14, std::string(8, '\0') + "\x01"), 13, version_of_joe)},
        {"a shared attachment outside a version", with_field(bare, 15, "a")},
        {"a version's shared attachment the entry does not hold",
         with_field(bare, 13, with_field(version_of_joe, 15, "a"))},
        {"a version's attachment twice, shared and whole",
         with_field(with_field(bare, 12, std::string("\1\0\0\0a1", 6)), 13,
                    with_field(with_field(version_of_joe, 12, std::string("\1\0\0\0a2", 6)), 15, "a"))},
        {"a version's shared attachment without a name",
         with_field(with_field(bare, 12, std::string("\1\0\0\0a1", 6)), 13, with_field(version_of_joe, 15, ""))},
        {"an unknown tag", with_field(joe, 16, "x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(details_parse(c.bytes));
        EXPECT_EQ(decode_details(c.bytes), std::nullopt);
    }
    EXPECT_TRUE(details_parse(with_field(joe, 13, version_of_joe)));
    // A version shares an attachment the entry holds, in its own order
    // among its whole ones.
    const std::string with_a = with_field(bare, 12, std::string("\1\0\0\0a1", 6));
    const std::string version =
        with_field(with_field(with_field(version_of_joe, 12, std::string("\1\0\0\0b2", 6)), 15, "a"), 12,
                   std::string("\1\0\0\0c3", 6));
    const std::optional<EntryDetails> shared = decode_details(with_field(with_a, 13, version));
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(shared->history.at(0).fields.attachments, (Attachments{{"b", "2"}, {"a", "1"}, {"c", "3"}}));
    // One time per field: an attachment and a field of the user's own of
    // one name are two fields.
    EXPECT_TRUE(details_parse(with_field(with_field(joe, 14, std::string(8, '\0') + "\x08PIN"), 14,
                                         std::string(8, '\0') + "\x0cPIN")));
}

// Which fields differ between two versions, as the history lists them.
TEST(EntryDetails, ChangedFieldsNameEachFieldThatDiffers) {
    const EntryDetails before = with_versions();
    EntryDetails after = before;
    EXPECT_THAT(changed_fields("p", before, "p", after), ::testing::IsEmpty());
    after.url = "https://elsewhere";
    after.custom.erase(after.custom.begin());
    after.custom.push_back({"new", Secret("1"), false});
    after.tags.pop_back();
    after.expires = 0;
    after.attachments[0].bytes = "other";
    after.attachments.pop_back();
    after.modified += 10;
    EXPECT_EQ(changed_fields("p", before, "q", after),
              (std::vector<std::string>{"password", "url", "new", "PIN", "tags", "expires", "attachment id_ed25519",
                                        "attachment ID_ed25519"}));
}
