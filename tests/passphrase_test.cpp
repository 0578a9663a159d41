// The built-in EFF large list and the uniform choice of its words.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "words/passphrase.h"

using namespace vardeko;

using ::testing::ElementsAre;

namespace {

// Hands out `bytes` in order, two at a time as random_passphrase asks.
RandomBytes scripted(std::vector<unsigned char> bytes) {
    return [bytes = std::move(bytes), next = std::size_t{0}](void* out, std::size_t size) mutable {
        ASSERT_LE(next + size, bytes.size());
        std::memcpy(out, bytes.data() + next, size);
        next += size;
    };
}

std::vector<std::string> split(std::string_view phrase) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t end = phrase.find('-'); end != std::string_view::npos; end = phrase.find('-', start)) {
        words.emplace_back(phrase.substr(start, end - start));
        start = end + 1;
    }
    words.emplace_back(phrase.substr(start));
    return words;
}

}  // namespace

TEST(PassphraseWords, AreTheListsDistinctLowerCaseWords) {
    const std::span<const std::string_view> words = passphrase_words();
    ASSERT_EQ(words.size(), 7776u);
    EXPECT_EQ(std::set<std::string_view>(words.begin(), words.end()).size(), words.size());
    for (const std::string_view word : words) {
        EXPECT_FALSE(word.empty());
        for (const char c : word) {
            EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << word;
        }
    }
    EXPECT_EQ(words.front(), "abacus");
    EXPECT_EQ(words.back(), "zoom");
}

// The list built in is the one Debian ships, word for word, where it is
// installed (tools/test.sh installs it).
TEST(PassphraseWords, MatchTheListTheyAreMadeFrom) {
    std::ifstream list("/usr/lib/python3/dist-packages/xkcdpass/static/eff-long");
    if (!list) {
        if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
            FAIL() << "xkcdpass's eff-long is not installed";
        }
        GTEST_SKIP() << "xkcdpass's eff-long is not installed";
    }
    std::vector<std::string> expected;
    for (std::string line; std::getline(list, line);) {
        expected.push_back(line);
    }
    const std::span<const std::string_view> words = passphrase_words();
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), expected);
}

// Two bytes make a number below 65,536; from 62,208 (8 * 7,776) on, a draw
// would favour the first 3,328 words, so it is dropped.
TEST(RandomPassphrase, DropsTheDrawsAboveTheLastWholeMultipleOfTheList) {
    const std::span<const std::string_view> words = passphrase_words();
    const Secret phrase = random_passphrase(4, scripted({
                                                   0x00, 0x00,  // 0: the first word
                                                   0xff, 0xff,  // 65,535: dropped
                                                   0xf3, 0x00,  // 62,208: dropped
                                                   0xf2, 0xff,  // 62,207: 62,207 % 7,776 = 7,775, the last
                                                   0x1e, 0x60,  // 7,776: the first again
                                                   0x1e, 0x61,  // 7,777: the second
                                               }));
    EXPECT_THAT(split(phrase), ElementsAre(words[0], words[7775], words[0], words[1]));
}

// Fed the two-byte values below 62,208 once each, every word comes out
// exactly eight times: the mapping favours none.
TEST(RandomPassphrase, TurnsEveryPairOfBytesIntoWordsEvenly) {
    std::vector<unsigned char> every_pair;
    for (unsigned value = 0; value < 65536; ++value) {
        every_pair.push_back(static_cast<unsigned char>(value >> 8));
        every_pair.push_back(static_cast<unsigned char>(value & 0xff));
    }
    const RandomBytes random = scripted(every_pair);
    const std::span<const std::string_view> words = passphrase_words();
    std::map<std::string, std::size_t> counts;
    for (std::size_t drawn = 0; drawn < 8 * words.size(); ++drawn) {
        ++counts[std::string(random_passphrase(1, random))];
    }
    EXPECT_EQ(counts.size(), words.size());
    for (const std::string_view word : words) {
        EXPECT_EQ(counts[std::string(word)], 8u) << word;
    }
}
