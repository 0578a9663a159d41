#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <map>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "platform/block_allocator.h"
#include "platform/secret.h"

namespace vardeko {

// An entry as it was before this run changed it: its password and its
// encoded details (entry_details.h).
struct Before {
    Secret password;
    Secret details;
};

// What a run changed since it last saved: each key it changed, with what
// the key held before the first change (none when it held nothing).
// Until the run saves, these keys are its own against other runs' saves.
using Changes = std::map<Secret, std::optional<Before>, ByteOrder,
                         WipingAllocator<std::pair<const Secret, std::optional<Before>>>>;

// Keys deleted in a sealed vault, with when (seconds since the epoch): a
// merge with another copy keeps an entry deleted only where it was not
// changed after.
using Deletions = std::map<std::string, std::int64_t, ByteOrder>;

// Login key -> password and details, ordered by key as ByteOrder orders
// them.
//
// Opening a vault allocates nothing per entry, so a million entries cost
// little more than reading the file: the decrypted file stays the one wiped
// buffer it was decrypted in, and the table is a sorted array of places in
// it. Entries set later own their
// bytes, kept beside it and wiped the same way. Every key and password is
// stored as "key,password" in one of these buffers, its encoded details
// (entry_details.h; none in a legacy vault) right after; a sealed vault's
// keys may hold a ',' themselves, so each entry's place says where its
// password begins. A legacy file as vardeko writes it gets its array of
// places only when a command first needs more than a lookup
// (adopt_sorted_records).
class Database {
public:
    struct Entry {
        std::string_view key;
        std::string_view password;
        // Encoded; empty when the entry has none.
        std::string_view details = {};
        bool operator==(const Entry&) const = default;
    };

    // Where one entry's bytes are: the key, one separator byte, the
    // password, the details.
    struct Slot {
        const char* key;
        const char* password;
        // One past the password's last byte, where the details start.
        const char* end;
        std::size_t details_size = 0;
    };
    using Slots = std::vector<Slot, BlockAllocator<Slot>>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Entry;

        const_iterator() = default;
        explicit const_iterator(const Slot* slot) : slot_(slot) {}
        Entry operator*() const;
        const_iterator& operator++() {
            ++slot_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++slot_;
            return before;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        const Slot* slot_ = nullptr;
    };

    Database() = default;
    // Later entries win over earlier ones with the same key.
    Database(std::initializer_list<Entry> entries);
    Database(const Database& other);
    Database(Database&& other);
    Database& operator=(Database other) noexcept;
    ~Database() = default;

    std::size_t size() const { return unindexed_.empty() ? slots_.size() : unindexed_count_; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const {
        index();
        return const_iterator(slots_.data());
    }
    const_iterator end() const {
        index();
        return const_iterator(slots_.data() + slots_.size());
    }

    bool contains(std::string_view key) const;
    // The entries whose keys begin with `prefix`, in key order.
    std::span<const Slot> with_prefix(std::string_view prefix) const;
    // The password filed under `key`; valid until the table changes.
    std::optional<std::string_view> find(std::string_view key) const;
    // The whole entry filed under `key`; valid until the table changes.
    std::optional<Entry> find_entry(std::string_view key) const;

    // Files `password` and `details` under `key`, replacing what was there;
    // the replaced bytes are wiped.
    void set(std::string_view key, std::string_view password, std::string_view details = {});

    // Files each of `entries` as set does (of two with one key the later
    // wins), in one buffer: many entries at once cost one pass, not an
    // insert each, and no sort when their keys ascend already.
    void set_all(const std::vector<Entry>& entries);

    // Removes the entry under `key`, its bytes wiped; false when there was
    // none.
    bool erase(std::string_view key);

    // Files the entry of `from` under `to`, replacing what `to` held, and
    // removes `from`: the old bytes are wiped, so no copy stays behind.
    // False when there is no `from`.
    bool rename(std::string_view from, std::string_view to);

    // Keys deleted, with when; a key filed again is no longer among them.
    const Deletions& deletions() const { return deletions_; }
    void note_deleted(std::string_view key, std::int64_t when);
    void set_deletions(Deletions deletions) { deletions_ = std::move(deletions); }

    void clear();

    // Calls `take` with each entry as the file stores it, "key,password",
    // in key order.
    template <typename Take>
    void for_each_record(Take take) const;

    bool operator==(const Database& other) const;

    // For the vault reader: takes over a buffer of records and the places of
    // the entries in it, in the buffer's order (a later duplicate wins), or
    // `in_key_order` when their keys ascend strictly already, as in a file
    // vardeko wrote. Entries with keys already in the table replace them.
    // `whole_file`: the buffer is the decrypted file the empty table is read
    // from (see file_as_read).
    void adopt(Secret&& buffer, Slots slots, bool in_key_order, bool whole_file = false);

    // For the legacy reader: takes over the decrypted file whose `count`
    // records, from `records_start` on, are each "key,password" (one ',')
    // joined by ':', their keys ascending strictly, as vardeko writes them.
    // Until something needs the index, a key is looked up in the bytes
    // themselves by a binary search, so that a command that looks up one
    // key, or none, does not pay for indexing a million.
    void adopt_sorted_records(Secret&& file, std::size_t records_start, std::size_t count);

    // The decrypted file the table was read from, byte for byte (adopt with
    // `whole_file`, adopt_sorted_records), until the table first changes;
    // none after that, or when it was read otherwise.
    std::optional<std::string_view> file_as_read() const;

    // Removes the entries under `keys` (ascending), their bytes wiped, in
    // one pass over the table; keys it has not got are passed over.
    void erase_all(const std::vector<std::string_view>& keys);

private:
    // Slots ordered by key, one per key; built on first need while
    // `unindexed_` holds records (adopt_sorted_records).
    mutable Slots slots_;
    mutable std::string_view unindexed_;
    std::size_t unindexed_count_ = 0;
    std::string_view file_as_read_;
    // The buffers the slots point into. A deque never moves its elements,
    // so places in short buffers (held inside the Secret itself) stay put.
    std::deque<Secret, WipingAllocator<Secret>> buffers_;
    Deletions deletions_;

    // Builds the index of the records not indexed yet.
    void index() const;
    // Before a change: the bytes are no longer the file's.
    void changing();
    Slots::iterator lower_bound(std::string_view key);
    Slots::const_iterator lower_bound(std::string_view key) const;
    // Puts the sorted, unique `incoming` slots into the table; on equal keys
    // the incoming one wins.
    void merge_slots(Slots incoming);
    // A key filed again is no longer deleted.
    void forget_deletion(std::string_view key);
    // Wipes the password and the details.
    void wipe_password(const Slot& slot);
    // Files copies of `records` (sorted, unique) in one new buffer.
    void copy_in(const Slots& records);
};

std::string_view key_of(const Database::Slot& slot);
Database::Entry entry_of(const Database::Slot& slot);

inline Database::Entry Database::const_iterator::operator*() const {
    return entry_of(*slot_);
}

template <typename Take>
void Database::for_each_record(Take take) const {
    index();
    for (const Slot& slot : slots_) {
        take(std::string_view(slot.key, static_cast<std::size_t>(slot.end - slot.key)));
    }
}

}  // namespace vardeko
