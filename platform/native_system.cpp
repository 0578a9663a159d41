/*
 * Serves the calls that need only the standard library or another vardeko module: file times,
 * paths, listings, the save lock, waits and random bytes. Filesystem calls take an error_code, so
 * a filesystem error comes back as a Result or a fallback value instead of an exception.
 * real_system gives every caller the same instance.
 */
#include "platform/native_system.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "crypto/crypto.h"
#include "platform/process.h"

namespace vardeko {

Result NativeSystem::last_write_time(const std::string& path, FileTime& written) {
    std::error_code error;
    written = std::filesystem::last_write_time(file_path(path), error);
    return error ? Result::failure(Result::Code::Failed, path, error.message()) : Result::success();
}

std::string NativeSystem::absolute_path(const std::string& path) {
    std::error_code error;
    const std::filesystem::path where = std::filesystem::absolute(file_path(path), error);
    return error ? path : file_name_text(where);
}

Result NativeSystem::list_directory(const std::string& path, std::vector<DirectoryEntry>& entries) {
    std::error_code error;
    std::filesystem::directory_iterator listing(file_path(path), error);
    // Entries are appended as they are read, so a listing that fails midway leaves the earlier
    // ones in place.
    for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
        std::error_code unknown;
        // An entry whose type cannot be told is listed as no directory instead of ending the loop.
        entries.push_back({file_name_text(listing->path().filename()), listing->is_directory(unknown)});
    }
    return error ? Result::failure(Result::Code::Failed, path, error.message()) : Result::success();
}

Result NativeSystem::lock(const std::string& vault_path, std::unique_ptr<Lock>& held) {
    std::string path;
    if (const Result placed = save_lock_path(vault_path, path); !placed.ok()) {
        return placed;
    }
    auto taken = std::make_unique<FileLock>(path);
    // Copied before the move below, which leaves `taken` null.
    const Result result = taken->result();
    if (taken->held()) {
        held = std::move(taken);
    }
    return result;
}

FileTime NativeSystem::now() {
    return FileTime::clock::now();
}

void NativeSystem::sleep_seconds(int seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void NativeSystem::pause(std::chrono::milliseconds patience) {
    std::this_thread::sleep_for(patience);
}

std::optional<std::string> NativeSystem::environment_value(const char* name) {
    // Unqualified, the name would find this method and call itself without end.
    return vardeko::environment_value(name);
}

void NativeSystem::random_bytes(void* out, std::size_t size) {
    crypto::random_bytes(out, size);
}

System& real_system() {
    static NativeSystem system;
    return system;
}

}  // namespace vardeko
