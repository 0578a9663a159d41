/*
 * Turns option pairs into EntryOptions, files those in an entry's details and reports each field
 * filed. The text of the notes is never in the options, which only record that notes are wanted:
 * they have to be read between parsing and applying, and the same Secret handed to
 * apply_entry_options and say_fields_filed so that the report matches what was filed. The reading
 * functions below take notes from what is left of standard input or from typed lines.
 */
#include "console/commands/entry_options.h"

#include <algorithm>

#include "console/commands/fields.h"
#include "console/prompts.h"

namespace vardeko {

namespace {

// A one-line field's value: a line break would make it two lines of a
// listing, and other control characters would draw on a screen.
bool is_one_line(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below
        // 0x20; the cast lets accented letters through. Tabs are refused with the other control
        // characters.
        const unsigned char byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

std::optional<EntryOptions> parse_entry_options(std::span<const std::string> options, std::string& problem) {
    EntryOptions parsed;
    std::vector<std::string> tags;
    // Steps from pair to pair. An option given twice keeps its last value, except --tag, whose
    // values are gathered and judged together after the loop.
    for (std::size_t i = 0; i + 1 < options.size(); i += 2) {
        const std::string& name = options[i];
        const std::string& value = options[i + 1];
        if (name == "--notes") {
            if (value != CLEAR_WORD) {
                problem = "--notes takes - and reads the notes (typed, or the lines of standard input after the "
                          "password's): other users of the system can read a program's arguments";
                return std::nullopt;
            }
            parsed.notes_read = true;
            continue;
        }
        if (name == "--tag") {
            tags.push_back(value);
            continue;
        }
        if (name == "--expires") {
            if (value == CLEAR_WORD) {
                parsed.expires = 0;
            } else if (const std::optional<std::int64_t> end = parse_expiry_date(value, problem)) {
                parsed.expires = *end;
            } else {
                problem = "--expires: " + problem;
                return std::nullopt;
            }
            continue;
        }
        // An empty value is refused rather than taken as clearing, so an unset shell variable
        // cannot wipe a field.
        if (value.empty() || !is_one_line(value)) {
            problem = name + " needs one line of text (- clears the field)";
            return std::nullopt;
        }
        const std::string taken = value == CLEAR_WORD ? std::string() : value;
        if (name == "--username") {
            parsed.username = taken;
        } else if (name == "--url") {
            parsed.url = taken;
        }
    }
    if (tags.empty()) {
        return parsed;
    }
    if (std::find(tags.begin(), tags.end(), CLEAR_WORD) != tags.end()) {
        if (tags.size() > 1) {
            // Beside a tag it would be taken for one.
            problem = "--tag - clears the tags, and goes alone";
            return std::nullopt;
        }
        // A list that is present but empty clears the tags; left as nullopt, it would leave them
        // alone.
        parsed.tags.emplace();
        return parsed;
    }
    // As edit KEY tags takes them, all the --tag's words in one list.
    std::string typed;
    for (const std::string& words : tags) {
        // KeePass's programs part a list of tags by ';' too: such a tag
        // would come back from a KeePass database as two.
        if (words.find(';') != std::string::npos || !is_one_line(words)) {
            problem = "A tag is a word, without ';': --tag again for each, or words separated by commas or blanks";
            return std::nullopt;
        }
        // The comma keeps the last word of one --tag apart from the first of the next: "work" and
        // "home,bank" become "work,home,bank,".
        typed += words + ",";
    }
    parsed.tags = parse_tags(typed);
    return parsed;
}

// A field whose option was not given stays untouched, while one given empty is overwritten. Empty
// notes therefore clear the field only when notes_read is set.
void apply_entry_options(EntryDetails& details, const EntryOptions& options, const Secret& notes) {
    if (options.username) {
        details.username.assign(*options.username);
    }
    if (options.url) {
        details.url.assign(*options.url);
    }
    if (options.notes_read) {
        details.notes = notes;
    }
    if (options.tags) {
        details.tags = *options.tags;
    }
    if (options.expires) {
        details.expires = *options.expires;
    }
}

void say_fields_filed(Console& console, const EntryOptions& options, const Secret& notes, const std::string& key) {
    const auto said = [&console, &key](std::string_view name, bool cleared) {
        say(console, "Field " + std::string(name) + " has been " + (cleared ? "cleared" : "set") + " for: " + key);
    };
    if (options.username) {
        said("username", options.username->empty());
    }
    if (options.url) {
        said("url", options.url->empty());
    }
    if (options.notes_read) {
        said("notes", notes.empty());
    }
    if (options.tags) {
        said("tags", options.tags->empty());
    }
    if (options.expires) {
        said("expires", *options.expires == 0);
    }
}

Secret rest_of_lines(PasswordLines& lines) {
    Secret rest;
    rest.reserve(SECRET_RESERVE);
    for (int byte = lines.next_byte(); byte >= 0; byte = lines.next_byte()) {
        // The "\r" is already in rest when its "\n" arrives, so it is overwritten: "a\r\nb"
        // becomes "a\nb". A "\r" with no "\n" after it is kept.
        if (byte == '\n' && !rest.empty() && rest.back() == '\r') {
            rest.back() = '\n';
        } else {
            rest += static_cast<char>(byte);
        }
    }
    return rest;
}

Secret rest_of_lines_as_text(PasswordLines& lines) {
    Secret rest = rest_of_lines(lines);
    // Only one line end goes, so "a\n\n" gives "a\n" and a blank last line survives.
    if (!rest.empty() && rest.back() == '\n') {
        rest.pop_back();
    }
    return rest;
}

// Lines are added after whatever notes already holds. On false it may hold the lines typed so far,
// so the caller must not file it.
bool type_note_lines(Console& console, Secret& notes) {
    say(console, "Type the notes; a line of a single . ends them");
    for (;;) {
        const std::optional<std::string> line = read_word(console, "> ", Asked::Line);
        if (!line) {
            return false;
        }
        if (*line == ".") {
            return true;
        }
        if (!notes.empty()) {
            notes += '\n';
        }
        notes += *line;
    }
}

bool read_notes(Console& console, Secret& notes) {
    // The password's own line must have been read by now, or it would become part of the notes.
    // This path replaces notes and returns true even when no input is left, which gives empty
    // notes.
    if (console.passwords != nullptr && console.passwords->only_line) {
        notes = rest_of_lines_as_text(*console.passwords);
        return true;
    }
    return type_note_lines(console, notes);
}

}  // namespace vardeko
