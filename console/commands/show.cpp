// Shows an entry: in the dialogue every field, the secret ones as stars,
// then the password after a question; from the arguments the password, one
// field's value alone, or every field that is not secret. Also an
// attachment's bytes, and every field of an earlier version.

#include "console/commands/commands.h"

#include <algorithm>

#include "console/commands/entry_json.h"
#include "console/commands/fields.h"
#include "console/commands/secret_delivery.h"
#include "console/commands/shared.h"
#include "console/json.h"
#include "console/visible_text.h"

namespace vardeko {

namespace {

// A value as a person reads it: one of several lines goes on under its
// name, indented.
std::string on_screen(std::string_view value) {
    std::string shown;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = value.find('\n', start);
        const std::string_view line = value.substr(start, end == std::string_view::npos ? end : end - start);
        append_visible(shown, line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
        if (end == std::string_view::npos) {
            return shown;
        }
        shown += "\n  ";
        start = end + 1;
    }
}

// A value as the person or the program reading `data_out` takes it.
std::string shown_value(const Console& console, std::string_view value) {
    return data_is_shown(console) ? on_screen(value) : std::string(value);
}

// A value in a listing of name: value lines: its later lines go on
// indented, on a screen or not, so that a program reading the listing
// tells them from the next field.
std::string listed_value(const Console& console, std::string_view value) {
    if (data_is_shown(console)) {
        return shown_value(console, value);
    }
    std::string listed;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            continue;
        }
        listed += value[i] == '\n' ? std::string_view("\n  ") : value.substr(i, 1);
    }
    return listed;
}

void append_line(std::string& lines, const std::string& name, const std::string& value) {
    lines += name;
    lines += ": ";
    lines += value;
    lines += '\n';
}

// Every field there is, in the order other keepers show them; with `now`,
// how long is left until the entry expires.
std::string entry_listing(const Console& console, const std::string& key, std::string_view password,
                          const EntryFields& details, bool secrets_as_stars,
                          std::optional<std::int64_t> now = std::nullopt) {
    std::string lines;
    if (secrets_as_stars) {
        append_line(lines, "key", listed_value(console, key));
    }
    for (const FieldRow& row : STANDARD_FIELDS) {
        const Secret& value = details.*row.value;
        if (!value.empty() && (secrets_as_stars || !row.secret)) {
            append_line(lines, std::string(row.name), row.secret ? std::string(STARS) : listed_value(console, value));
        }
    }
    if (secrets_as_stars) {
        append_line(lines, std::string(PASSWORD_FIELD), password.empty() ? "(none)" : std::string(STARS));
    }
    for (const CustomField& field : details.custom) {
        if (secrets_as_stars || !field.secret) {
            append_line(lines, listed_value(console, field.name), field.secret ? std::string(STARS) : listed_value(console, field.value));
        }
    }
    if (!details.tags.empty()) {
        append_line(lines, std::string(TAGS_FIELD), listed_value(console, shown_tags(details.tags)));
    }
    if (details.expires != 0) {
        // A person is told where the date stands; a program reading the
        // listing gets the date alone, as edit takes it.
        append_line(lines, std::string(EXPIRES_FIELD),
                    shown_date(details.expires) +
                        (now ? " (" + expiry_state(details.expires, *now) + ")" : std::string()));
    }
    for (const Attachment& attachment : details.attachments) {
        append_line(lines, "attachment",
                    listed_value(console, attachment.name) + " (" + counted(attachment.bytes.size(), "byte", "bytes") +
                        ")");
    }
    if (details.created != 0) {
        append_line(lines, "created", shown_time(console.system, details.created));
    }
    if (details.modified != 0) {
        append_line(lines, "modified", shown_time(console.system, details.modified));
    }
    return lines;
}

Step show_secret(Console& console, const std::string& question, std::string_view value, const std::string& what,
                 bool json = false) {
    return deliver_secret(console, value,
                          {.route = SecretRoute::Output,
                           .what = what,
                           .question = question,
                           .not_shown = "The " + what + " was not shown",
                           .on_screen = json ? json_on_screen : on_screen});
}

// An attachment is any bytes, which a JSON string cannot carry as they are.
const std::string JSON_HOLDS_NO_BYTES =
    "--json gives an attachment by its name and size alone; write its bytes without --json";

// show KEY FIELD --json: the one value, named.
Secret field_json(std::string_view key, std::string_view name, std::string_view value) {
    Secret out = "{\"key\":";
    append_json_string(out, key);
    out += ",\"field\":";
    append_json_string(out, name);
    out += ",\"value\":";
    append_json_string(out, value);
    out += '}';
    return out;
}

// Whether `bytes` read as text on a screen: UTF-8 with no control but
// the line ends and tabs.
bool is_text(std::string_view bytes) {
    std::size_t start = 0;
    while (start <= bytes.size()) {
        const std::size_t end = std::min(bytes.find_first_of("\n\r\t", start), bytes.size());
        if (!shows_as_itself(bytes.substr(start, end - start))) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// A text attachment on a screen, line by line; the line end after its
// last line is the one every secret shown gets.
std::string attachment_on_screen(std::string_view bytes) {
    std::string shown;
    if (bytes.ends_with('\n')) {
        bytes.remove_suffix(1);
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find('\n', start);
        std::string_view line = bytes.substr(start, end == std::string_view::npos ? end : end - start);
        append_visible(shown, line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
        if (end == std::string_view::npos) {
            return shown;
        }
        shown += '\n';
        start = end + 1;
    }
}

// show KEY --attachment NAME: its bytes as they are on a pipe or a file; a
// screen gets a text one after a question. `details` are the entry's, or
// an earlier version's (`of` names it: " in version 2").
Step show_attachment(Console& console, const std::string& key, const EntryFields& details,
                     const std::string& of = "") {
    std::optional<std::string> name = words_typed_after(console);
    if (!name && !(name = read_word(console, "(Show) Enter Attachment Name: ", Asked::Line))) {
        return Step::Continue;
    }
    const Attachment* attachment = attachment_named(details, *name);
    if (attachment == nullptr) {
        say(console, "Key <" + key + ">" + of + " has no attachment " + *name);
        return Step::NoSuchKey;
    }
    if (data_is_shown(console) && !is_text(attachment->bytes)) {
        say(console, "The attachment " + *name + " of <" + key + "> is not text, which a screen cannot show; write "
                     "it to a file instead: vardeko show KEY --attachment NAME > FILE");
        return Step::NotDoneHere;
    }
    return deliver_secret(console, attachment->bytes,
                          {.route = SecretRoute::Output,
                           .what = "attachment " + *name,
                           .question = "Show the attachment " + *name + " of <" + key + "> on the screen?: ",
                           .not_shown = "The attachment was not shown",
                           .on_screen = attachment_on_screen,
                           .line_end = false});
}

// show KEY --version N: every field of an earlier version, as the listing
// of the entry shows them; its password is history's. With --attachment
// NAME after it, that version's attachment.
Step show_version(Console& console, const std::string& key, const EntryDetails& details, bool json) {
    std::optional<std::string> wanted = word_typed_after(console);
    if (!wanted && !(wanted = read_word(console, "(Show) Enter Version Number: "))) {
        return Step::Continue;
    }
    const std::optional<std::size_t> number = earlier_version_number(console, key, details, *wanted);
    if (!number) {
        return Step::NoSuchKey;
    }
    const EarlierVersion& version = details.history[details.history.size() - *number];
    // An attachment removed or replaced since is had back from the version
    // that held it.
    if (const std::optional<std::string> after = word_typed_after(console)) {
        if (*after != "--attachment") {
            say(console, "show KEY --version N takes --attachment NAME after it, not " + *after);
            return Step::Refused;
        }
        if (json) {
            say(console, JSON_HOLDS_NO_BYTES);
            return Step::Refused;
        }
        return show_attachment(console, key, version.fields, " in version " + std::to_string(*number));
    }
    // Its password is history's to give, as without --json.
    if (json) {
        data_out(console) << version_json(key, *number, version, false) << '\n' << std::flush;
        return Step::Continue;
    }
    std::string lines = entry_listing(console, key, version.password, version.fields, true);
    lines.insert(lines.find('\n') + 1,
                 "version: " + std::to_string(*number) + ", replaced " + shown_time(console.system, version.replaced_at) + "\n");
    data_out(console) << lines << std::flush;
    return Step::Continue;
}

// show KEY tags --json and show KEY expires --json: a list and a time, as
// show KEY --json gives them.
std::string value_json(std::string_view key, bool tags, const EntryFields& details) {
    std::string out = "{\"key\":";
    append_json_string(out, key);
    out += tags ? ",\"field\":\"tags\",\"value\":[" : ",\"field\":\"expires\",\"value\":";
    if (tags) {
        for (std::size_t i = 0; i < details.tags.size(); ++i) {
            out += i == 0 ? "" : ",";
            append_json_string(out, details.tags[i]);
        }
        out += ']';
    } else {
        append_json_time(out, details.expires);
    }
    return out + "}";
}

}  // namespace

Step run_show(Console& console, OpenVault& vault) {
    Step ended = Step::Continue;
    const std::optional<std::string> key = ask_stored_key(console, vault, "(Show) Enter Key: ", ended);
    if (!key) {
        return ended;
    }
    const std::string_view password = vault.table.entries().find_entry(*key)->password;
    const EntryDetails details = details_of(console, vault, *key);
    const std::optional<std::string> field = word_typed_after(console);
    const bool json = option_given(console, "--json");
    if (field == "--fields") {
        if (json) {
            data_out(console) << entry_json(*key, details, nullptr) << '\n' << std::flush;
        } else {
            data_out(console) << entry_listing(console, *key, password, details, false) << std::flush;
        }
        return Step::Continue;
    }
    if (field == "--attachment") {
        if (json) {
            say(console, JSON_HOLDS_NO_BYTES);
            return Step::Refused;
        }
        return show_attachment(console, *key, details);
    }
    if (field == "--version") {
        return show_version(console, *key, details, json);
    }
    if (field && (same_field_name(*field, TAGS_FIELD) || same_field_name(*field, EXPIRES_FIELD))) {
        const bool tags = same_field_name(*field, TAGS_FIELD);
        if (tags ? details.tags.empty() : details.expires == 0) {
            say(console, "Key <" + *key + "> has no " + (tags ? "tags" : "expiry date"));
            return Step::NoSuchKey;
        }
        if (json) {
            data_out(console) << value_json(*key, tags, details) << '\n' << std::flush;
            return Step::Continue;
        }
        data_out(console) << (tags ? shown_value(console, shown_tags(details.tags)) : shown_date(details.expires))
                          << '\n' << std::flush;
        return Step::Continue;
    }
    if (field && !same_field_name(*field, PASSWORD_FIELD)) {
        const Secret* value = field_value(details, *field);
        if (value == nullptr || value->empty()) {
            say(console, "Key <" + *key + "> has no field " + *field);
            return Step::NoSuchKey;
        }
        // Named as the entry keeps it, whatever case it was asked in.
        const FieldRow* row = standard_field(*field);
        const CustomField* own = row == nullptr ? custom_field(details, *field) : nullptr;
        const std::string_view name = row != nullptr ? row->name : own != nullptr ? std::string_view(own->name) : *field;
        const Secret document = json ? field_json(*key, name, *value) : Secret();
        if (is_secret(details, *field)) {
            return show_secret(console, "Show the " + *field + " of <" + *key + "> on the screen?: ",
                               json ? std::string_view(document) : std::string_view(*value), *field, json);
        }
        if (json) {
            data_out(console) << document << '\n' << std::flush;
        } else {
            data_out(console) << shown_value(console, *value) << '\n' << std::flush;
        }
        return Step::Continue;
    }
    if (in_dialogue(console) && !field) {
        std::string lines = entry_listing(console, *key, password, details, true, seconds_now(console.system));
        if (!details.history.empty()) {
            append_line(lines, "earlier versions", std::to_string(details.history.size()));
        }
        data_out(console) << lines << std::flush;
        return show_secret(console, "Show the password on the screen?: ", password, "password");
    }
    if (json) {
        const Secret document = entry_json(*key, details, &password);
        return show_secret(console, "Show the password of <" + *key + "> on the screen?: ", document, "password",
                           true);
    }
    return show_secret(console, "Show the password of <" + *key + "> on the screen?: ", password, "password");
}

}  // namespace vardeko
