// Changes an entry's fields: in the dialogue one prompt per field, showing
// what it holds (Enter keeps it, - clears it), its tags and expiry date
// among them, then fields of the user's own to add or rename; from the
// arguments (or a word typed after the key) one field, its value from the
// arguments, standard input or a prompt.

#include "console/commands/commands.h"

#include "console/commands/fields.h"
#include "console/commands/shared.h"
#include "console/password.h"
#include "console/visible_text.h"
#include "vault/otp.h"

namespace vardeko {

namespace {

const std::string_view CLEAR = "-";

enum class Typed { Value, Keep, Stop };

// A field's new value: typed masked for a secret one, on a line otherwise.
Typed ask_value(Console& console, const std::string& name, const Secret& now, bool secret, Secret& value) {
    // Where passwords come a line each from a descriptor (standard input
    // in a script), so does a field's value.
    const std::string shown = now.empty() ? std::string() : secret ? std::string(STARS) : visible_text(now);
    if (secret || console.passwords != nullptr) {
        say(console, "(Edit) " + name + " [" + shown + "]: Enter keeps it, - clears it");
        PasswordEntry entry = read_password(console, false, password_keys_for(true));
        if (entry.end != EntryEnd::Typed) {
            return Typed::Stop;
        }
        value = std::move(entry.password);
    } else {
        const std::optional<std::string> line =
            read_word(console, "(Edit) " + name + " [" + shown + "]: ", Asked::Line);
        if (!line) {
            return Typed::Stop;
        }
        value.assign(*line);
    }
    if (value.empty()) {
        return Typed::Keep;
    }
    if (std::string_view(value) == CLEAR) {
        value.clear();
    }
    return Typed::Value;
}

// A one-time code that no code can be made from is caught here, while the
// user still has the source at hand, not at the first totp.
bool refuses_otp(Console& console, std::string_view name, const Secret& value) {
    if (!same_field_name(name, "otp") || value.empty()) {
        return false;
    }
    const OtpParsed parsed = parse_otp(value);
    if (parsed.settings) {
        return false;
    }
    say(console, "The otp field was not set: " + parsed.problem);
    return true;
}

// Notes hold several lines: typed one a line, up to a line of a single dot.
Typed ask_notes(Console& console, const Secret& now, Secret& notes) {
    std::size_t lines = now.empty() ? 0 : 1;
    for (const char c : now) {
        lines += c == '\n' ? 1 : 0;
    }
    const std::optional<std::string> answer = read_word(
        console, "(Edit) notes [" + counted(lines, "line", "lines") + "] (Enter keeps them, - clears them, + types new ones): ",
        Asked::Line);
    if (!answer) {
        return Typed::Stop;
    }
    if (answer->empty()) {
        return Typed::Keep;
    }
    notes.clear();
    if (*answer == CLEAR) {
        return Typed::Value;
    }
    say(console, "Type the notes; a line of a single . ends them");
    for (;;) {
        const std::optional<std::string> line = read_word(console, "> ", Asked::Line);
        if (!line) {
            return Typed::Stop;
        }
        if (*line == ".") {
            return Typed::Value;
        }
        if (!notes.empty()) {
            notes += '\n';
        }
        notes += *line;
    }
}

// Where a script gives the one value on standard input, the lines after
// the first are the rest of the notes; after any other field's value they
// mean the script went wrong (a command that printed more), and nothing is
// changed rather than the rest dropped.
bool take_rest_of_input(Console& console, std::string_view name, Secret& value, Typed& typed) {
    if (console.passwords == nullptr || !console.passwords->only_line) {
        return true;
    }
    PasswordLines& lines = *console.passwords;
    Secret rest;
    for (int byte = lines.next_byte(); byte >= 0; byte = lines.next_byte()) {
        if (byte == '\n' && !rest.empty() && rest.back() == '\r') {
            rest.back() = '\n';
        } else {
            rest += static_cast<char>(byte);
        }
    }
    if (rest.empty()) {
        return true;
    }
    if (!same_field_name(name, "notes")) {
        say(console, "A value of " + std::string(name) + " is one line, but more followed it (read from " + lines.name +
                         "); nothing was changed");
        return false;
    }
    if (rest.back() == '\n') {
        rest.pop_back();
    }
    if (typed == Typed::Keep) {
        value.clear();
    }
    value += '\n';
    value += rest;
    typed = Typed::Value;
    return true;
}

// Whether `name` is the entry's tags or its expiry date, which edit takes
// as fields though they are not text.
bool is_listed_field(std::string_view name) {
    return same_field_name(name, TAGS_FIELD) || same_field_name(name, EXPIRES_FIELD);
}

// The tags or the expiry date as they are typed: what the prompt shows.
Secret listed_now(const EntryFields& details, bool tags) {
    if (tags) {
        return Secret(shown_tags(details.tags));
    }
    return Secret(details.expires == 0 ? std::string() : shown_date(details.expires));
}

// Sets the tags or the expiry date from `value` (empty clears them);
// false, said why, for a date that is none.
bool set_listed(Console& console, EntryFields& details, bool tags, const Secret& value) {
    if (tags) {
        details.tags = parse_tags(value);
        return true;
    }
    if (value.empty()) {
        details.expires = 0;
        return true;
    }
    std::string problem;
    const std::optional<std::int64_t> expires = parse_expiry_date(value, problem);
    if (!expires) {
        say(console, "The expiry date was not set: " + problem);
        return false;
    }
    details.expires = *expires;
    // A year mistyped would make the entry expired from the start.
    if (has_expired(details, seconds_now(console.system))) {
        say(console, "The entry counts as expired: " + std::string(value) + " has passed");
    }
    return true;
}

// edit KEY tags, edit KEY expires.
Step edit_listed(Console& console, OpenVault& vault, const std::string& key, std::string_view name) {
    const bool tags = same_field_name(name, TAGS_FIELD);
    const std::string field(tags ? TAGS_FIELD : EXPIRES_FIELD);
    EntryDetails details = details_of(console, vault, key);
    // Tags typed after the command in the dialogue come as words.
    const std::optional<std::string> given = tags ? words_typed_after(console) : word_typed_after(console);
    if (!may_hold_fields(console, vault)) {
        return Step::Continue;
    }
    Secret value;
    if (given) {
        value.assign(*given == CLEAR ? std::string() : *given);
    } else {
        Typed typed = ask_value(console, field, listed_now(details, tags), false, value);
        if (typed == Typed::Stop) {
            return Step::Continue;
        }
        if (!take_rest_of_input(console, field, value, typed)) {
            return Step::Refused;
        }
        if (typed == Typed::Keep) {
            say(console, "Key <" + key + "> keeps its " + (tags ? "tags" : "expiry date"));
            return Step::Continue;
        }
    }
    if (!set_listed(console, details, tags, value)) {
        return Step::Refused;
    }
    const bool cleared = tags ? details.tags.empty() : details.expires == 0;
    file_details(console, vault, key, std::move(details));
    say(console, "Field " + field + " has been " + (cleared ? "cleared" : "set") + " for: " + key);
    return Step::Continue;
}

// One field, as named after the key.
Step edit_one(Console& console, OpenVault& vault, const std::string& key, const std::string& name) {
    if (same_field_name(name, PASSWORD_FIELD)) {
        if (console.given != nullptr && !console.given->words.empty()) {
            // Other users of the system can read a program's arguments.
            say(console, "The password is never taken from the arguments; give it on standard input or at the "
                         "prompt");
            return Step::Refused;
        }
        PasswordEntry entry = read_password(console, true, password_keys_for(writes_sealed(vault)),
                                            writes_sealed(vault) ? nullptr : refuse_stored_password);
        if (entry.end != EntryEnd::Typed) {
            return step_after(console, entry.end);
        }
        file_password(console, vault, key, entry.password);
        say(console, "Password has been set for: " + key);
        return Step::Continue;
    }
    if (name.empty() || same_field_name(name, "key")) {
        say(console, "A field cannot be named <" + name + ">");
        return Step::Refused;
    }
    if (is_listed_field(name)) {
        return edit_listed(console, vault, key, name);
    }
    EntryDetails details = details_of(console, vault, key);
    // A field the entry has not got may be a name mistyped: it is said to
    // be new, and in the dialogue asked whether it is a secret before its
    // value shows on the screen.
    const bool is_new = !is_standard_field(name) && custom_field(details, name) == nullptr;
    bool secret = is_secret(details, name);
    if (is_new && in_dialogue(console)) {
        const std::optional<std::string> answer = read_answer(console, "(Edit) Is " + name + " a secret?: ");
        if (!answer) {
            return Step::Continue;
        }
        secret = is_yes(*answer);
    }
    // Typed after the command, a secret would show on the screen and come
    // back with Up: it is typed at its own masked prompt instead.
    if (secret && in_dialogue(console) && !console.ahead.words.empty()) {
        say(console, "The words typed after the command were not taken: a secret is typed at its own prompt");
        console.ahead.words.clear();
    }
    const std::optional<std::string> given = word_typed_after(console);
    if (given && secret && !in_dialogue(console)) {
        // Other users of the system can read a program's arguments.
        say(console, "The value of " + name + " is a secret and is never taken from the arguments; give it on "
                     "standard input or at the prompt");
        return Step::Refused;
    }
    if (!may_hold_fields(console, vault)) {
        return Step::Continue;
    }
    Secret value;
    if (given) {
        value.assign(*given == CLEAR ? std::string() : *given);
    } else {
        const Secret* now = field_value(details, name);
        Typed typed = ask_value(console, name, now != nullptr ? *now : Secret(), secret, value);
        if (typed == Typed::Stop) {
            return Step::Continue;
        }
        if (!take_rest_of_input(console, name, value, typed)) {
            return Step::Refused;
        }
        if (typed == Typed::Keep) {
            say(console, "Key <" + key + "> keeps its " + name);
            return Step::Continue;
        }
    }
    if (refuses_otp(console, name, value)) {
        return Step::Refused;
    }
    set_field(details, name, value);
    if (CustomField* added = is_new ? custom_field(details, name) : nullptr) {
        added->secret = secret;
    }
    file_details(console, vault, key, std::move(details));
    if (is_new && !value.empty()) {
        say(console, "Field " + name + " has been added to: " + key);
    } else {
        say(console, "Field " + name + " has been " + (value.empty() ? "cleared" : "set") + " for: " + key);
    }
    return Step::Continue;
}

// Fields of the user's own to add, then to rename, until Enter alone.
bool ask_new_fields(Console& console, EntryDetails& details) {
    for (;;) {
        const std::optional<std::string> name =
            read_word(console, "(Edit) Add a field (its name, or Enter for none): ", Asked::Line);
        if (!name) {
            return false;
        }
        if (name->empty()) {
            break;
        }
        if (name->find_first_not_of(" \t") == std::string::npos) {
            say(console, "A field's name cannot be blank");
            continue;
        }
        if (field_value(details, *name) != nullptr || same_field_name(*name, PASSWORD_FIELD) ||
            is_listed_field(*name)) {
            say(console, "The entry has a field " + *name + " already");
            continue;
        }
        const std::optional<std::string> secret = read_answer(console, "(Edit) Is " + *name + " a secret?: ");
        if (!secret) {
            return false;
        }
        Secret value;
        if (ask_value(console, *name, Secret(), is_yes(*secret), value) == Typed::Stop) {
            return false;
        }
        if (!value.empty()) {
            details.custom.push_back({*name, std::move(value), is_yes(*secret)});
        }
    }
    for (;;) {
        const std::optional<std::string> name =
            read_word(console, "(Edit) Rename a field (its name, or Enter for none): ", Asked::Line);
        if (!name) {
            return false;
        }
        if (name->empty()) {
            return true;
        }
        CustomField* field = custom_field(details, *name);
        if (field == nullptr) {
            say(console, "The entry has no field of its own named " + *name);
            continue;
        }
        const std::optional<std::string> renamed = read_word(console, "(Edit) New name for " + *name + ": ", Asked::Line);
        if (!renamed) {
            return false;
        }
        if ((field_value(details, *renamed) != nullptr && !same_field_name(*renamed, *name)) ||
            is_listed_field(*renamed)) {
            say(console, "The entry has a field " + *renamed + " already");
            continue;
        }
        custom_field(details, *name)->name = *renamed;
    }
}

}  // namespace

Step run_edit(Console& console, OpenVault& vault) {
    Step ended = Step::Continue;
    const std::optional<std::string> key = ask_stored_key(console, vault, "(Edit) Enter Key: ", ended);
    if (!key) {
        return ended;
    }
    if (const std::optional<std::string> field = word_typed_after(console)) {
        return edit_one(console, vault, *key, *field);
    }
    if (!may_hold_fields(console, vault)) {
        return Step::Continue;
    }
    const EntryDetails before = details_of(console, vault, *key);
    EntryDetails details = before;
    say(console, "Enter keeps a field as it is, - clears it");
    for (const FieldRow& row : STANDARD_FIELDS) {
        const std::string_view name = row.name;
        Secret value;
        const Secret& now = details.*row.value;
        const Typed typed = row.lines ? ask_notes(console, now, value)
                                      : ask_value(console, std::string(name), now, row.secret, value);
        if (typed == Typed::Stop) {
            return Step::Continue;
        }
        if (typed == Typed::Value && !refuses_otp(console, name, value)) {
            set_field(details, name, value);
        }
    }
    for (const bool tags : {true, false}) {
        Secret value;
        const Typed typed =
            ask_value(console, std::string(tags ? TAGS_FIELD : EXPIRES_FIELD), listed_now(details, tags), false, value);
        if (typed == Typed::Stop) {
            return Step::Continue;
        }
        if (typed == Typed::Value) {
            set_listed(console, details, tags, value);
        }
    }
    for (std::size_t i = 0; i < details.custom.size();) {
        CustomField& field = details.custom[i];
        Secret value;
        const Typed typed = ask_value(console, field.name, field.value, field.secret, value);
        if (typed == Typed::Stop) {
            return Step::Continue;
        }
        if (typed == Typed::Value && value.empty()) {
            details.custom.erase(details.custom.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (typed == Typed::Value) {
            field.value = std::move(value);
        }
        ++i;
    }
    if (!ask_new_fields(console, details)) {
        return Step::Continue;
    }
    if (details == before) {
        say(console, "Key <" + *key + "> keeps its fields");
        return Step::Continue;
    }
    file_details(console, vault, *key, std::move(details));
    say(console, "Fields have been changed for: " + *key);
    return Step::Continue;
}

}  // namespace vardeko
