#include "vault/database.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>


namespace vardeko {

namespace {

const char FIELD_SEPARATOR = ',';
// Between the records of a legacy file (adopt_sorted_records).
const char RECORD_SEPARATOR = ':';

bool key_before(const Database::Slot& left, const Database::Slot& right) {
    return key_of(left) < key_of(right);
}

const char* find_byte(const char* from, const char* end, char byte) {
    const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
    return found == nullptr ? end : static_cast<const char*>(found);
}

// The record of sorted records that starts at `start`, up to its ':' or
// the end.
Database::Slot record_at(const char* start, const char* end) {
    const char* const record_end = find_byte(start, end, RECORD_SEPARATOR);
    const char* const comma = find_byte(start, record_end, FIELD_SEPARATOR);
    return {start, comma + 1, record_end};
}

Database::Slots slots_of_sorted(std::string_view records, std::size_t count) {
    Database::Slots slots;
    slots.reserve(count);
    const char* const end = records.data() + records.size();
    const char* start = records.data();
    for (;;) {
        slots.push_back(record_at(start, end));
        if (slots.back().end == end) {
            return slots;
        }
        start = slots.back().end + 1;
    }
}

// The record under `key` in sorted records, found by a binary search over
// their bytes: a place in the middle is taken to the start of the record
// after it, which is where the byte before it is a ':'.
std::optional<Database::Slot> find_sorted(std::string_view records, std::string_view key) {
    const char* const end = records.data() + records.size();
    // Always a record's start: every record before it has a smaller key.
    const char* low = records.data();
    // Every record that starts here or later has a greater key.
    const char* high = end;
    while (low < high) {
        const char* const middle = low + (high - low) / 2;
        const char* start = low;
        if (middle != low) {
            const char* const separator = find_byte(middle - 1, high, RECORD_SEPARATOR);
            start = separator == high ? high : separator + 1;
        }
        if (start >= high) {
            high = middle;
            continue;
        }
        const Database::Slot record = record_at(start, end);
        const std::string_view found = key_of(record);
        if (found == key) {
            return record;
        }
        if (found < key) {
            low = record.end == end ? end : record.end + 1;
        } else {
            high = start;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view key_of(const Database::Slot& slot) {
    return {slot.key, static_cast<std::size_t>(slot.password - 1 - slot.key)};
}

Database::Entry entry_of(const Database::Slot& slot) {
    return {key_of(slot), std::string_view(slot.password, static_cast<std::size_t>(slot.end - slot.password)),
            std::string_view(slot.end, slot.details_size)};
}

Database::Database(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries) {
        set(entry.key, entry.password, entry.details);
    }
}

Database::Database(const Database& other) : deletions_(other.deletions_) {
    other.index();
    copy_in(other.slots_);
}

// The places stay with the bytes they point into.
Database::Database(Database&& other)
    : slots_(std::move(other.slots_)), unindexed_(std::exchange(other.unindexed_, {})),
      unindexed_count_(std::exchange(other.unindexed_count_, 0)),
      file_as_read_(std::exchange(other.file_as_read_, {})), buffers_(std::move(other.buffers_)),
      deletions_(std::move(other.deletions_)) {}

Database& Database::operator=(Database other) noexcept {
    slots_.swap(other.slots_);
    std::swap(unindexed_, other.unindexed_);
    std::swap(unindexed_count_, other.unindexed_count_);
    std::swap(file_as_read_, other.file_as_read_);
    buffers_.swap(other.buffers_);
    deletions_.swap(other.deletions_);
    return *this;
}

void Database::index() const {
    if (unindexed_.empty()) {
        return;
    }
    slots_ = slots_of_sorted(unindexed_, unindexed_count_);
    unindexed_ = {};
}

void Database::changing() {
    index();
    file_as_read_ = {};
}

std::optional<std::string_view> Database::file_as_read() const {
    return file_as_read_.empty() ? std::nullopt : std::optional<std::string_view>(file_as_read_);
}

Database::Slots::iterator Database::lower_bound(std::string_view key) {
    return std::lower_bound(slots_.begin(), slots_.end(), key,
                            [](const Slot& slot, std::string_view wanted) { return key_of(slot) < wanted; });
}

Database::Slots::const_iterator Database::lower_bound(std::string_view key) const {
    return std::lower_bound(slots_.begin(), slots_.end(), key,
                            [](const Slot& slot, std::string_view wanted) { return key_of(slot) < wanted; });
}

std::span<const Database::Slot> Database::with_prefix(std::string_view prefix) const {
    index();
    // Keys with the prefix sort together, from where the prefix would be.
    const auto first = lower_bound(prefix);
    const auto last = std::partition_point(first, slots_.cend(),
                                           [prefix](const Slot& slot) { return key_of(slot).starts_with(prefix); });
    return {first, last};
}

bool Database::contains(std::string_view key) const {
    return find(key).has_value();
}

std::optional<std::string_view> Database::find(std::string_view key) const {
    const std::optional<Entry> entry = find_entry(key);
    return entry ? std::optional<std::string_view>(entry->password) : std::nullopt;
}

std::optional<Database::Entry> Database::find_entry(std::string_view key) const {
    if (!unindexed_.empty()) {
        const std::optional<Slot> found = find_sorted(unindexed_, key);
        return found ? std::optional<Entry>(entry_of(*found)) : std::nullopt;
    }
    const auto place = lower_bound(key);
    if (place == slots_.end() || key_of(*place) != key) {
        return std::nullopt;
    }
    return entry_of(*place);
}

void Database::wipe_password(const Slot& slot) {
    wipe_memory(const_cast<char*>(slot.password), static_cast<std::size_t>(slot.end - slot.password) + slot.details_size);
}

void Database::forget_deletion(std::string_view key) {
    if (const auto deleted = deletions_.find(key); deleted != deletions_.end()) {
        deletions_.erase(deleted);
    }
}

void Database::note_deleted(std::string_view key, std::int64_t when) {
    deletions_.insert_or_assign(std::string(key), when);
}

void Database::set(std::string_view key, std::string_view password, std::string_view details) {
    changing();
    // Built where it is kept: a short record would otherwise leave a copy
    // of the password on the stack. A deque keeps its elements in place, so
    // `password` may point into another of them.
    Secret& kept = buffers_.emplace_back();
    kept.reserve(key.size() + 1 + password.size() + details.size());
    kept += key;
    kept += FIELD_SEPARATOR;
    kept += password;
    const std::size_t end = kept.size();
    kept += details;
    const Slot slot{kept.data(), kept.data() + key.size() + 1, kept.data() + end, details.size()};
    forget_deletion(key);
    const auto place = lower_bound(key);
    if (place != slots_.end() && key_of(*place) == key) {
        wipe_password(*place);
        *place = slot;
    } else {
        slots_.insert(place, slot);
    }
}

void Database::set_all(const std::vector<Entry>& entries) {
    changing();
    std::size_t length = 0;
    for (const Entry& entry : entries) {
        length += entry.key.size() + 1 + entry.password.size() + entry.details.size();
    }
    Secret buffer;
    buffer.reserve(length);
    Slots places;
    places.reserve(entries.size());
    // Whatever order the caller meant: a table out of order finds nothing
    // by binary search, so only keys that ascend strictly skip the sort.
    bool in_key_order = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        in_key_order = in_key_order && (i == 0 || std::string_view(entries[i - 1].key) < entry.key);
        const char* const start = buffer.data() + buffer.size();
        buffer += entry.key;
        buffer += FIELD_SEPARATOR;
        buffer += entry.password;
        const char* const end = buffer.data() + buffer.size();
        buffer += entry.details;
        places.push_back({start, start + entry.key.size() + 1, end, entry.details.size()});
    }
    if (!deletions_.empty()) {
        for (const Entry& entry : entries) {
            forget_deletion(entry.key);
        }
    }
    adopt(std::move(buffer), std::move(places), in_key_order);
}

bool Database::erase(std::string_view key) {
    changing();
    const auto place = lower_bound(key);
    if (place == slots_.end() || key_of(*place) != key) {
        return false;
    }
    wipe_password(*place);
    slots_.erase(place);
    return true;
}

bool Database::rename(std::string_view from, std::string_view to) {
    changing();
    const std::optional<Entry> entry = find_entry(from);
    if (!entry) {
        return false;
    }
    if (from == to) {
        return true;
    }
    // The new record is built from the old bytes, which are wiped after.
    const Slot old = *lower_bound(from);
    set(to, entry->password, entry->details);
    const auto place = lower_bound(from);
    if (place != slots_.end() && place->key == old.key) {
        wipe_password(*place);
        slots_.erase(place);
    }
    return true;
}

void Database::clear() {
    // Moving a fresh table in frees every buffer, and the blocks that held
    // short ones in place, through the wiping allocator.
    *this = Database();
}

// The entries alone: two tables that hold the same entries are the same
// vault, whatever each remembers of deletions.
bool Database::operator==(const Database& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

void Database::merge_slots(Slots incoming) {
    if (slots_.empty()) {
        slots_ = std::move(incoming);
        return;
    }
    Slots merged;
    merged.reserve(slots_.size() + incoming.size());
    auto mine = slots_.begin();
    for (const Slot& theirs : incoming) {
        const std::string_view key = key_of(theirs);
        while (mine != slots_.end() && key_of(*mine) < key) {
            merged.push_back(*mine++);
        }
        if (mine != slots_.end() && key_of(*mine) == key) {
            wipe_password(*mine);
            ++mine;
        }
        merged.push_back(theirs);
    }
    merged.insert(merged.end(), mine, slots_.end());
    slots_ = std::move(merged);
}

void Database::adopt(Secret&& buffer, Slots slots, bool in_key_order, bool whole_file) {
    const bool was_empty = empty();
    changing();
    if (!in_key_order) {
        std::stable_sort(slots.begin(), slots.end(), key_before);
        // Of each run of equal keys the last, as the file's later record
        // replaced the earlier one.
        auto unique_end = slots.begin();
        for (auto slot = slots.begin(); slot != slots.end(); ++slot) {
            if (std::next(slot) == slots.end() || key_of(*slot) != key_of(*std::next(slot))) {
                *unique_end++ = *slot;
            }
        }
        slots.erase(unique_end, slots.end());
    }
    // Moving a Secret keeps its heap block where it is, but bytes short
    // enough to live inside it move with it.
    const char* const before = buffer.data();
    Secret& kept = buffers_.emplace_back(std::move(buffer));
    if (kept.data() != before) {
        for (Slot& slot : slots) {
            slot.end = kept.data() + (slot.end - before);
            slot.password = kept.data() + (slot.password - before);
            slot.key = kept.data() + (slot.key - before);
        }
    }
    merge_slots(std::move(slots));
    if (whole_file && was_empty) {
        file_as_read_ = kept;
    }
}

void Database::adopt_sorted_records(Secret&& file, std::size_t records_start, std::size_t count) {
    if (!empty() || records_start >= file.size()) {
        Slots slots = records_start < file.size() ? slots_of_sorted(std::string_view(file).substr(records_start), count)
                                                  : Slots();
        adopt(std::move(file), std::move(slots), true, true);
        return;
    }
    const Secret& kept = buffers_.emplace_back(std::move(file));
    unindexed_ = std::string_view(kept).substr(records_start);
    unindexed_count_ = count;
    file_as_read_ = kept;
}

void Database::copy_in(const Slots& records) {
    if (records.empty()) {
        return;
    }
    std::size_t length = 0;
    for (const Slot& slot : records) {
        length += static_cast<std::size_t>(slot.end - slot.key) + slot.details_size;
    }
    Secret buffer;
    buffer.reserve(length);
    Slots places;
    places.reserve(records.size());
    for (const Slot& slot : records) {
        const char* const start = buffer.data() + buffer.size();
        buffer.append(slot.key, slot.end + slot.details_size);
        places.push_back({start, start + (slot.password - slot.key), start + (slot.end - slot.key), slot.details_size});
    }
    adopt(std::move(buffer), std::move(places), true);
}

void Database::erase_all(const std::vector<std::string_view>& keys) {
    if (keys.empty()) {
        return;
    }
    changing();
    // Both lists ascend, so one pass finds every key.
    auto next = keys.cbegin();
    std::erase_if(slots_, [&](const Slot& slot) {
        const std::string_view key = key_of(slot);
        while (next != keys.cend() && *next < key) {
            ++next;
        }
        if (next == keys.cend() || *next != key) {
            return false;
        }
        wipe_password(slot);
        return true;
    });
}

}  // namespace vardeko
