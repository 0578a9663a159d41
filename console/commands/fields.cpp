/*
 * Turns an entry's stored details into fields the commands can read, and files changed ones back
 * with their times and history. Reading goes through decoded_entry, which both forms of details_of
 * share. Writing goes through file_password for a new password and file_details for other changes;
 * in a sealed vault both end by encoding the details and setting them with the password under the
 * key. The stored entry has to be read before that write, since history and field times come from
 * comparing it with the new one. The other functions parse and print times, dates, tags and
 * version numbers, and keep no state.
 */
#include "console/commands/fields.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "console/commands/commands.h"
#include "console/commands/shared.h"
#include "console/prompts.h"
#include "vault/ascii_case.h"
#include "vault/field_times.h"

namespace vardeko {

std::int64_t seconds_now(System& system) {
    // file_clock counts from an epoch the platform chooses, so the time is converted to the system
    // clock before its seconds are taken.
    const auto since_epoch = std::chrono::file_clock::to_sys(system.now()).time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

namespace {

// The calendar's date and clock of `seconds` since the epoch, to the
// minute or the second.
std::string calendar_text(std::int64_t seconds, bool with_seconds) {
    const std::chrono::sys_seconds time{std::chrono::seconds(seconds)};
    // Rounding down rather than towards zero keeps a negative time right, which shown_time can
    // pass for the first hours of 1970 west of Greenwich: -3600 gives day -1 and 82800 seconds
    // into it, 1969-12-31 23:00.
    const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{time - day};
    char shown[64];
    std::snprintf(shown, sizeof shown, "%04d-%02u-%02u %02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()));
    std::string text = shown;
    if (with_seconds) {
        std::snprintf(shown, sizeof shown, ":%02d", static_cast<int>(clock.seconds().count()));
        text += shown;
    }
    return text;
}

// A time no clock gave (a damaged or hostile file) would print as a date of
// five digits or before the epoch; checked before the calendar takes it,
// which a time that large overflows.
bool is_shown(std::int64_t seconds) {
    return seconds >= 0 && seconds <= LAST_SHOWN_TIME;
}

}  // namespace

std::string shown_time(System& system, std::int64_t seconds) {
    if (!is_shown(seconds)) {
        return std::string(NOT_A_SHOWN_TIME);
    }
    // The epoch is 1969-12-31 in the Americas: the years are UTC's.
    const std::int64_t offset = system.utc_offset(seconds).count();
    // An offset of seconds (the local mean times of long ago) shows to the
    // minute, as ISO 8601 writes offsets.
    const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[16];
    // The sign is printed apart from the hours and minutes, which are taken from the absolute
    // offset: -12600 seconds are 210 minutes, shown as -03:30.
    std::snprintf(zone, sizeof zone, " %c%02d:%02d", offset < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                  static_cast<int>(minutes % 60));
    // The offset is added before the calendar splits the time, so the date moves with the clock:
    // 23:30 UTC at +01:00 shows as 00:30 of the next day.
    return calendar_text(seconds + offset, false) + zone;
}

std::string utc_time(std::int64_t seconds) {
    return is_shown(seconds) ? calendar_text(seconds, true) + " UTC" : std::string(NOT_A_SHOWN_TIME);
}

std::string shown_day(System& system, std::int64_t seconds) {
    const std::string time = shown_time(system, seconds);
    // The refusal text is passed on whole; its first ten characters would read "a time out".
    return time == NOT_A_SHOWN_TIME ? time : time.substr(0, 10);
}

std::string shown_date(std::int64_t seconds) {
    // No zone offset is added: an expiry at 23:59:59 UTC would otherwise show as the next day east
    // of Greenwich.
    return is_shown(seconds) ? calendar_text(seconds, false).substr(0, 10) : std::string(NOT_A_SHOWN_TIME);
}

Tags parse_tags(std::string_view typed) {
    Tags tags;
    std::size_t start = 0;
    while (start < typed.size()) {
        // The last word has no separator after it, so npos is brought down to the size. In "mail,
        // work" the comma ends "mail" at 4, the blank at 5 leaves an empty word that is skipped,
        // and "work" runs from 6 to 10.
        const std::size_t end = std::min(typed.find_first_of(", \t", start), typed.size());
        const std::string_view word = typed.substr(start, end - start);
        if (!word.empty() && !std::any_of(tags.begin(), tags.end(), [word](const Secret& tag) {
                return same_ignoring_case(tag, word);
            })) {
            tags.emplace_back(word);
        }
        start = end + 1;
    }
    return tags;
}

std::string shown_tags(const Tags& tags) {
    std::string shown;
    for (const Secret& tag : tags) {
        shown += shown.empty() ? "" : ", ";
        shown += tag;
    }
    return shown;
}

bool has_tag(const EntryFields& fields, std::string_view word) {
    return std::any_of(fields.tags.begin(), fields.tags.end(),
                       [word](const Secret& tag) { return same_ignoring_case(tag, word); });
}

std::optional<std::int64_t> parse_expiry_date(std::string_view typed, std::string& problem) {
    const auto digits = [typed](std::size_t from, std::size_t count, int& value) {
        value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (typed[i] < '0' || typed[i] > '9') {
                return false;
            }
            value = value * 10 + (typed[i] - '0');
        }
        return true;
    };
    int year = 0;
    int month = 0;
    int day = 0;
    // The length is tested first, because the tests after it read fixed positions. Anything but 0
    // to 9 where a number belongs is refused, a sign or a blank included.
    if (typed.size() != 10 || typed[4] != '-' || typed[7] != '-' || !digits(0, 4, year) || !digits(5, 2, month) ||
        !digits(8, 2, day)) {
        problem = "an expiry date is written YYYY-MM-DD (2027-06-30), or - for none";
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Four digits hold the year to 9999 at most, and ok() refuses a day its month lacks, such as
    // 2027-02-30.
    if (!date.ok() || year < 1970) {
        problem = std::string(typed) + " is no day of the calendar from 1970 to 9999";
        return std::nullopt;
    }
    const std::int64_t start = std::chrono::sys_seconds(std::chrono::sys_days(date)).time_since_epoch().count();
    // The day's last second: 1970-01-01 starts at 0 and gives 86399, and 9999-12-31 gives exactly
    // LAST_SHOWN_TIME, so a date accepted here can be shown again by shown_date.
    return start + 24 * 3600 - 1;
}

std::string expiry_state(std::int64_t expires, std::int64_t now) {
    if (now > expires) {
        return "expired";
    }
    // Whole days, rounded down, so less than 24 hours left counts as today. Months are taken as 30
    // days and years as 365: 59 stays in days, 60 becomes 2 months, 729 is 24 months and 730 is 2
    // years.
    const std::int64_t days = (expires - now) / (24 * 3600);
    if (days == 0) {
        return "expires today";
    }
    if (days < 60) {
        return counted(static_cast<std::size_t>(days), "day", "days") + " left";
    }
    if (days < 730) {
        return std::to_string(days / 30) + " months left";
    }
    return std::to_string(days / 365) + " years left";
}

// The pointer leads into `fields` itself, so it holds only while that object lives and its
// attachments are not changed.
const Attachment* attachment_named(const EntryFields& fields, std::string_view name) {
    const auto found = std::find_if(fields.attachments.begin(), fields.attachments.end(),
                                    [name](const Attachment& held) { return held.name == name; });
    return found == fields.attachments.end() ? nullptr : &*found;
}

std::optional<std::string> words_typed_after(Console& console) {
    std::optional<std::string> words = word_typed_after(console);
    while (words) {
        const std::optional<std::string> more = word_typed_after(console);
        if (!more) {
            break;
        }
        *words += " " + *more;
    }
    return words;
}

std::optional<std::size_t> earlier_version_number(Console& console, std::string_view key, const EntryDetails& details,
                                                  std::string_view typed) {
    const std::size_t count = details.history.size();
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), number);
    // The whole text must be the number: "2x" stops short of the end, and an empty or overflowing
    // one sets an error. With no history the count is 0, so every number is refused.
    if (error == std::errc() && end == typed.data() + typed.size() && number >= 1 && number <= count) {
        return number;
    }
    const std::string named = "Key <" + std::string(key) + "> holds ";
    say(console, count == 0 ? named + "no earlier versions"
                            : named + "earlier versions 1 to " + std::to_string(count) + ", not " + std::string(typed));
    return std::nullopt;
}

bool keeps_details(const OpenVault& vault) {
    return writes_sealed(vault);
}

namespace {

// A missing entry, one without details and one whose details don't decode all give the same empty
// result, so a caller that must tell them apart has to look in the table itself.
EntryDetails decoded_entry(const OpenVault& vault, std::string_view key, std::vector<std::string>* renamed) {
    const std::optional<Database::Entry> entry = vault.table.entries().find_entry(key);
    if (!entry || entry->details.empty()) {
        return EntryDetails();
    }
    std::optional<EntryDetails> details = decode_details(entry->details, renamed);
    return details ? std::move(*details) : EntryDetails();
}

}  // namespace

EntryDetails details_of(const OpenVault& vault, std::string_view key) {
    return decoded_entry(vault, key, nullptr);
}

EntryDetails details_of(Console& console, const OpenVault& vault, std::string_view key) {
    std::vector<std::string> renamed;
    EntryDetails details = decoded_entry(vault, key, &renamed);
    if (!renamed.empty()) {
        std::string line = "Fields of <" + std::string(key) + "> named like the standard ones are renamed: ";
        for (std::size_t i = 0; i < renamed.size(); ++i) {
            line += (i == 0 ? "" : ", ") + renamed[i];
        }
        say(console, line);
    }
    return details;
}

void file_password(Console& console, OpenVault& vault, const std::string& key, std::string_view password,
                   const FieldsChange& change) {
    // Without details to hold them, `change` is not called and no time is kept. A command with
    // fields to store asks may_hold_fields first, as run_gen does.
    if (!keeps_details(vault)) {
        vault.table.set(key, password);
        return;
    }
    const std::int64_t now = seconds_now(console.system);
    const std::optional<Database::Entry> entry = vault.table.entries().find_entry(key);
    EntryDetails details = details_of(vault, key);
    // Copied before `change` runs, so that the old fields remain to compare with and to put into
    // the history.
    const EntryFields before = details;
    if (change) {
        change(details);
    }
    if (!entry) {
        details.created = now;
    } else if (!changed_fields(entry->password, before, password, details).empty()) {
        // The entry as it stood is kept whole, as file_details keeps it,
        // and each field set with the password is noted as changed now.
        add_to_history(details, entry->password, before, now);
        note_changed_fields(details, entry->password, before, password, now);
    }
    // Moves even when the same password is filed again with no field changed, a case that adds
    // nothing to the history.
    details.modified = now;
    vault.table.set(key, password, encode_details(details));
}

void file_details(Console& console, OpenVault& vault, const std::string& key, EntryDetails details,
                  EarlierKept earlier) {
    const std::optional<Database::Entry> entry = vault.table.entries().find_entry(key);
    if (entry && earlier == EarlierKept::Kept) {
        // The entry as it stood is kept whole, as KeePass keeps versions.
        const EntryDetails before = details_of(vault, key);
        // The stored password stands on both sides, so only a difference in the fields makes an
        // earlier version.
        if (!changed_fields(entry->password, before, entry->password, details).empty()) {
            add_to_history(details, entry->password, before, seconds_now(console.system));
            // The times start from the stored ones, whatever the caller's copy holds, and the
            // fields that changed are then noted on top.
            details.field_times = before.field_times;
            note_changed_fields(details, entry->password, before, entry->password, seconds_now(console.system));
        }
    }
    details.modified = seconds_now(console.system);
    // A new entry that brings its own creation time keeps it, and an existing one without any is
    // not given today's.
    if (details.created == 0 && !entry) {
        details.created = details.modified;
    }
    // Copied out before set replaces the entry it comes from; a new entry starts with an empty
    // password.
    const Secret password(entry ? entry->password : std::string_view());
    vault.table.set(key, password, encode_details(details));
}

std::int64_t deletion_time(Console& console, const OpenVault& vault) {
    return keeps_details(vault) ? seconds_now(console.system) : 0;
}

// The standard fields are asked before the entry's own, so a custom field can't override their
// marking. A name the entry doesn't have gives false, which says nothing of whether it exists.
bool is_secret(const EntryDetails& details, std::string_view name) {
    if (same_field_name(name, PASSWORD_FIELD)) {
        return true;
    }
    if (const FieldRow* row = standard_field(name)) {
        return row->secret;
    }
    const CustomField* field = custom_field(details, name);
    return field != nullptr && field->secret;
}

bool may_hold_fields(Console& console, OpenVault& vault, std::string_view what) {
    if (keeps_details(vault)) {
        return true;
    }
    const std::optional<std::string> answer =
        read_answer(console, std::string(what) + " need a sealed vault. Seal it at the next save?: ");
    // No answer at all counts as a no.
    if (!answer || !is_yes(*answer)) {
        say(console, "The database file keeps its format; nothing was changed");
        return false;
    }
    return seal_at_next_save(console, vault);
}

}  // namespace vardeko
