/*
 * Collects an import's rows as candidates and gives those that would share a key different ones.
 * CandidateRows::begin writes a row's key to the plan's bytes and add puts the password and
 * details right behind it; tell_keys_apart then appends longer keys to the same buffer, and
 * name_partly_kept matches the finished plan's rows to candidates by where their keys lie.
 * Everything refers to text by offset, since the buffers move as they grow. Rows are named by
 * their index in `candidates`, which stands for the file's order and which `lost` and
 * `fields_of_row` share.
 */
#include "vault/import_keys.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "vault/csv_columns.h"
#include "vault/digest.h"

namespace vardeko {

namespace {

enum class Part { User, Group, Host, Number };

// The view points into `bytes` and holds only until something is appended there.
std::string_view key_of(const Candidate& candidate, const Secret& bytes) {
    return {bytes.data() + candidate.row.key_at, candidate.row.key_size};
}

std::string_view password_of(const Candidate& candidate, const Secret& bytes) {
    return {bytes.data() + candidate.row.password_at, candidate.row.password_size};
}

std::string_view text_of(const Span& span, const std::string& details) {
    return std::string_view(details).substr(span.at, span.size);
}

// Only the key's place changes: the old key's bytes stay where they are, and so do the password's
// and details' offsets. The key is built in a string of its own because appending to `bytes` may
// move the text that key_of views.
void add_suffix(Candidate& candidate, Secret& bytes, std::string_view part) {
    const std::string key = std::string(key_of(candidate, bytes)) + "_(" + std::string(part) + ")";
    candidate.row.key_at = bytes.size();
    candidate.row.key_size = key.size();
    bytes += key;
}

// Marks the rows of `run` alike in every column to an earlier one; the
// others, in the file's order.
std::vector<std::size_t> without_repeats(std::vector<Candidate>& candidates, const Secret& bytes,
                                         std::vector<std::size_t> run) {
    // The password is compared as well as the digest, so that a chance match of digests cannot
    // drop a row with another password.
    const auto same_row = [&](std::size_t left, std::size_t right) {
        return candidates[left].digest == candidates[right].digest &&
               password_of(candidates[left], bytes) == password_of(candidates[right], bytes);
    };
    // Puts like rows side by side with the earliest first, so that comparing neighbours is enough:
    // of like rows 2, 5 and 9, row 2 is kept and 5 and 9 are marked.
    std::sort(run.begin(), run.end(), [&](std::size_t left, std::size_t right) {
        if (candidates[left].digest != candidates[right].digest) {
            return candidates[left].digest < candidates[right].digest;
        }
        const int order = password_of(candidates[left], bytes).compare(password_of(candidates[right], bytes));
        return order != 0 ? order < 0 : left < right;
    });
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (i > 0 && same_row(run[i - 1], run[i])) {
            candidates[run[i]].repeated = true;
        } else {
            kept.push_back(run[i]);
        }
    }
    // Back from digest order to the file's, which decides who keeps the plain key and who gets
    // which number.
    std::sort(kept.begin(), kept.end());
    return kept;
}

// The rows of `run` (in the file's order) by their keys, each group in the
// file's order.
std::vector<std::vector<std::size_t>> grouped_by_key(const std::vector<Candidate>& candidates, const Secret& bytes,
                                                     const std::vector<std::size_t>& run) {
    const std::vector<std::size_t> sorted = in_key_order(candidates, bytes, run);
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || key_of(candidates[sorted[i - 1]], bytes) != key_of(candidates[sorted[i]], bytes)) {
            groups.emplace_back();
        }
        groups.back().push_back(sorted[i]);
    }
    return groups;
}

// Tells apart the rows of `run`, which share a key, by `part` and the
// parts after it.
void split(std::vector<Candidate>& candidates, Secret& bytes, const std::string& details,
           const std::vector<std::size_t>& run, Part part) {
    if (run.size() < 2) {
        return;
    }
    if (part == Part::Number) {
        // The first row keeps the key as it is, so three rows of "Forum" become "Forum",
        // "Forum_(2)" and "Forum_(3)".
        for (std::size_t i = 1; i < run.size(); ++i) {
            add_suffix(candidates[run[i]], bytes, std::to_string(i + 1));
        }
        return;
    }
    const auto span_of = [part](const Candidate& candidate) {
        return part == Part::User ? candidate.user : part == Part::Group ? candidate.group : candidate.host;
    };
    const Part next = part == Part::User ? Part::Group : part == Part::Group ? Part::Host : Part::Number;
    // Stays valid through the calls below: suffixes grow `bytes`, never `details`.
    const std::string_view first = text_of(span_of(candidates[run[0]]), details);
    const bool all_alike = std::all_of(run.begin(), run.end(), [&](std::size_t index) {
        return text_of(span_of(candidates[index]), details) == first;
    });
    // Every row with a user name gets it, as imports always did; a group or
    // a host that all of them share would only lengthen the keys.
    if (all_alike && part != Part::User) {
        split(candidates, bytes, details, run, next);
        return;
    }
    // A row without this part keeps its key and so forms a group with the others that lack it.
    // Users "alice", "alice" and none under "Forum" give two rows of "Forum_(alice)" and one
    // "Forum"; only the pair goes on to be split by group.
    for (const std::size_t index : run) {
        const std::string_view text = text_of(span_of(candidates[index]), details);
        if (!text.empty()) {
            add_suffix(candidates[index], bytes, text);
        }
    }
    // The groups hold indices, not views of keys, so the splits may append to `bytes` while the
    // loop runs.
    for (const std::vector<std::size_t>& group : grouped_by_key(candidates, bytes, run)) {
        split(candidates, bytes, details, group, next);
    }
}

}  // namespace

std::vector<std::size_t> in_key_order(const std::vector<Candidate>& candidates, const Secret& bytes,
                                      const std::vector<std::size_t>& order) {
    // The first eight bytes of each key, compared as one number, settle most
    // comparisons without reaching into the keys.
    struct Place {
        std::uint64_t prefix;
        std::size_t index;
    };
    std::vector<Place> places;
    places.reserve(order.size());
    for (const std::size_t index : order) {
        const std::string_view key = key_of(candidates[index], bytes);
        std::uint64_t prefix = 0;
        for (std::size_t byte = 0; byte < 8; ++byte) {
            // The first byte ends up highest and short keys are filled with zeros, so numbers
            // compare as the keys do: "ab" gives 0x6162000000000000, below "abc" with
            // 0x6162630000000000. Without the cast, a byte above 0x7F could be negative and spoil
            // the bytes before it.
            prefix = prefix << 8 | (byte < key.size() ? static_cast<unsigned char>(key[byte]) : 0u);
        }
        places.push_back({prefix, index});
    }
    std::sort(places.begin(), places.end(), [&](const Place& left, const Place& right) {
        if (left.prefix != right.prefix) {
            return left.prefix < right.prefix;
        }
        // Reached when the first eight bytes agree, as in "Facebook" and "Facebook_(2)". The index
        // settles equal keys, since std::sort alone would not keep their order.
        const int order_of_keys = key_of(candidates[left.index], bytes).compare(key_of(candidates[right.index], bytes));
        return order_of_keys != 0 ? order_of_keys < 0 : left.index < right.index;
    });
    std::vector<std::size_t> sorted;
    sorted.reserve(places.size());
    for (const Place& place : places) {
        sorted.push_back(place.index);
    }
    return sorted;
}

void tell_keys_apart(std::vector<Candidate>& candidates, Secret& bytes, const std::string& details) {
    std::vector<std::size_t> all(candidates.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    bool split_any = false;
    for (const std::vector<std::size_t>& run : grouped_by_key(candidates, bytes, all)) {
        if (run.size() > 1) {
            split(candidates, bytes, details, without_repeats(candidates, bytes, run), Part::User);
            split_any = true;
        }
    }
    // No key was shared and none was made, so all are still different.
    if (!split_any) {
        return;
    }
    // A key made above may be another row's title ("Forum_(alice)"): the
    // later rows of such a key get the first number free.
    std::vector<std::size_t> kept;
    // Repeated rows still have their old key and would otherwise count as rivals for it.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!candidates[i].repeated) {
            kept.push_back(i);
        }
    }
    std::unordered_set<std::string> taken;
    for (const std::vector<std::size_t>& run : grouped_by_key(candidates, bytes, kept)) {
        if (run.size() == 1) {
            continue;
        }
        // Filled at the first clash only, as most of its cost is copying every key. The copies are
        // needed because views would not outlast the appends below.
        if (taken.empty()) {
            for (const std::size_t index : kept) {
                taken.emplace(key_of(candidates[index], bytes));
            }
        }
        const std::vector<std::size_t> different = without_repeats(candidates, bytes, run);
        // The first row in the file keeps the key. Two rows of "Forum" without a user and one of
        // user "2" can lead here: the second row was numbered "Forum_(2)", which is also the
        // third's key, so the third becomes "Forum_(2)_(2)".
        for (std::size_t i = 1; i < different.size(); ++i) {
            const std::string key(key_of(candidates[different[i]], bytes));
            std::size_t number = 2;
            while (taken.contains(key + "_(" + std::to_string(number) + ")")) {
                ++number;
            }
            add_suffix(candidates[different[i]], bytes, std::to_string(number));
            // Entered at once, so that neither the next row nor a later run picks the same key.
            taken.emplace(key_of(candidates[different[i]], bytes));
        }
    }
}

// Needs `lost` to have an element for each candidate, and the candidates' `key_at` as they are
// after the keys were told apart.
void name_partly_kept(ImportPlan& plan, const std::vector<Candidate>& candidates, const std::vector<std::string>& lost) {
    // Telling keys apart gives some rows a key of their own, at a place of
    // its own: rows are matched to their candidates by where the key is.
    std::map<std::size_t, std::size_t> candidate_of_key_at;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        candidate_of_key_at[candidates[i].row.key_at] = i;
    }
    for (const ImportPlan::Row& row : plan.rows) {
        const auto found = candidate_of_key_at.find(row.key_at);
        if (found != candidate_of_key_at.end() && !lost[found->second].empty()) {
            plan.partly_kept.push_back({candidates[found->second].line, std::string(plan.key_of(row)), lost[found->second]});
        }
    }
    std::sort(plan.partly_kept.begin(), plan.partly_kept.end(),
              [](const SkippedRow& left, const SkippedRow& right) { return left.line < right.line; });
}

// The key is written straight into the plan's bytes, and an unchanged size means that it came out
// empty. After a true result nothing may be appended there before add, which takes all from
// `key_at` to the end as the key.
bool CandidateRows::begin(ImportPlan& plan, std::size_t line, std::string_view title, std::string_view url,
                          std::string_view password, bool sealed, std::string_view title_word, std::size_t& key_at) {
    key_at = plan.bytes.size();
    append_key(plan.bytes, title);
    if (plan.bytes.size() == key_at) {
        append_key(plan.bytes, host_of(url));
    }
    std::string why;
    if (plan.bytes.size() == key_at) {
        // A missing key is reported ahead of a missing password, and such a row does not count in
        // `passwordless_rows`.
        why = "it has neither a " + std::string(title_word) + " nor an address to file it under";
    } else if (password.empty() && !sealed) {
        why = "it has no password";
        ++plan.passwordless_rows;
    }
    if (why.empty()) {
        return true;
    }
    // The key is copied into the reason before the resize takes it out of the buffer.
    plan.skipped.push_back({line, std::string(std::string_view(plan.bytes).substr(key_at)), why});
    plan.bytes.resize(key_at);
    return false;
}

void CandidateRows::add(ImportPlan& plan, std::size_t line, std::size_t key_at, std::string_view password,
                        const EntryDetails& row, bool sealed, std::string what_is_lost) {
    // Measures the span after appending, since append_key drops the blanks around the text.
    const auto detail = [this](std::string_view text) {
        const std::size_t at = details.size();
        append_key(details, text);
        return Span{at, details.size() - at};
    };
    const std::size_t key_size = plan.bytes.size() - key_at;
    // The zero bytes keep the fields apart: key "ab" with password "c" must not give the same text
    // as "a" with "bc". The key is still the one from the file, without a suffix, so rows of
    // different titles differ here even if their keys later meet.
    scratch.assign(std::string_view(plan.bytes).substr(key_at, key_size));
    scratch += '\0';
    scratch += password;
    scratch += '\0';
    const Secret encoded = encode_details(row);
    scratch += encoded;
    // Sets the password's place before the password is there: it must be the next thing appended
    // to `plan.bytes`, with the details after it.
    candidates.push_back({line, {key_at, key_size, key_at + key_size, password.size()}, detail(row.username),
                          detail(row.group), detail(host_of(row.url)), digest_of(scratch)});
    plan.bytes += password;
    if (sealed) {
        candidates.back().row.details_at = plan.bytes.size();
        candidates.back().row.details_size = encoded.size();
        plan.bytes += encoded;
    }
    // Pushed for every row, even when nothing is lost, to keep both lists in step with
    // `candidates`.
    fields_of_row.push_back(fields_in(row));
    lost.push_back(std::move(what_is_lost));
}

}  // namespace vardeko
