#include "platform/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace vardeko;

namespace {

// Records, at the moment each block comes back, whether all its bytes were
// already zero.
struct Released {
    int blocks = 0;
    int dirty = 0;
};
// Global because containers copy and rebind their allocators: the instances for characters and for
// map nodes all add to the same counts.
Released released;

template <typename T>
struct CheckingUpstream {
    using value_type = T;
    CheckingUpstream() = default;
    template <typename U>
    CheckingUpstream(const CheckingUpstream<U>&) {}
    T* allocate(std::size_t count) { return std::allocator<T>{}.allocate(count); }
    void deallocate(T* memory, std::size_t count) {
        // The bytes must be read before the block is freed. The whole block counts, including
        // spare string capacity and a map node's links.
        const auto* bytes = reinterpret_cast<const unsigned char*>(memory);
        ++released.blocks;
        if (!std::all_of(bytes, bytes + count * sizeof(T), [](unsigned char byte) { return byte == 0; })) {
            ++released.dirty;
        }
        std::allocator<T>{}.deallocate(memory, count);
    }
    // With no state, any instance may free what another allocated.
    template <typename U>
    bool operator==(const CheckingUpstream<U>&) const {
        return true;
    }
};

using CheckedSecret = std::basic_string<char, std::char_traits<char>, WipingAllocator<char, CheckingUpstream<char>>>;
using CheckedTable = std::map<CheckedSecret, CheckedSecret, ByteOrder,
                              WipingAllocator<std::pair<const CheckedSecret, CheckedSecret>,
                                              CheckingUpstream<std::pair<const CheckedSecret, CheckedSecret>>>>;

}  // namespace

TEST(WipingAllocator, EveryBlockIsZeroBeforeItIsReleased) {
    released = {};
    {
        // The appended text takes the string from 42 to 51 characters, normally forcing a second
        // buffer and releasing the first while it still held the text.
        CheckedSecret password("a password long enough to live on the heap");
        password += " and grow";
        CheckedTable table;
        table.emplace("bank", "short");  // stored inside the map node
        table.emplace(CheckedSecret(40, 'k'), CheckedSecret(64, 'p'));
        table.erase("bank");
    }
    // Two password buffers, two map nodes and the 40 and 64 character strings make six; the bound
    // is looser since string growth depends on the library. It also keeps the next check from
    // passing with nothing released.
    EXPECT_GE(released.blocks, 5);
    EXPECT_EQ(released.dirty, 0);
}

// A decrypted vault of a MiB or more gets pages of its own, which go back to
// the system rather than to the heap: wiped all the same.
TEST(WipingAllocator, ALargeBlockIsZeroWhenItsPagesAreGivenBack) {
    static int mapped = 0;
    static int unmapped = 0;
    static int dirty = 0;
    mapped = unmapped = dirty = 0;
    observe_blocks([](const void* block, std::ptrdiff_t bytes) {
        if (bytes > 0) {
            ++mapped;
            return;
        }
        ++unmapped;
        const auto* const first = static_cast<const char*>(block);
        dirty += std::any_of(first, first - bytes, [](char byte) { return byte != 0; });
    });
    {
        Secret vault(LARGE_BLOCK, 'v');
        vault.append(LARGE_BLOCK, 'w');  // moves to a larger block, giving the first back
    }
    observe_blocks(nullptr);
    EXPECT_EQ(mapped, 2);
    EXPECT_EQ(unmapped, 2);
    EXPECT_EQ(dirty, 0);
}

TEST(ByteOrder, SortsByUnsignedBytesWithPrefixesFirst) {
    // As a signed char \xe9 would be -23 and sort first; unsigned it is 233 and comes last. "B"
    // (66) goes before "a" (97).
    const std::map<Secret, int, ByteOrder> table = {{"b", 0}, {"ab", 0}, {"a", 0}, {"B", 0}, {"\xe9", 0}};
    std::vector<std::string> keys;
    for (const auto& entry : table) {
        keys.emplace_back(entry.first);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "b", "\xe9"}));
    // The lookup uses a std::string although the keys are Secret.
    EXPECT_EQ(table.count(std::string("ab")), 1u);
}
