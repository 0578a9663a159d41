#pragma once

// The keys of an import's rows that would share one: told apart by what
// else the rows hold, so that no row is dropped for another that holds a
// different password.

#include <cstddef>
#include <string>
#include <vector>

#include "vault/csv_import.h"
#include "vault/entry_details.h"

namespace vardeko {

// Where a piece of text is in a buffer.
struct Span {
    std::size_t at = 0;
    std::size_t size = 0;
};

// A row worth filing, before its key is final: its key and password are
// in the plan's buffer, the parts that may tell it apart in another.
struct Candidate {
    std::size_t line;
    ImportPlan::Row row;
    Span user;
    // The group or folder, below the root group.
    Span group;
    Span host;
    // Of every field: rows alike in every column are one entry.
    std::size_t digest;
    // The same as an earlier row in every column: filed once.
    bool repeated = false;
};

// Gives every candidate a key of its own: rows of one key are filed under
// "key_(user)" (where they have one), those that still share one under
// "_(group)" after it, then "_(host)", then a number ("_(2)") in the file's
// order. A row alike in every column to an earlier one of its key is marked
// `repeated` instead. Suffixes go to the end of `bytes`; `details` holds the
// spans' text.
void tell_keys_apart(std::vector<Candidate>& candidates, Secret& bytes, const std::string& details);

// The candidates' indices in key order, rows of one key in the file's.
std::vector<std::size_t> in_key_order(const std::vector<Candidate>& candidates, const Secret& bytes,
                                      const std::vector<std::size_t>& order);

// Appends `text` as a key: without the blanks around it, a blank inside
// as '_'. Appended where it is kept, so that a row costs no string of its
// own (Secret or std::string).
template <typename Text>
void append_key(Text& out, std::string_view text);

// The rest of an import's plan once every row is a candidate, whatever file
// the rows came from: their keys told apart, rows the vault cannot take
// skipped with the reason, the rest in key order against what the vault
// holds. `fields_of_row` by candidate: what of each a legacy vault loses.
void finish_import_plan(ImportPlan& plan, std::vector<Candidate>& candidates, const std::string& details,
                        const std::vector<DetailsLeftOut>& fields_of_row, const Database& vault, bool sealed);

// The candidates of an import whose rows come as entries (a KeePass
// database's, a JSON export's items) rather than as CSV rows: what
// finish_import_plan and name_partly_kept take, made a row at a time.
struct CandidateRows {
    std::vector<Candidate> candidates;
    // The text of the candidates' spans.
    std::string details;
    std::vector<DetailsLeftOut> fields_of_row;
    // By candidate: what the entry loses, for the summary; empty for none.
    std::vector<std::string> lost;
    // What tells rows alike in every field apart, made in one buffer.
    Secret scratch;

    // Appends a row's key to the plan's bytes, at `key_at`: its title,
    // else its address's host. False when the row cannot be filed (no
    // key; without `sealed`, no password): it is skipped with the reason,
    // its key taken back. `title` names the title in the reason ("name").
    bool begin(ImportPlan& plan, std::size_t line, std::string_view title, std::string_view url,
               std::string_view password, bool sealed, std::string_view title_word, std::size_t& key_at);
    // Files the row begun at `key_at` with its password and details.
    void add(ImportPlan& plan, std::size_t line, std::size_t key_at, std::string_view password,
             const EntryDetails& row, bool sealed, std::string what_is_lost);
};

// Once the plan is finished: each row it files whose candidate loses
// something (`lost` by candidate: what, or empty) goes to `partly_kept`,
// in the file's order.
void name_partly_kept(ImportPlan& plan, const std::vector<Candidate>& candidates, const std::vector<std::string>& lost);

}  // namespace vardeko
