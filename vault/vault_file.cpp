#include "vault/vault_file.h"

#include <filesystem>

namespace vardeko {

const std::string DATABASE_FILE_NAME = "vardeko_db";

namespace {

// More hops than this is a loop of links; reading it then fails.
const int MAX_LINK_HOPS = 40;

// A sealed file's stamp reads its header and its tag alone.
FileStamp stamp_of_file(std::string_view contents) {
    if (is_sealed(contents) && !sealed_header_problem(contents)) {
        return {true, contents.size(), digest_of_sealed(contents)};
    }
    return stamp_of(contents);
}

// Fills `file.contents` and sets the state.
void read_contents(VaultFile& file, System& system, LegacyDigest digest) {
    const Result read = system.read_whole_file(file.path, file.contents, file.identity);
    switch (read.code) {
    case Result::Code::Ok:
        break;
    case Result::Code::TooLarge:
        file.state = FileState::TooLarge;
        file.result = read;
        return;
    default:
        file.state = FileState::Unreadable;
        file.result = read;
        return;
    }
    if (is_sealed(file.contents)) {
        if (const std::optional<std::string> problem = sealed_header_problem(file.contents)) {
            file.state = FileState::Unsupported;
            file.result = Result::failure(Result::Code::Failed, file.path, *problem);
        } else {
            file.state = FileState::Read;
        }
        file.stamp = stamp_of_file(file.contents);
        return;
    }
    if (begins_like_sealed(file.contents)) {
        file.state = FileState::Damaged;
        file.result = Result::failure(Result::Code::Failed, file.path,
                                      file.contents.size() < SEALED_MAGIC.size()
                                          ? "it ends after " + std::to_string(file.contents.size()) +
                                                (file.contents.size() == 1 ? " byte" : " bytes")
                                          : "its first " + std::to_string(SEALED_MAGIC.size()) +
                                                " bytes are not the sealed format's");
        file.stamp = stamp_of(file.contents);
        return;
    }
    file.state = file.contents.size() < DATABASE_MARKER.size() ? FileState::TooShort : FileState::Read;
    if (file.state == FileState::TooShort) {
        file.result = Result::failure(Result::Code::Failed, file.path, std::to_string(file.contents.size()) + " bytes");
    }
    if (digest == LegacyDigest::Now || file.state != FileState::Read) {
        file.stamp = stamp_of(file.contents);
    } else {
        file.stamp = FileStamp{true, file.contents.size(), 0};
        file.digest_taken = false;
    }
    // Anything but a record's exact size, a regular file of its own, is
    // ignored: another user may have put a FIFO or a huge file there, in a
    // directory that others may write.
    if (file.state == FileState::Read) {
        std::string record;
        if (system.read_file_of_size(check_record_path(file.path), CHECK_RECORD_SIZE, record).ok()) {
            file.check_record = std::move(record);
        }
    }
}

}  // namespace

LinkedPath follow_links(const std::string& path, System& system) {
    LinkedPath linked{path, false, Result::success()};
    for (int hops = 0; hops < MAX_LINK_HOPS; ++hops) {
        std::string target;
        linked.refused = system.read_link(linked.path, target);
        if (!linked.refused.ok() || target.empty()) {
            return linked;
        }
        const std::filesystem::path pointed = file_path(target);
        linked.path =
            pointed.is_absolute() ? target : file_name_text(file_path(linked.path).parent_path() / pointed);
        linked.through_link = true;
    }
    return linked;
}

std::string vault_file_path(const std::string& path, System& system) {
    return follow_links(path, system).path;
}

std::string absolute_file_path(const std::string& path, System& system) {
    return file_name_text(file_path(system.absolute_path(vault_file_path(path, system))).lexically_normal());
}

VaultFile load_database(const std::string& path, System& system, LegacyDigest digest) {
    VaultFile file;
    const LinkedPath linked = follow_links(path, system);
    file.path = linked.path;
    file.result = linked.refused;
    if (!file.result.ok()) {
        file.state = FileState::Unreadable;
        return file;
    }
    const Result status = system.file_status(file.path);
    if (status.code == Result::Code::Missing) {
        if (linked.through_link) {
            file.state = FileState::Dangling;
            file.result = Result::failure(Result::Code::Missing, file.path,
                                          "it points to " + file.path + ", which does not exist");
        }
        return file;
    }
    if (!status.ok()) {
        file.state = FileState::Unreadable;
        file.result = status;
        return file;
    }
    read_contents(file, system, digest);
    return file;
}

LoadResult unlock_vault(std::string_view password, Secret& contents, Database& database, SealKey& key,
                        SealedStamp* stamp) {
    if (is_sealed(contents)) {
        return unlock_sealed(password, contents, database, key, {}, stamp);
    }
    if (begins_like_sealed(contents)) {
        return LoadResult::Damaged;
    }
    key = SealKey();
    return unlock_database(password, contents, database);
}

namespace {

// Whether the check record calls `password` wrong for the file: only then
// is the digest of a file read with LegacyDigest::Later taken.
bool refused_by_record(std::string_view password, const VaultFile& file) {
    if (is_sealed(file.contents) || file.check_record.empty() || names_password(file.check_record, password)) {
        return false;
    }
    return check_password(file.check_record, file.digest_taken ? file.stamp : stamp_of(file.contents), password) ==
           CheckVerdict::Wrong;
}

}  // namespace

Opened open_vault(std::string_view password, VaultFile& file, Database& database, SealKey& key,
                  SealedStamp* stamp) {
    if (!refused_by_record(password, file)) {
        return {unlock_vault(password, file.contents, database, key, stamp), false};
    }
    // The record is there to refuse a password that only begins like the
    // master password, whose entries decrypt to garbage. But whoever may
    // write beside the vault may change the record: when the entries read
    // as a vault all the same, the user is asked rather than locked out.
    // Tried on a copy, since a refused password leaves the file's bytes
    // for the next try.
    Secret copy(file.contents);
    Database probe;
    const LoadResult opened = unlock_vault(password, copy, probe, key);
    switch (opened) {
    case LoadResult::Loaded:
        database = std::move(probe);
        return {LoadResult::Doubtful, true};
    case LoadResult::Doubtful:
        return {LoadResult::WrongPassword, true};
    case LoadResult::WrongPassword:
    case LoadResult::Damaged:
        break;
    }
    return {opened, false};
}

SaveResult save_database(const std::string& path, std::string_view master_password, const Database& database,
                         const FileIdentity& template_file, System& system, const SealKey* sealed,
                         const SealedStamp* stamp) {
    SaveResult saved;
    // A sealed vault opened by its session has its key alone.
    if (master_password.empty() && sealed == nullptr) {
        saved.code = Result::Code::Failed;
        saved.file = path;
        saved.problem = "no master password";
        return saved;
    }
    const Secret bytes = sealed == nullptr ? seal_database_if_storable(master_password, database)
                         : stamp != nullptr ? seal_sealed(*sealed, database, *stamp)
                                            : seal_sealed(*sealed, database, {new_vault_id(), 1});
    // The legacy format would split entries that hold a separator at the
    // next load.
    if (bytes.empty()) {
        saved.code = Result::Code::Failed;
        saved.file = path;
        saved.problem = "the legacy format cannot store ':' or ',' in a login key or password (" +
                        keys_legacy_cannot_store(database) + ")";
        return saved;
    }
    static_cast<Result&>(saved) = system.replace_file(path, bytes, template_file, saved.identity);
    if (saved.ok()) {
        saved.stamp = stamp_of_file(bytes);
        const std::string check_path = check_record_path(path);
        // A save that was killed half way leaves its temporary file behind.
        // Saves hold the vault's lock, so no running save can still be
        // writing one.
        system.remove_stale_temporaries(path);
        system.remove_stale_temporaries(check_path);
        if (sealed != nullptr) {
            if (const Result removed = system.remove_file(check_path); !removed.ok()) {
                saved.check_problem = "could not remove " + check_path + " (" + removed.problem +
                                      "); it lets the master password be tested quickly: delete it";
            }
        } else {
            FileIdentity ignored;
            if (const Result written = system.replace_file(check_path, make_check_record(master_password, saved.stamp),
                                                           FileIdentity{}, ignored);
                !written.ok()) {
                saved.check_problem = "could not write " + check_path + " (" + written.problem +
                                      "); a wrong master password cannot be told exactly from this file";
            }
        }
    }
    return saved;
}

}  // namespace vardeko
