// The search of a Pwned Passwords file: by bisection over its bytes, with
// LF or CRLF, found or not at either end, and a file of another kind
// named as such; never read whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "vault/pwned_passwords.h"

using namespace vardeko;
using Outcome = PwnedLookup::Outcome;

namespace {

// A file in memory that counts what is read of it.
struct MemoryFile {
    std::string bytes;
    std::size_t reads = 0;
    std::size_t bytes_read = 0;
    bool fail = false;

    // The returned reader holds this object's address and the size as of this call, so the file
    // must outlive the reader, and bytes of another length need a new one. The counters add up
    // over all readers made from the same file.
    RangeReader reader() {
        return {bytes.size(), [this](std::uint64_t offset, std::size_t length, std::string& out) {
                    if (fail) {
                        // A refused read changes neither the counters nor `out`.
                        return false;
                    }
                    ++reads;
                    // substr throws for an offset beyond the size, so a read there gives nothing
                    // and still succeeds; a read that runs over the end comes back short.
                    out = offset < bytes.size() ? bytes.substr(offset, length) : "";
                    bytes_read += out.size();
                    return true;
                }};
    }
};

// Hashes the number's decimal text, so hex_of(12) is the SHA-1 of "12", written as 40 upper-case
// digits. In ASCII '0' to '9' come before 'A' to 'F', so sorting these strings as text also sorts
// the hashes by value.
std::string hex_of(unsigned number) {
    unsigned char digest[crypto::SHA1_SIZE];
    EXPECT_TRUE(crypto::sha1(std::to_string(number), digest));
    std::string hex;
    for (const unsigned char byte : digest) {
        static constexpr char DIGITS[] = "0123456789ABCDEF";
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 0xF];
    }
    return hex;
}

// `count` lines of distinct hashes, sorted, each seen (its index + 1) times.
std::vector<std::string> sorted_hashes(unsigned count) {
    std::vector<std::string> hashes;
    for (unsigned i = 0; i < count; ++i) {
        hashes.push_back(hex_of(i));
    }
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}

std::string file_of(const std::vector<std::string>& hashes, const std::string& line_end, bool last_line_end = true) {
    std::string file;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        // The count is the line's place, from 1, so a lookup that lands on a neighbouring line
        // shows itself by its count: hashes[1500] must come back with 1501.
        file += hashes[i] + ":" + std::to_string(i + 1);
        if (i + 1 < hashes.size() || last_line_end) {
            file += line_end;
        }
    }
    return file;
}

}  // namespace

TEST(PwnedPasswords, TheHashIsSha1AsThePublishedListHasIt) {
    // SHA-1 of "password", as every published list holds it.
    unsigned char digest[crypto::SHA1_SIZE];
    ASSERT_TRUE(crypto::sha1("password", digest));
    const unsigned char expected[] = {0x5b, 0xaa, 0x61, 0xe4, 0xc9, 0xb9, 0x3f, 0x3f, 0x06, 0x82,
                                      0x25, 0x0b, 0x6c, 0xf8, 0x33, 0x1b, 0x7e, 0xe6, 0x8f, 0xd8};
    EXPECT_TRUE(std::equal(std::begin(digest), std::end(digest), std::begin(expected)));
}

TEST(PwnedPasswords, EveryLineIsFoundWithItsCountAndNoOtherHashIs) {
    const std::vector<std::string> hashes = sorted_hashes(3000);
    struct Case {
        const char* name;
        std::string line_end;
        bool last_line_end;
        bool lower_case;
    };
    const Case cases[] = {{"CRLF", "\r\n", true, false},
                          {"LF", "\n", true, false},
                          {"no final line end", "\r\n", false, false},
                          {"lower-case digits", "\n", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file{file_of(hashes, c.line_end, c.last_line_end)};
        // Only the file is lowered; the hashes looked up keep their upper-case digits, so the
        // lookup has to match across case. Colons, counts and line ends pass through tolower
        // unchanged.
        if (c.lower_case) {
            std::transform(file.bytes.begin(), file.bytes.end(), file.bytes.begin(),
                           [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); });
        }
        ASSERT_TRUE(looks_like_pwned_file(file.reader()));
        // The first two and last two lines are where a bisection's bounds meet the ends of the
        // file, and where a missing final line end matters.
        for (const std::size_t i : {std::size_t(0), std::size_t(1), std::size_t(1500), hashes.size() - 2,
                                    hashes.size() - 1}) {
            const PwnedLookup found = look_up_pwned(file.reader(), hashes[i]);
            EXPECT_EQ(found.outcome, Outcome::Found) << i;
            EXPECT_EQ(found.count, i + 1) << i;
        }
        // Before the first, after the last, and between two lines.
        for (const std::string& absent : {std::string(40, '0'), std::string(40, 'F'),
                                         hashes[700].substr(0, 39) + (hashes[700][39] == '0' ? "1" : "0")}) {
            // The third hash differs from hashes[700] in its last digit alone; should it happen to
            // be in the list itself, expecting NotFound would be wrong.
            if (std::binary_search(hashes.begin(), hashes.end(), absent)) {
                continue;
            }
            EXPECT_EQ(look_up_pwned(file.reader(), absent).outcome, Outcome::NotFound) << absent;
        }
    }
}

TEST(PwnedPasswords, ALargeFileIsSearchedWithAFewSmallReads) {
    // About 4.4 MB: the bisection reads a few hundred bytes a step.
    MemoryFile file{file_of(sorted_hashes(100000), "\r\n")};
    const std::string wanted = hex_of(4711);
    const PwnedLookup found = look_up_pwned(file.reader(), wanted);
    EXPECT_EQ(found.outcome, Outcome::Found);
    // Halving 100000 lines down to a single one takes about 17 steps, so 12 reads suffice only if
    // the search stops halving earlier and looks through a block of lines.
    EXPECT_LE(file.reads, 12u);
    EXPECT_LT(file.bytes_read, 40000u);
}

TEST(PwnedPasswords, AFileOfAnotherKindIsNamedAsSuch) {
    const std::vector<std::string> hashes = sorted_hashes(2000);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The binary sample gives its length, 10, because the literal holds zero bytes, and splits
    // after \x7f because the E that follows would be read as another hex digit.
    const Case cases[] = {
        {"NTLM hashes (32 digits)", "8846F7EAEE8FB117AD06BDD830B7586C:1\n"},
        {"no count", hashes[0] + "\n"},
        {"a binary file", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + std::string(70000, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file{c.bytes};
        EXPECT_FALSE(looks_like_pwned_file(file.reader()));
    }
    // Lines that begin right but are not in order where the search looks.
    const std::string lines = file_of(hashes, "\n");
    std::string reversed;
    for (auto at = hashes.rbegin(); at != hashes.rend(); ++at) {
        reversed += *at + ":1\n";
    }
    MemoryFile backwards{reversed};
    // The format check accepts this file, so it goes by the form of the lines and not by their
    // order.
    EXPECT_TRUE(looks_like_pwned_file(backwards.reader()));
    const PwnedLookup lookup = look_up_pwned(backwards.reader(), hashes[3]);
    // In the reversed file hashes[3] is fourth from the end, where the search expects high hashes.
    // Only a false Found is ruled out; which of the other outcomes comes back is left open.
    EXPECT_NE(lookup.outcome, Outcome::Found);
    // The bad line goes in after the first line end from byte 50000 on, behind hashes[1111]. The
    // wanted hashes[1200] lies some 4 KB further, so the search has to read the bad line on its
    // way; other line lengths or counts could move its steps past it.
    MemoryFile damaged{lines.substr(0, lines.find('\n', 50000) + 1) + "not a line at all\n" +
                       lines.substr(lines.find('\n', 50000) + 1)};
    EXPECT_EQ(look_up_pwned(damaged.reader(), hashes[1200]).outcome, Outcome::NotThatFormat);
}

TEST(PwnedPasswords, AReadThatFailsIsSaidNotTakenForNotFound) {
    MemoryFile file{file_of(sorted_hashes(1000), "\n")};
    file.fail = true;
    EXPECT_EQ(look_up_pwned(file.reader(), hex_of(3)).outcome, Outcome::ReadFailed);
    // An empty file passes as a list without lines: nothing is found in it, and that is no error.
    MemoryFile empty{""};
    EXPECT_TRUE(looks_like_pwned_file(empty.reader()));
    EXPECT_EQ(look_up_pwned(empty.reader(), hex_of(3)).outcome, Outcome::NotFound);
}
