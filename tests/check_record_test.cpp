// The record kept beside a legacy vault, pinned by bytes written down here:
// a record written by one version must still be read by the next.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vault/check_record.h"
#include "vault/digest.h"

using namespace vardeko;

namespace {

// 1100 bytes: more than one round of stripes, and a short last one.
std::string long_input() {
    std::string bytes;
    for (int i = 0; i < 1100; ++i) {
        bytes += static_cast<char>(i * 7 + 3);
    }
    return bytes;
}

}  // namespace

// The digest is stored in the record, so its values may never change.
TEST(CheckRecord, TheFileDigestIsPinned) {
    EXPECT_EQ(digest_of(""), 12477388677259232443u);
    EXPECT_EQ(digest_of("abc"), 17265646929486303945u);
    EXPECT_EQ(digest_of(long_input()), 8346563133744075621u);
}

// A record for the 3-byte file "abc" under "masterpw1", salt 00..0f: its
// digest of the password computed apart from vardeko (HMAC-SHA-256 keyed
// with the salt).
TEST(CheckRecord, AWrittenDownRecordTellsItsPasswordFromAnother) {
    std::string record("VDKCHECK\x01", 9);
    record.append("\x03\x00\x00\x00\x00\x00\x00\x00", 8);
    record.append("\xc9\x52\x58\xb1\x67\xe6\x9b\xef", 8);
    record.append("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16);
    record.append("\x01\x56\x40\x5b\xd6\xa6\x3f\x65\xab\xb1\x14\x48\xd5\x47\x95\x2b"
                  "\xd9\x8f\x76\x08\x32\x0b\x38\x89\xde\x27\xf9\xf9\x29\xd7\x1f\x71",
                  32);
    ASSERT_EQ(record.size(), 73u);
    const FileStamp abc = stamp_of("abc");
    std::string later_version = record;
    later_version[8] = '\x02';
    // Nor is a file of a record's size whose first bytes are not its magic.
    std::string other_magic = record;
    other_magic[7] = 'X';
    struct Case {
        std::string record;
        FileStamp file;
        std::string password;
        CheckVerdict verdict;
    };
    const Case cases[] = {
        {record, abc, "masterpw1", CheckVerdict::Right},
        {record, abc, "masterpw2", CheckVerdict::Wrong},
        {record, abc, "masterpw", CheckVerdict::Wrong},
        {record, stamp_of("abd"), "masterpw1", CheckVerdict::Stale},
        {record, FileStamp{}, "masterpw1", CheckVerdict::Stale},
        {record.substr(0, 72), abc, "masterpw1", CheckVerdict::Absent},
        {record + "x", abc, "masterpw1", CheckVerdict::Absent},
        {"", abc, "masterpw1", CheckVerdict::Absent},
        // A later version's record is not guessed at.
        {later_version, abc, "masterpw1", CheckVerdict::Absent},
        {other_magic, abc, "masterpw1", CheckVerdict::Absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password + " with a record of " + std::to_string(c.record.size()) + " bytes");
        EXPECT_EQ(check_password(c.record, c.file, c.password), c.verdict);
    }
}

TEST(CheckRecord, EachRecordHasAFreshSalt) {
    const FileStamp file = stamp_of("abc");
    const std::string first = make_check_record("masterpw1", file);
    const std::string second = make_check_record("masterpw1", file);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.substr(0, 25), second.substr(0, 25));
    EXPECT_EQ(check_password(first, file, "masterpw1"), CheckVerdict::Right);
    EXPECT_EQ(check_password(second, file, "masterpw1"), CheckVerdict::Right);
}
