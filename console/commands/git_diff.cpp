// git's text conversion of the vault file, for git diff and git log -p:
// one line per entry, with its key and the fields a reviewer reads, and
// for the password and every secret field a short keyed digest, which
// changes when the secret does and which no one without the vault can
// turn back into it. Without a session that opens the file it says what
// the file is. It never fails git: whatever it meets, it exits with 0.

#include "console/commands/commands.h"

#include <cstdio>

#include "console/commands/fields.h"
#include "console/commands/git_versions.h"
#include "console/commands/shared.h"
#include "console/visible_text.h"
#include "crypto/crypto.h"
#include "vault/entry_details.h"
#include "vault/little_endian.h"

namespace vardeko {

namespace {

// Hex digits of a digest shown: enough to tell a change, too few to stand
// for the secret.
const std::size_t DIGEST_DIGITS = 8;
const std::string_view DIGEST_LABEL = "vardeko git-diff digest";
// The legacy format's key is the password itself: stretched, so that the
// digests are no quicker a test of it than the file is.
const unsigned long LEGACY_ITERATIONS = 100000;

// A value as one line: quoted, with line ends, quotes and backslashes
// escaped, and every byte a terminal would act on (C0 and C1 controls,
// bidirectional overrides, malformed UTF-8) as visible_text shows it, so
// that no text in the vault can start a line of its own, move the
// terminal's cursor or reorder the line around it.
std::string one_line(std::string_view value) {
    std::string text = "\"";
    std::size_t run = 0;
    for (std::size_t at = 0; at <= value.size(); ++at) {
        const bool escaped = at < value.size() && (value[at] == '"' || value[at] == '\\' || value[at] == '\n');
        if (at < value.size() && !escaped) {
            continue;
        }
        append_visible(text, value.substr(run, at - run));
        if (escaped) {
            text += value[at] == '\n' ? "\\n" : std::string{'\\', value[at]};
        }
        run = at + 1;
    }
    return text + "\"";
}

Secret digest_key_of(const VaultVersion& version, const VaultSecret& secret) {
    unsigned char key[crypto::HMAC_SIZE];
    if (version.sealed) {
        crypto::hmac_sha256(version.key.key, DIGEST_LABEL, key);
    } else if (!crypto::pbkdf2_sha256(secret.password, DIGEST_LABEL, LEGACY_ITERATIONS, key, sizeof key)) {
        return Secret();
    }
    Secret result(reinterpret_cast<const char*>(key), sizeof key);
    wipe_memory(key, sizeof key);
    return result;
}

// "#1a2b3c4d": the entry's key and the field's name go into it, so that
// one password under two keys shows two digests.
std::string digest(const Secret& digest_key, std::string_view key, std::string_view field, std::string_view value) {
    Secret data;
    data.append(key);
    data += '\0';
    data.append(field);
    data += '\0';
    data.append(value);
    unsigned char out[crypto::HMAC_SIZE];
    crypto::hmac_sha256(digest_key, data, out);
    std::string text = "#";
    for (std::size_t i = 0; i < DIGEST_DIGITS / 2; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", out[i]);
        text += hex;
    }
    wipe_memory(out, sizeof out);
    return text;
}

std::string entry_line(System& system, const Database::Entry& entry, const Secret& digest_key) {
    std::string line = one_line(entry.key) + " password " +
                       (entry.password.empty() ? "(empty)" : digest(digest_key, entry.key, "password", entry.password));
    const EntryDetails details = merged_side(entry.details);
    for (const FieldRow& row : STANDARD_FIELDS) {
        const Secret& value = details.*row.value;
        if (!value.empty()) {
            line += "  " + std::string(row.name) + " " +
                    (row.secret ? digest(digest_key, entry.key, row.name, value) : one_line(value));
        }
    }
    for (const CustomField& field : details.custom) {
        line += "  " + one_line(field.name) + " " +
                (field.secret ? digest(digest_key, entry.key, field.name, field.value) : one_line(field.value));
    }
    if (!details.tags.empty()) {
        std::string tags;
        for (const Secret& tag : details.tags) {
            if (!tags.empty()) {
                tags += ',';
            }
            tags.append(tag);
        }
        line += "  tags " + one_line(tags);
    }
    if (details.expires != 0) {
        line += "  expires " + shown_date(details.expires);
    }
    // An attachment may be a key or a scan: its name, and a digest of it.
    for (const Attachment& attachment : details.attachments) {
        line += "  attachment " + one_line(attachment.name) + " " +
                digest(digest_key, entry.key, "attachment " + attachment.name, attachment.bytes);
    }
    if (!details.history.empty()) {
        line += "  " + counted(details.history.size(), "earlier version", "earlier versions");
    }
    if (details.modified != 0) {
        line += "  changed " + shown_time(system, details.modified);
    }
    return line;
}

// What the file is, when nothing at hand opens it.
std::string described(const VaultVersion& version) {
    const std::string_view bytes = version.file.contents;
    if (version.file.state != FileState::Read) {
        return "vardeko cannot read this file: " + version.file.result.problem;
    }
    if (version.sealed) {
        std::string line = "A sealed vardeko vault";
        const std::size_t salt_end = 23 + (bytes.size() > 22 ? static_cast<unsigned char>(bytes[22]) : 0);
        const auto format = static_cast<unsigned char>(bytes[8]);
        if (format >= 2 && bytes.size() >= salt_end + 29 + 8) {
            line += ", saved " + std::to_string(read_u64(bytes, salt_end + 29)) + " times";
        }
        return line + ": its entries are encrypted; vardeko unlock shows them here";
    }
    if (begins_like_sealed(bytes)) {
        return "A damaged sealed vardeko vault, or another file of " + std::to_string(bytes.size()) + " bytes";
    }
    return "A vardeko vault in the legacy format (obscured, not encrypted), or another file, of " +
           std::to_string(bytes.size()) + " bytes: vardeko unlock shows its entries here";
}

}  // namespace

Step run_git_diff(Console& console, OpenVault&) {
    const std::optional<std::string> path = read_word(console, "", Asked::File);
    if (!path) {
        return Step::Continue;
    }
    VaultVersion version = read_version(console, *path);
    std::ostream& out = data_out(console);
    for (const VaultSecret& secret : session_secrets_for(console, version)) {
        if (!open_version(secret, version)) {
            continue;
        }
        const Secret digest_key = digest_key_of(version, secret);
        if (digest_key.empty()) {
            break;
        }
        out << (version.sealed ? "A sealed vardeko vault, " : "A vardeko vault in the legacy format, ")
            << counted(version.table.size(), "entry", "entries") << '\n';
        for (const Database::Entry entry : version.table) {
            out << entry_line(console.system, entry, digest_key) << '\n';
        }
        out << std::flush;
        return Step::Continue;
    }
    out << described(version) << std::endl;
    return Step::Continue;
}

}  // namespace vardeko
