// health: which passwords to change first, one line an entry with its
// findings, the most urgent first; never a password.

#include <charconv>
#include <cstdio>

#include "console/commands/commands.h"
#include "console/commands/fields.h"
#include "console/json.h"
#include "console/visible_text.h"
#include "vault/health.h"

namespace vardeko {

namespace {

constexpr std::int64_t DAY = 24 * 3600;

// "90d", "26w", "2y": a whole number of days, weeks or years.
std::optional<std::int64_t> parse_age(std::string_view text) {
    // The shortest age is one digit and its unit.
    if (text.size() < 2) {
        return std::nullopt;
    }
    std::int64_t count = 0;
    const std::string_view digits = text.substr(0, text.size() - 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // The digits must be used up to the last one: "1.5d" stops at the dot and is refused, and
    // "-3d" parses but fails the test for a positive count. The upper bound keeps the products
    // below far inside 64 bits.
    if (error != std::errc() || end != digits.data() + digits.size() || count <= 0 || count > 100 * 366) {
        return std::nullopt;
    }
    switch (text.back()) {
    case 'd':
        return count * DAY;
    case 'w':
        return count * 7 * DAY;
    case 'y':
        // A year counts as 365 days, leap years ignored: "2y" is 730 days, or 63,072,000 seconds.
        return count <= 100 ? std::optional<std::int64_t>(count * 365 * DAY) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// These words are what json_report writes as each "reason", apart from the longer wording
// reason_text gives people. A new Finding needs a case in both, and in json_report's own switch if
// it carries a value.
std::string_view reason_word(Finding kind) {
    switch (kind) {
    case Finding::Exposed:
        return "exposed";
    case Finding::Reused:
        return "reused";
    case Finding::Weak:
        return "weak";
    case Finding::Expired:
        return "expired";
    case Finding::Insecure:
        return "insecure";
    case Finding::Old:
        return "old";
    case Finding::CodeBesidePassword:
        return "code-beside-password";
    }
    return "";
}

// On a screen the keys pass through append_visible; elsewhere they keep their exact bytes, so that
// a program reading the output gets the keys as stored.
std::string joined(const std::vector<std::string>& keys, bool shown) {
    std::string text;
    for (const std::string& key : keys) {
        if (!text.empty()) {
            text += ", ";
        }
        if (shown) {
            append_visible(text, key);
        } else {
            text += key;
        }
    }
    return text;
}

// The kind decides which fields of the finding are read: count for Exposed, others for Reused,
// bits for Weak, and changed for both Expired and Old. For Expired, changed holds the expiry date
// and not the time of a change.
std::string reason_text(System& system, const HealthFinding& finding, bool shown) {
    switch (finding.kind) {
    case Finding::Exposed:
        return "exposed (seen " + std::to_string(finding.count) + " times in the leaked passwords)";
    case Finding::Reused:
        return "reused (also on " + joined(finding.others, shown) + ")";
    case Finding::Weak:
        // The cast cuts the fraction off: 45.9 reads "about 45 bits" here, while the JSON report
        // keeps one decimal.
        return "weak (about " + std::to_string(static_cast<int>(finding.bits)) + " bits)";
    case Finding::Expired:
        return "expired (on " + shown_date(finding.changed) + ")";
    case Finding::Insecure:
        return "insecure (an http:// address sends it unencrypted)";
    case Finding::Old:
        return "old (unchanged since " + shown_day(system, finding.changed) + ")";
    case Finding::CodeBesidePassword:
        return "one-time code kept beside the password (one vault opens both factors)";
    }
    return "";
}

// Builds the whole report as one line holding one object. With 12 entries and no findings it is
// {"entries":12,"findings":[]}. Keys and addresses go through append_json_string, which quotes
// them; numbers are appended as they are.
std::string json_report(const HealthReport& report) {
    std::string out = "{\"entries\":" + std::to_string(report.entries) + ",\"findings\":[";
    bool first_entry = true;
    for (const EntryHealth& entry : report.findings) {
        out += first_entry ? "{\"key\":" : ",{\"key\":";
        first_entry = false;
        append_json_string(out, entry.key);
        out += ",\"reasons\":[";
        // Starts afresh for each entry, so that every "reasons" list opens without a comma,
        // whatever the entry before it held.
        bool first = true;
        for (const HealthFinding& finding : entry.findings) {
            out += first ? "{\"reason\":" : ",{\"reason\":";
            first = false;
            append_json_string(out, reason_word(finding.kind));
            switch (finding.kind) {
            case Finding::Exposed:
                out += ",\"count\":" + std::to_string(finding.count);
                break;
            case Finding::Reused:
                out += ",\"with\":[";
                for (std::size_t i = 0; i < finding.others.size(); ++i) {
                    out += i == 0 ? "" : ",";
                    append_json_string(out, finding.others[i]);
                }
                out += "]";
                break;
            case Finding::Weak: {
                char bits[32];
                std::snprintf(bits, sizeof bits, "%.1f", finding.bits);
                out += std::string(",\"bits\":") + bits;
                break;
            }
            case Finding::Expired:
                out += ",\"expired\":";
                append_json_time(out, finding.changed);
                break;
            case Finding::Insecure:
                out += ",\"url\":";
                append_json_string(out, finding.url);
                break;
            case Finding::Old:
                out += ",\"changed\":";
                append_json_time(out, finding.changed);
                break;
            case Finding::CodeBesidePassword:
                break;
            }
            out += "}";
        }
        out += "]}";
    }
    return out + "]}\n";
}

// The findings go to the data output and the closing summary through say; with --json no summary
// is said. Either way the returned step tells the outcome: Findings when at least one entry is
// listed, Continue when none is.
Step report_health(Console& console, const HealthReport& report, const HealthOptions& options) {
    if (options.json) {
        data_out(console) << json_report(report) << std::flush;
        return report.findings.empty() ? Step::Continue : Step::Findings;
    }
    const bool shown = data_is_shown(console);
    std::string lines;
    for (const EntryHealth& entry : report.findings) {
        if (shown) {
            append_visible(lines, entry.key);
        } else {
            lines += entry.key;
        }
        lines += ": ";
        for (std::size_t i = 0; i < entry.findings.size(); ++i) {
            lines += (i == 0 ? "" : ", ") + reason_text(console.system, entry.findings[i], shown);
        }
        lines += '\n';
    }
    // Flushed before the summary is said, so that the lines do not wait in the buffer behind it.
    data_out(console) << lines << std::flush;
    const std::string checked = std::to_string(report.entries) + (report.entries == 1 ? " entry" : " entries");
    if (report.findings.empty()) {
        say(console, "Nothing to change in " + checked + (options.pwned.empty() ? " (no leaked passwords were "
                                                                                  "searched: --pwned FILE)"
                                                                                : ""));
        return Step::Continue;
    }
    say(console, std::to_string(report.findings.size()) + " of " + checked + " have passwords to change");
    return Step::Findings;
}

}  // namespace

// Reads the words from left to right; an option given twice keeps its last value. Whenever nothing
// is returned, problem holds the message, and otherwise it is left untouched. No words at all give
// the default options.
std::optional<HealthOptions> parse_health_words(std::span<const std::string> words, std::string& problem) {
    HealthOptions options;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // An option that needs a value but comes last matches neither branch below and ends in the
        // general message. The next word is taken as the value whatever it looks like: "--pwned
        // --json" names a file called "--json".
        const bool has_value = i + 1 < words.size();
        if (word == "--json") {
            options.json = true;
        } else if (word == "--pwned" && has_value) {
            options.pwned = words[++i];
        } else if (word == "--older-than" && has_value) {
            const std::optional<std::int64_t> age = parse_age(words[++i]);
            if (!age) {
                // The index has already moved on to the value, so the message quotes the age typed
                // and not the option.
                problem = "--older-than takes a whole number of days, weeks or years (90d, 26w, 2y), not '" +
                          words[i] + "'";
                return std::nullopt;
            }
            options.older_than = *age;
        } else {
            problem = "health takes --pwned FILE, --older-than AGE and --json, not '" + word + "'";
            return std::nullopt;
        }
    }
    return options;
}

// Sets up the rules, runs check_health over the entries and hands its report to report_health.
// With --pwned the file must first be readable and look like a hash list; a failure there, or
// during the search, ends in Refused with no findings printed.
Step run_health(Console& console, OpenVault& vault) {
    std::string problem;
    std::vector<std::string> words;
    if (console.given != nullptr) {
        words.assign(console.given->words.begin(), console.given->words.end());
    }
    // The words were checked with the command line.
    const HealthOptions options = parse_health_words(words, problem).value_or(HealthOptions{});
    HealthRules rules{.now = seconds_now(console.system), .older_than = options.older_than};
    RangeReader pwned;
    if (!options.pwned.empty()) {
        const std::uint64_t UNKNOWN = ~std::uint64_t(0);
        // The size is not known before a read has reported it, so the largest value stands in and
        // rules out no offset until then.
        pwned.size = UNKNOWN;
        System& system = console.system;
        const std::string path = options.pwned;
        Result failed = Result::success();
        // The reader can only answer true or false, so the reason for a failure is left in failed
        // for the messages below. The lambda holds references to pwned and failed, both local: it
        // must not be used after this block, and a copy of pwned would still update the size of
        // the original.
        pwned.read = [&system, &pwned, &failed, path](std::uint64_t offset, std::size_t length, std::string& bytes) {
            std::uint64_t size = 0;
            const Result read = system.read_file_part(path, offset, length, bytes, size);
            if (!read.ok()) {
                failed = read;
                return false;
            }
            pwned.size = size;
            return true;
        };
        // The first read gives the size the bisection works within.
        std::string first;
        if (!pwned.read(0, 0, first)) {
            say(console, "The leaked passwords cannot be read: " + visible_text(failed.file + ": " + failed.problem));
            return Step::Refused;
        }
        if (!looks_like_pwned_file(pwned)) {
            say(console, "The file " + visible_text(path) +
                             " is not a Pwned Passwords file: its lines would be a SHA-1 in hexadecimal, a colon "
                             "and a count (SHA1HEX:COUNT), sorted by hash");
            return Step::Refused;
        }
        // Points at the local reader, so these rules are good only while this block runs;
        // check_health is called inside it for that reason.
        rules.pwned = &pwned;
        HealthReport report = check_health(vault.table.entries(), rules);
        // A search that broke off refuses the whole report, since entries not looked up would
        // otherwise pass for ones that were not leaked. Only ReadFailed has a reason in failed;
        // other outcomes concern the file's contents.
        if (report.pwned_problem) {
            say(console, *report.pwned_problem == PwnedLookup::Outcome::ReadFailed
                             ? "The leaked passwords could not be searched: " + visible_text(failed.file + ": " + failed.problem)
                             : "The file " + visible_text(path) +
                                   " is not sorted by hash, or holds a line of another kind: it cannot be searched");
            return Step::Refused;
        }
        return report_health(console, report, options);
    }
    return report_health(console, check_health(vault.table.entries(), rules), options);
}

}  // namespace vardeko
