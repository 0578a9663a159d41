#include "vault/digest.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace vardeko {

namespace {

const std::size_t DIGEST_LANES = 8;
const std::size_t STRIPES_PER_ROUND = 16;
const std::uint64_t GOLDEN = 0x9e3779b97f4a7c15;

constexpr std::uint64_t finish_mixing(std::uint64_t value) {
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9;
    value = (value ^ (value >> 27)) * 0x94d049bb133111eb;
    return value ^ (value >> 31);
}

// A different key for each lane of each stripe of a round.
constexpr std::array<std::uint64_t, DIGEST_LANES * STRIPES_PER_ROUND> digest_keys() {
    std::array<std::uint64_t, DIGEST_LANES * STRIPES_PER_ROUND> keys{};
    std::uint64_t state = 0;
    for (std::uint64_t& key : keys) {
        state += GOLDEN;
        key = finish_mixing(state);
    }
    return keys;
}

constexpr std::array<std::uint64_t, DIGEST_LANES * STRIPES_PER_ROUND> DIGEST_KEYS = digest_keys();

// Inlined into the loop over a piece's stripes, which the compiler then
// turns into vector code.
[[gnu::always_inline]] inline void take_stripe(std::uint64_t (&lanes)[DIGEST_LANES], const char* stripe,
                                               const std::uint64_t* keys) {
    for (std::size_t lane = 0; lane < DIGEST_LANES; ++lane) {
        std::uint64_t word;
        std::memcpy(&word, stripe + lane * sizeof word, sizeof word);
        const std::uint64_t keyed = word ^ keys[lane];
        lanes[lane ^ 1] += word;
        lanes[lane] += (keyed & 0xffffffff) * (keyed >> 32);
    }
}

// Tells versions of the vault file apart, and runs at memory speed so that
// every read of a large vault can afford it: eight lanes of 32-bit
// multiplies over 64-byte stripes, with keys that change from stripe to
// stripe and a scramble after each round (the scheme of XXH3's long
// inputs), which compilers turn into vector code. Not a defence against
// someone who forges a file: no digest of a file on the user's own disk is.
}  // namespace

[[gnu::always_inline]] inline void Digester::take(const char* stripe) {
    take_stripe(lanes_, stripe, &DIGEST_KEYS[(stripes_ % STRIPES_PER_ROUND) * DIGEST_LANES]);
    if (++stripes_ % STRIPES_PER_ROUND == 0) {
        for (std::size_t lane = 0; lane < DIGEST_LANES; ++lane) {
            lanes_[lane] = ((lanes_[lane] ^ (lanes_[lane] >> 47)) ^ DIGEST_KEYS[lane]) * 0x9e3779b1;
        }
    }
}

void Digester::add(std::string_view piece) {
    size_ += piece.size();
    if (carried_size_ > 0) {
        const std::size_t taken = std::min(piece.size(), STRIPE - carried_size_);
        std::memcpy(carried_ + carried_size_, piece.data(), taken);
        carried_size_ += taken;
        piece.remove_prefix(taken);
        if (carried_size_ < STRIPE) {
            return;
        }
        take(carried_);
        carried_size_ = 0;
    }
    const std::size_t whole = piece.size() - piece.size() % STRIPE;
    for (std::size_t start = 0; start < whole; start += STRIPE) {
        take(piece.data() + start);
    }
    std::memcpy(carried_, piece.data() + whole, piece.size() - whole);
    carried_size_ = piece.size() - whole;
}

// The last stripe, filled up with zero bytes, is taken even when it is
// empty.
std::size_t Digester::finish() {
    std::memset(carried_ + carried_size_, 0, STRIPE - carried_size_);
    take(carried_);
    carried_size_ = 0;
    std::uint64_t digest = finish_mixing(size_ * GOLDEN);
    for (const std::uint64_t lane : lanes_) {
        digest = finish_mixing(digest ^ lane);
    }
    return static_cast<std::size_t>(digest);
}

std::size_t digest_of(std::string_view bytes) {
    Digester digester;
    digester.add(bytes);
    return digester.finish();
}

FileStamp stamp_of(std::string_view contents) {
    return {true, contents.size(), digest_of(contents)};
}

}  // namespace vardeko
