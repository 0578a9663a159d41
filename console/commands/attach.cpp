// Keeps a file in an entry, under a name of its own: a key file, a scan, a
// list of recovery codes.

#include "console/commands/commands.h"

#include <filesystem>

#include "console/commands/fields.h"
#include "console/commands/shared.h"
#include "console/visible_text.h"
#include "platform/files.h"

namespace vardeko {

namespace {

// What an attachment may hold. The vault is read, decrypted and written
// whole at every open and save, and each of the entry's earlier versions
// (up to 10) keeps a copy of it: one file of 16 MiB can make the vault
// 176 MiB.
constexpr std::uint64_t MAX_ATTACHMENT = 16 * 1024 * 1024;
// What a file's name may have on the systems an export goes to.
constexpr std::size_t MAX_ATTACHMENT_NAME = 255;

// Why a file cannot be kept under `name`; empty when it can. The name is
// shown in listings and becomes a file's name where the entry is written
// out (a KeePass database, another keeper's export of it).
std::string name_refused(std::string_view name) {
    if (name.find_first_not_of(" \t") == std::string_view::npos) {
        return "an attachment's name cannot be empty or blank";
    }
    if (name.find_first_of("/\\") != std::string_view::npos || name == "." || name == "..") {
        return "an attachment's name is a file's name, with no / or \\ in it: give the name to keep it under after "
               "the file (attach KEY FILE NAME)";
    }
    if (!shows_as_itself(name)) {
        return "an attachment's name cannot hold characters a terminal acts on, or bytes that are not UTF-8";
    }
    if (name.size() > MAX_ATTACHMENT_NAME) {
        return "an attachment's name is longer than the " + std::to_string(MAX_ATTACHMENT_NAME) +
               " bytes a file's name may have";
    }
    return {};
}

// Why what is at a path is no file to attach, as file_kind found it.
std::string not_a_file(const Result& looked, FileKind kind) {
    if (looked.code == Result::Code::Missing || (looked.ok() && kind == FileKind::Missing)) {
        return "there is no such file";
    }
    if (!looked.ok()) {
        return looked.problem;
    }
    // A pipe or a device would be read until it ends, which it may never.
    return kind == FileKind::Directory ? "it is a directory; attach the files in it one by one, or an archive of them"
                                       : "it is not a regular file";
}

// The file at `path`, read whole into `bytes`; false, said why, for what
// cannot be attached.
bool read_attachment(Console& console, const std::string& path, Secret& bytes) {
    const std::string cannot = "Cannot attach " + path + ": ";
    FileKind kind = FileKind::Missing;
    const Result looked = console.system.file_kind(path, kind);
    if (!looked.ok() || kind != FileKind::Regular) {
        say(console, cannot + not_a_file(looked, kind));
        return false;
    }
    // The size first: a file too large is never read into memory.
    std::string none;
    std::uint64_t size = 0;
    if (const Result sized = console.system.read_file_part(path, 0, 0, none, size); !sized.ok()) {
        say(console, cannot + sized.problem);
        return false;
    }
    const auto too_large = [&](std::uint64_t bytes_held) {
        say(console, cannot + "it holds " + std::to_string(bytes_held) + " bytes, more than the " +
                         std::to_string(MAX_ATTACHMENT / (1024 * 1024)) +
                         " MiB an attachment may hold: the vault is read and written whole at every open and save, "
                         "and each of the entry's earlier versions keeps its own copy");
    };
    if (size > MAX_ATTACHMENT) {
        too_large(size);
        return false;
    }
    FileIdentity identity;
    if (const Result read = console.system.read_whole_file(path, bytes, identity); !read.ok()) {
        say(console, cannot + read.problem);
        return false;
    }
    // It may have grown since its size was looked at.
    if (bytes.size() > MAX_ATTACHMENT) {
        too_large(bytes.size());
        return false;
    }
    return true;
}

}  // namespace

Step run_attach(Console& console, OpenVault& vault) {
    Step ended = Step::Continue;
    const std::optional<std::string> key = ask_stored_key(console, vault, "(Attach) Enter Key: ", ended);
    if (!key) {
        return ended;
    }
    const std::optional<std::string> path = read_word(console, "(Attach) Enter File Name: ", Asked::File);
    if (!path) {
        return Step::Continue;
    }
    const std::string base = file_name_text(file_path(*path).filename());
    std::optional<std::string> name;
    if (console.given != nullptr) {
        name = word_typed_after(console);
    } else {
        name = read_word(console, "(Attach) Enter Attachment Name (Enter for " + base + "): ", Asked::Line);
        if (!name) {
            return Step::Continue;
        }
    }
    if (!name || name->empty()) {
        name = base;
    }
    Secret bytes;
    if (!read_attachment(console, *path, bytes)) {
        return Step::Refused;
    }
    if (const std::string refused = name_refused(*name); !refused.empty()) {
        say(console, "Nothing was attached: " + refused);
        return Step::Refused;
    }
    if (!may_hold_fields(console, vault)) {
        return Step::Continue;
    }
    EntryDetails details = details_of(console, vault, *key);
    const Attachment* held = attachment_named(details, *name);
    if (held != nullptr && held->bytes == bytes) {
        say(console, "Key <" + *key + "> holds these bytes as " + *name + " already");
        note_already_so(console);
        return Step::Continue;
    }
    if (held != nullptr) {
        const std::optional<std::string> answer = read_answer(
            console, "Key <" + *key + "> has an attachment " + *name + " already (" +
                         counted(held->bytes.size(), "byte", "bytes") + "), do you want to replace it?: ");
        if (!answer || !is_yes(*answer)) {
            say(console, "Key <" + *key + "> keeps its attachment " + *name);
            return Step::Continue;
        }
    }
    const std::size_t size = bytes.size();
    if (held != nullptr) {
        const auto at = details.attachments.begin() + (held - details.attachments.data());
        at->bytes = std::move(bytes);
    } else {
        details.attachments.push_back({*name, std::move(bytes)});
    }
    file_details(console, vault, *key, std::move(details));
    say(console, "Attachment " + *name + " (" + counted(size, "byte", "bytes") + ") has been " +
                     (held != nullptr ? "replaced for: " : "added to: ") + *key);
    return Step::Continue;
}

}  // namespace vardeko
