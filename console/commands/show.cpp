// Shows an entry: in the dialogue every field, the secret ones as stars,
// then the password after a question; from the arguments the password, one
// field's value alone, or every field that is not secret.

#include "console/commands/commands.h"
#include "console/commands/fields.h"
#include "console/commands/secret_delivery.h"
#include "console/commands/shared.h"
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

// Every field there is, in the order other keepers show them.
std::string entry_listing(const Console& console, const std::string& key, std::string_view password,
                          const EntryDetails& details, bool secrets_as_stars) {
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
    if (details.created != 0) {
        append_line(lines, "created", shown_time(console.system, details.created));
    }
    if (details.modified != 0) {
        append_line(lines, "modified", shown_time(console.system, details.modified));
    }
    if (secrets_as_stars && !details.history.empty()) {
        append_line(lines, "earlier passwords", std::to_string(details.history.size()));
    }
    return lines;
}

Step show_secret(Console& console, const std::string& question, std::string_view value, const std::string& what) {
    return deliver_secret(console, value,
                          {.route = SecretRoute::Output,
                           .what = what,
                           .question = question,
                           .not_shown = "The " + what + " was not shown",
                           .on_screen = on_screen});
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
    if (field == "--fields") {
        data_out(console) << entry_listing(console, *key, password, details, false) << std::flush;
        return Step::Continue;
    }
    if (field && !same_field_name(*field, PASSWORD_FIELD)) {
        const Secret* value = field_value(details, *field);
        if (value == nullptr || value->empty()) {
            say(console, "Key <" + *key + "> has no field " + *field);
            return Step::NoSuchKey;
        }
        if (is_secret(details, *field)) {
            return show_secret(console, "Show the " + *field + " of <" + *key + "> on the screen?: ", *value,
                               *field);
        }
        data_out(console) << shown_value(console, *value) << '\n' << std::flush;
        return Step::Continue;
    }
    if (in_dialogue(console) && !field) {
        data_out(console) << entry_listing(console, *key, password, details, true) << std::flush;
        return show_secret(console, "Show the password on the screen?: ", password, "password");
    }
    return show_secret(console, "Show the password of <" + *key + "> on the screen?: ", password, "password");
}

}  // namespace vardeko
