/*
 * Reads KeePass databases and XML exports into a KeePassDatabase, and turns the vault's entries
 * into the bytes of a KDBX database. Reading goes from the kind of contents to the header check,
 * the key file and then the passwords, so an unusable header is refused before a password is asked
 * for. Export runs in two stages: prepare_keepass_export reads the key file and words the
 * question, then keepass_bytes takes that result, settles the password and writes. Both directions
 * swap console.passwords for one read when another password source is given.
 */
#include "console/commands/keepass.h"

#include "console/commands/fields.h"
#include "console/commands/shared.h"
#include "console/password.h"
#include "vault/ascii_case.h"
#include "vault/keepass_entries.h"
#include "vault/kdbx_file.h"
#include "vault/kdbx_keys.h"
#include "vault/kdbx_xml.h"

namespace vardeko {

namespace {

// Only the first 4096 bytes after a byte order mark are searched for the root element, leading
// blanks included, so a large file that merely starts with '<' costs little. A tag cut off by the
// end of that window is not found.
bool is_keepass_xml(std::string_view contents) {
    if (contents.starts_with("\xef\xbb\xbf")) {
        contents.remove_prefix(3);
    }
    const std::size_t start = contents.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || contents[start] != '<') {
        return false;
    }
    return contents.substr(0, 4096).find("<KeePassFile") != std::string_view::npos;
}

// Needs at least 12 bytes, as `byte` checks no bounds: open_keepass calls it only after
// check_kdbx_header has found no fault. Both numbers are little-endian, the minor at 8 and the
// major at 10, so bytes 8 to 11 of 01 00 04 00 give "KDBX 4.1".
std::string version_of(std::string_view contents) {
    const auto byte = [&contents](std::size_t at) { return static_cast<unsigned char>(contents[at]); };
    return "KDBX " + std::to_string(byte(10) | byte(11) << 8) + "." + std::to_string(byte(8) | byte(9) << 8);
}

// The key file's 32 bytes; nullopt when there is none to use (said why,
// `step` set).
std::optional<Secret> read_key_file(Console& console, const std::string& path, std::string_view doing, Step& step) {
    Secret contents;
    FileIdentity identity;
    if (const Result read = console.system.read_whole_file(console.key_file, contents, identity); !read.ok()) {
        say(console, "Cannot " + std::string(doing) + " " + path + ": the key file " + console.key_file + ": " +
                         read.problem);
        step = Step::Refused;
        return std::nullopt;
    }
    std::string fault;
    std::optional<Secret> key = key_of_key_file(contents, fault);
    if (!key) {
        say(console, "Cannot " + std::string(doing) + " " + path + ": the key file " + console.key_file + ": " + fault);
        step = Step::Refused;
    }
    return key;
}

}  // namespace

bool is_keepass_file(std::string_view contents) {
    return is_kdbx(contents) || is_keepass_xml(contents);
}

// For a KDBX file `format` is filled in before any key is tried, so callers may rely on it only
// when nullopt comes back.
std::optional<Step> open_keepass(Console& console, const OpenVault& vault, const std::string& path,
                                 std::string_view contents, std::string_view doing, KeePassDatabase& database,
                                 std::string& format) {
    const std::string cannot = "Cannot " + std::string(doing) + " " + path + ": ";
    if (!is_kdbx(contents)) {
        std::string why;
        if (!read_keepass_xml(contents, nullptr, database, why)) {
            say(console, cannot + why);
            return Step::FileUnusable;
        }
        format = "a KeePass XML export";
        return std::nullopt;
    }
    if (const KdbxProblem problem = check_kdbx_header(contents); problem.fault != KdbxFault::None) {
        say(console, cannot + problem.why);
        return Step::FileUnusable;
    }
    format = "a KeePass database (" + version_of(contents) + ")";
    Step step = Step::Refused;
    std::optional<Secret> key_file;
    // Read ahead of the passwords, so that an unusable key file ends the command before the user
    // types anything. `step` counts only when this fails.
    if (!console.key_file.empty() && !(key_file = read_key_file(console, path, doing, step))) {
        return step;
    }
    const Secret* const key = key_file ? &*key_file : nullptr;
    // Each try runs the key derivation, a second or so.
    const auto attempt = [&](const Secret* password) -> std::optional<Step> {
        // Filled apart from the caller's `database`, which a wrong password or a damaged file
        // therefore leaves as it was.
        KeePassDatabase read;
        const KdbxProblem problem = read_kdbx(contents, composite_key(password, key), read);
        if (problem.fault == KdbxFault::None) {
            database = std::move(read);
            return std::nullopt;
        }
        if (problem.fault == KdbxFault::WrongKey) {
            // Doubles as the sign that another password may be tried; the other outcomes are
            // final. Only the other_passwords path hands it on to the caller.
            return Step::WrongOtherPassword;
        }
        say(console, cannot + problem.why);
        return Step::FileUnusable;
    };
    if (console.other_passwords != nullptr) {
        // read_password takes its line from console.passwords, so the source is swapped for this
        // one read and put back before any return; otherwise later reads would draw on the wrong
        // source.
        PasswordLines* const master = console.passwords;
        console.passwords = console.other_passwords;
        const PasswordEntry entry = read_password(console, false, PasswordKeys::Utf8);
        console.passwords = master;
        if (entry.end != EntryEnd::Typed) {
            return step_after(console, entry.end);
        }
        // A key file alone: the line is empty.
        const std::optional<Step> tried = attempt(entry.password.empty() && key != nullptr ? nullptr : &entry.password);
        if (tried == Step::WrongOtherPassword) {
            say(console, cannot + (key != nullptr ? "the password or key file is wrong"
                                                  : "the password read from " + console.other_passwords->name +
                                                        " is wrong"));
        }
        return tried;
    }
    // With a key file, up to two derivations run before the user is asked: the key file alone,
    // then together with the master password. Without one, the master password is the single try.
    std::optional<Step> tried = key != nullptr ? attempt(nullptr) : attempt(&vault.master_password);
    if (tried != Step::WrongOtherPassword) {
        return tried;
    }
    if (key != nullptr) {
        if (tried = attempt(&vault.master_password); tried != Step::WrongOtherPassword) {
            return tried;
        }
    }
    say(console, path + (key != nullptr ? " does not open with the key file alone or with this vault's master password"
                                        : " does not open with this vault's master password") +
                     "; enter its password (Enter alone " + std::string(doing) + "s nothing)");
    // Tries are not limited, but each wrong one waits a second longer than the last: 1, 2, then 3
    // seconds. A fault other than a wrong key ends the loop.
    for (int wrong = 0;;) {
        const PasswordEntry entry = enter_password_at(console, "Password of " + path + ": ", PasswordKeys::Utf8);
        if (entry.end != EntryEnd::Typed) {
            return step_after(console, entry.end);
        }
        if (entry.password.empty()) {
            // The ending follows the verb: "merge" gives "merged", "import" gives "imported".
            say(console, "Nothing was " + std::string(doing) + (doing.ends_with('e') ? "d" : "ed"));
            return Step::Continue;
        }
        if (tried = attempt(&entry.password); tried != Step::WrongOtherPassword) {
            return tried;
        }
        say(console, key != nullptr ? "Invalid password (or key file)..." : "Invalid password...");
        console.system.sleep_seconds(++wrong);
    }
}

bool names_keepass_database(std::string_view path) {
    return ends_with_ignoring_case(path, ".kdbx");
}

std::optional<KeePassExport> prepare_keepass_export(Console& console, const std::string& path, Step& step) {
    KeePassExport database;
    if (!console.key_file.empty() && !(database.key_file = read_key_file(console, path, "export to", step))) {
        return std::nullopt;
    }
    const std::string under = console.other_passwords != nullptr
                                  ? "the password read from " + console.other_passwords->name
                                  : "this vault's master password";
    database.question = "Write every entry to the KeePass database " + path + " under " + under +
                        (database.key_file ? " and the key file " + console.key_file : "") + "?: ";
    return database;
}

std::optional<Step> keepass_bytes(Console& console, const OpenVault& vault, const std::string& path,
                                  const KeePassExport& database, Secret& out) {
    const std::string cannot = "Could not export to " + path + ": ";
    const Secret* const key = database.key_file ? &*database.key_file : nullptr;
    Secret password = vault.master_password;
    if (console.other_passwords != nullptr) {
        PasswordLines* const master = console.passwords;
        console.passwords = console.other_passwords;
        PasswordEntry entry = read_password(console, false, PasswordKeys::Utf8);
        console.passwords = master;
        if (entry.end != EntryEnd::Typed) {
            return step_after(console, entry.end);
        }
        // An empty line is accepted beside a key file and means the key file alone, as
        // open_keepass takes it. Without one the database would have nothing secret to be sealed
        // under.
        if (entry.password.empty() && key == nullptr) {
            say(console, cannot + "the password read from " + console.other_passwords->name +
                             " is empty, and there is no key file");
            return Step::Refused;
        }
        password = std::move(entry.password);
    }
    const KeePassDatabase keepass = keepass_of_vault(vault.table.entries(), seconds_now(console.system));
    // Null leaves the password out of the composite key instead of adding an empty one, matching
    // what open_keepass tries first when it has a key file.
    if (!write_kdbx(keepass, composite_key(password.empty() ? nullptr : &password, key), KdbxSettings(), out)) {
        say(console, cannot + "the key derivation could not run (out of memory)");
        return Step::Refused;
    }
    return std::nullopt;
}

}  // namespace vardeko
