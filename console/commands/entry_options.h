#pragma once

// The fields that set and gen file with a password in one go (--username
// U, --url URL, --notes -, --tag T, --expires DATE), and the notes that
// they and edit's --append read: typed up to a line of a single dot, or
// every line of standard input.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/outcome.h"
#include "vault/entry_details.h"

namespace vardeko {

// The value that clears a field rather than sets it.
inline constexpr std::string_view CLEAR_WORD = "-";

struct EntryOptions {
    // nullopt leaves the field as it is; an empty one clears it (given as
    // -).
    std::optional<std::string> username;
    std::optional<std::string> url;
    // --notes -: the notes are read, never taken from the arguments, where
    // other users of the system can see them.
    bool notes_read = false;
    // The entry's tags, in the order given, each once whatever its case;
    // empty: cleared (--tag -).
    std::optional<Tags> tags;
    // The end of the day given (23:59:59 UTC), as edit takes it; 0: never
    // (--expires -).
    std::optional<std::int64_t> expires;

    bool empty() const { return !username && !url && !notes_read && !tags && !expires; }
};

// The options split off a command's arguments (split_options), as name
// and value pairs; nullopt, with `problem` saying why, when a value cannot
// be taken.
std::optional<EntryOptions> parse_entry_options(std::span<const std::string> options, std::string& problem);

// Sets in `details` what `options` give, the notes read in `notes`.
void apply_entry_options(EntryDetails& details, const EntryOptions& options, const Secret& notes);

// Says, a line a field, what apply_entry_options set for `key`.
void say_fields_filed(Console& console, const EntryOptions& options, const Secret& notes, const std::string& key);

// The rest of `lines` to their end, each line end as "\n" (a "\r\n" too).
Secret rest_of_lines(PasswordLines& lines);
// The same without the last line's end: what a script gives as notes.
Secret rest_of_lines_as_text(PasswordLines& lines);

// Lines typed one a line at "> ", up to a line of a single dot, joined by
// "\n". False when the typing ended otherwise (Ctrl+C, Ctrl+D, no
// terminal), with nothing to take.
bool type_note_lines(Console& console, Secret& notes);

// Notes for a command that reads them: from standard input where a script
// gives them (what is left of it), typed otherwise. False as
// type_note_lines.
bool read_notes(Console& console, Secret& notes);

}  // namespace vardeko
