// The files: reading and replacing them, their links and status.

#include <windows.h>

#include <sddl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "platform/files.h"
#include "platform/native_system.h"
#include "platform/windows/common.h"

namespace vardeko {

using namespace windows;

namespace {

// Writes everything in chunks of at most 0x40000000 bytes, since WriteFile counts in a DWORD while
// `left` may be wider. On a 64-bit build 2.5 GiB goes as 1, 1 and 0.5 GiB, if each write takes its
// whole chunk. Empty contents succeed without a call.
bool write_all(HANDLE file, std::string_view contents) {
    const char* next = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        // A call that succeeds but writes nothing counts as failure, or the loop would never end.
        if (!WriteFile(file, next, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

// A name no other save is using: process id and a counter.
std::wstring temporary_name(const std::wstring& path, unsigned attempt) {
    // The mark and numbers come after the full path, so the temporary file lies in the target's
    // folder: move_over passes no flag that would allow a copy to another volume.
    // remove_stale_temporaries finds leftovers by the same file name and mark.
    return path + wide(std::string(TEMPORARY_MARK)) + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(attempt);
}



const int READ_TRIES = 5;

bool same_version(const BY_HANDLE_FILE_INFORMATION& before, const BY_HANDLE_FILE_INFORMATION& after) {
    return before.nFileSizeHigh == after.nFileSizeHigh && before.nFileSizeLow == after.nFileSizeLow &&
           before.ftLastWriteTime.dwLowDateTime == after.ftLastWriteTime.dwLowDateTime &&
           before.ftLastWriteTime.dwHighDateTime == after.ftLastWriteTime.dwHighDateTime;
}

// The volume's serial number and the 64-bit file index together tell files apart. The index comes
// in two halves: high 1 and low 2 give 0x100000002.
FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// What `attrib` sets that a save keeps.
const DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// Moves `temporary` over `target`, whose attributes were `attributes`.
// Windows refuses to replace a read-only file: its attribute is taken off
// for the move (the new file carries it) and put back when the move fails.
DWORD move_over(const std::wstring& temporary, const std::wstring& target, DWORD attributes) {
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a target that does not
    // exist would pass for read-only.
    const bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only && !SetFileAttributesW(target.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
        return GetLastError();
    }
    // Write-through makes the call return only once the move is on disk.
    if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    // Taken before SetFileAttributesW can overwrite it.
    const DWORD error = GetLastError();
    if (read_only) {
        SetFileAttributesW(target.c_str(), attributes);
    }
    return error;
}

// Whether another program holds `path` open without letting it be
// replaced meanwhile (no delete sharing), as editors and viewers do.
bool held_open(const std::wstring& path) {
    // Asks for DELETE access and shares everything itself, so a sharing violation points to a
    // handle that withholds delete sharing. Any other failure, such as access denied, answers
    // false.
    const UniqueHandle file(CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !file.valid() && GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

// Reads until the input ends, because a pipe does not tell its length beforehand. `contents` is
// replaced, and it is empty again after any failure.
Result NativeSystem::read_standard_input(Secret& contents) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const std::size_t PIECE = 64 * 1024;
    contents.clear();
    try {
        for (;;) {
            const std::size_t got = contents.size();
            // Room for a whole piece is added first and cut afterwards to what arrived. When a
            // pipe delivers 100 bytes, the size goes from 0 to 65536 and back to 100, and the next
            // read starts at 100.
            contents.resize(got + PIECE);
            DWORD count = 0;
            if (!ReadFile(input, contents.data() + got, PIECE, &count, nullptr)) {
                const DWORD error = GetLastError();
                contents.resize(got);
                // The writer closing its end of a pipe is the input's end.
                if (error == ERROR_BROKEN_PIPE) {
                    return Result::success();
                }
                contents.clear();
                return Result::failure(Result::Code::Failed, "standard input", system_reason(error));
            }
            contents.resize(got + count);
            if (count == 0) {
                return Result::success();
            }
        }
    } catch (const std::bad_alloc&) {
        contents.clear();
        return Result::failure(Result::Code::TooLarge, "standard input", "more than vardeko can hold in memory");
    }
}

// Reads the file whole as one consistent version: an attempt counts only if its length matches and
// neither size nor write time changed between start and end. Otherwise the path is opened afresh
// and read again, up to READ_TRIES times in all. `identity` is set only on success.
Result NativeSystem::read_whole_file(const std::string& path, Secret& contents, FileIdentity& identity) {
    const auto failed = [&path](Result::Code code, std::string problem) {
        return Result::failure(code, path, std::move(problem));
    };
    for (int tries = 0; tries < READ_TRIES; ++tries) {
        // Shared for deletion too, so that another save can rename over the
        // file while it is read; this handle keeps reading the old one.
        const UniqueHandle file(CreateFileW(wide(path).c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            const DWORD error = GetLastError();
            const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
            return failed(missing ? Result::Code::Missing : Result::Code::Failed, system_reason(error));
        }
        BY_HANDLE_FILE_INFORMATION before{};
        if (!GetFileInformationByHandle(file.get(), &before)) {
            return failed(Result::Code::Failed, system_reason(GetLastError()));
        }
        const std::uint64_t size = (static_cast<std::uint64_t>(before.nFileSizeHigh) << 32) | before.nFileSizeLow;
        // Leaves room for the extra byte added below, and keeps the cast to size_t from cutting
        // the size where size_t is 32 bits.
        if (size > contents.max_size() - 1) {
            return failed(Result::Code::TooLarge,
                          std::to_string(size) + " bytes, more than vardeko can hold in memory");
        }
        // One byte more than the size: a file that grew shows it.
        try {
            contents.resize(static_cast<std::size_t>(size) + 1);
        } catch (const std::bad_alloc&) {
            return failed(Result::Code::TooLarge,
                          std::to_string(size) + " bytes, more than vardeko can hold in memory");
        }
        std::size_t got = 0;
        while (got < contents.size()) {
            const std::size_t left = contents.size() - got;
            const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
            DWORD count = 0;
            if (!ReadFile(file.get(), contents.data() + got, chunk, &count, nullptr)) {
                const DWORD error = GetLastError();
                contents.clear();
                return failed(Result::Code::Failed, system_reason(error));
            }
            if (count == 0) {
                break;
            }
            got += count;
        }
        BY_HANDLE_FILE_INFORMATION after{};
        if (!GetFileInformationByHandle(file.get(), &after)) {
            return failed(Result::Code::Failed, system_reason(GetLastError()));
        }
        // For a file of 10 bytes the buffer holds 11. A count of 10 is the expected one, 11 means
        // it grew and 9 that it shrank; a rewrite of equal length shows in the write time.
        if (got == size && same_version(before, after)) {
            contents.resize(static_cast<std::size_t>(size));
            identity = identity_of(before);
            return Result::success();
        }
        contents.clear();
    }
    return failed(Result::Code::Changing, "the file kept changing while it was read");
}

// Reads up to `length` bytes from `offset` and reports the file's full size. An offset at or past
// the end is no error: it gives empty `bytes`.
Result NativeSystem::read_file_part(const std::string& path, std::uint64_t offset, std::size_t length,
                                    std::string& bytes, std::uint64_t& size) {
    const auto failed = [&path](Result::Code code, std::string problem) {
        return Result::failure(code, path, std::move(problem));
    };
    const UniqueHandle file(CreateFileW(wide(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return failed(missing ? Result::Code::Missing : Result::Code::Failed, system_reason(error));
    }
    LARGE_INTEGER found{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &found)) {
        return failed(Result::Code::Failed, "not a regular file");
    }
    size = static_cast<std::uint64_t>(found.QuadPart);
    // With a size of 100, an offset of 90 and a length of 64 this gives 10 bytes. The comparison
    // comes first because `size - offset` is unsigned and would wrap for an offset past the end.
    bytes.assign(offset < size ? static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset)) : 0, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        // On a handle opened without overlapped mode this structure only carries the position, so
        // no separate seek is needed. Offset 0x100000005 splits into 5 and a high half of 1.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>((offset + got) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>((offset + got) >> 32);
        DWORD count = 0;
        if (!ReadFile(file.get(), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &count, &at)) {
            const DWORD error = GetLastError();
            // With a position given, a read at the end fails with this error instead of returning
            // zero bytes. The file shrank after its size was taken: `bytes` comes back shorter,
            // while `size` keeps the earlier value.
            if (error == ERROR_HANDLE_EOF) {
                break;
            }
            return failed(Result::Code::Failed, system_reason(error));
        }
        if (count == 0) {
            break;
        }
        got += count;
    }
    bytes.resize(got);
    return Result::success();
}

// Takes only a regular file of exactly `size` bytes. The bytes gather in a local string, so
// `contents` keeps its old value on every failure.
Result NativeSystem::read_file_of_size(const std::string& path, std::size_t size, std::string& contents) {
    const auto failed = [&path](Result::Code code, std::string problem) {
        return Result::failure(code, path, std::move(problem));
    };
    // A link is opened as itself, and then refused below.
    const UniqueHandle file(CreateFileW(wide(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return failed(missing ? Result::Code::Missing : Result::Code::Failed, system_reason(error));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) {
        return failed(Result::Code::Failed, system_reason(GetLastError()));
    }
    // The attributes come from the open handle, so they describe the very file that is read below,
    // whatever the path names by then.
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return failed(Result::Code::Failed, "not a regular file");
    }
    const std::uint64_t found = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (found != size) {
        return failed(Result::Code::Failed, std::to_string(found) + " bytes, not " + std::to_string(size));
    }
    // One byte more than the size: a file that grew meanwhile shows it.
    std::string bytes(size + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        DWORD count = 0;
        if (!ReadFile(file.get(), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &count, nullptr)) {
            return failed(Result::Code::Failed, system_reason(GetLastError()));
        }
        if (count == 0) {
            break;
        }
        got += count;
    }
    if (got != size) {
        return failed(Result::Code::Changing, "the file changed while it was read");
    }
    bytes.resize(size);
    contents = std::move(bytes);
    return Result::success();
}

// A new file that only the user running vardeko may open, whatever the
// folder would pass on: an access list of one entry, protected from
// inheritance. Empty when it cannot be made (the file then gets the
// folder's permissions).
class PrivateSecurity {
public:
    // Asks the process token for the user's SID and builds a descriptor from it. Each early return
    // leaves `descriptor_` null, which `attributes` reports as nullptr.
    PrivateSecurity() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return;
        }
        const UniqueHandle held(token);
        DWORD size = 0;
        // This call is meant to fail: it only stores the size needed. If `size` stays 0, the test
        // below gives up.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::string buffer(size, '\0');
        LPWSTR sid = nullptr;
        if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size) ||
            !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            return;
        }
        // P shuts out inherited entries, and the single entry allows (A) full file access (FA) to
        // that SID.
        const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
        LocalFree(sid);
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                 nullptr)) {
            attributes_.nLength = sizeof attributes_;
            attributes_.lpSecurityDescriptor = descriptor_;
        }
    }
    ~PrivateSecurity() { LocalFree(descriptor_); }
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;

    SECURITY_ATTRIBUTES* attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// A file that replaces one this run knows gets the folder's inherited
// permissions, which is what a file made there by the user would get (the
// old file lends nothing else); a new one, or one that replaces something
// unknown, is the user's alone, as a 0600 file is on POSIX. The read-only
// and hidden attributes that `attrib` sets stay as the user set them, as
// a file's mode does on POSIX.
Result NativeSystem::replace_file(const std::string& path, std::string_view contents,
                                   const FileIdentity& template_file, FileIdentity& written) {
    // Writes a temporary file beside the target, flushes and closes it, then moves it over the
    // target, so a failure before the move leaves the old contents in place. Last, the file is
    // opened again to report its identity.
    const std::wstring target = wide(path);
    std::wstring temporary;
    std::unique_ptr<PrivateSecurity> private_security;
    // A default identity means that the caller knows no file it replaces. The object lives until
    // the method returns, since `security` points into it.
    if (template_file == FileIdentity{}) {
        private_security = std::make_unique<PrivateSecurity>();
    }
    SECURITY_ATTRIBUTES* const security = private_security ? private_security->attributes() : nullptr;
    // Read before the move, which needs the old attributes. For a missing target `kept` is 0, and
    // the new file is created with FILE_ATTRIBUTE_NORMAL.
    const DWORD old_attributes = GetFileAttributesW(target.c_str());
    const DWORD kept = old_attributes == INVALID_FILE_ATTRIBUTES ? 0 : old_attributes & KEPT_ATTRIBUTES;
    HANDLE file = INVALID_HANDLE_VALUE;
    // CREATE_NEW refuses a name already in use, such as a leftover from an earlier process with
    // the same id. Numbers 0 to 99 are tried; another kind of error ends the search at once.
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = temporary_name(target, attempt);
        // Read-only binds later opens only: this handle writes.
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                           kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return Result::failure(Result::Code::Failed, path, system_reason(GetLastError()));
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return Result::failure(Result::Code::Failed, path, system_reason(ERROR_FILE_EXISTS));
    }
    DWORD error = 0;
    // Flushed here so that the new contents are on disk before they take the old file's name.
    if (!write_all(file, contents) || !FlushFileBuffers(file)) {
        error = GetLastError();
    }
    // Closed even after a failed write, and before the move: the handle shares nothing, so the
    // rename would meet a sharing violation. An earlier error is kept over one from closing.
    if (!CloseHandle(file) && error == 0) {
        error = GetLastError();
    }
    if (error == 0) {
        error = move_over(temporary, target, old_attributes);
    }
    if (error != 0) {
        DeleteFileW(temporary.c_str());
        // A read-only temporary file is not deleted until it is writable.
        if (GetFileAttributesW(temporary.c_str()) != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(temporary.c_str());
        }
        // Either error can also have other causes, so held_open decides which message fits.
        if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) && held_open(target)) {
            return Result::failure(Result::Code::Failed, path,
                                   "another program has the file open (close it there, then save again)");
        }
        return Result::failure(Result::Code::Failed, path, system_reason(error));
    }
    // No access is asked, which is enough to read the identity. The save has already succeeded: if
    // this fails, `written` is left unchanged and the result is still success.
    const UniqueHandle saved(CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (saved.valid() && GetFileInformationByHandle(saved.get(), &info)) {
        written = identity_of(info);
    }
    return Result::success();
}

// Sends the contents straight into an existing pipe or device, with no temporary file and no
// rename. OPEN_EXISTING creates nothing.
Result NativeSystem::write_into(const std::string& path, std::string_view contents) {
    const auto failed = [&path](std::string problem) {
        return Result::failure(Result::Code::Failed, path, std::move(problem));
    };
    const UniqueHandle file(CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        // A pipe's name with no server behind it, or one whose every
        // instance has its client.
        return failed(error == ERROR_FILE_NOT_FOUND || error == ERROR_PIPE_BUSY ? "no program reads from it"
                                                                                  : system_reason(error));
    }
    // Asked of the open handle before the first byte is written, so a regular file that has taken
    // the name keeps its contents.
    const DWORD type = GetFileType(file.get());
    if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
        return failed("it is no longer a pipe or a device");
    }
    if (!write_all(file.get(), contents)) {
        return failed(system_reason(GetLastError()));
    }
    return Result::success();
}

// A file that is already gone counts as success, because filesystem::remove sets no error for it.
Result NativeSystem::remove_file(const std::string& path) {
    std::error_code error;
    std::filesystem::remove(file_path(path), error);
    return error ? Result::failure(Result::Code::Failed, path, error.message()) : Result::success();
}

void NativeSystem::remove_stale_temporaries(const std::string& path) {
    const std::filesystem::path target = file_path(path);
    const std::wstring prefix = target.filename().wstring() + wide(std::string(TEMPORARY_MARK));
    std::filesystem::path directory = target.parent_path();
    // A bare file name has no parent path; it lies in the current directory.
    if (directory.empty()) {
        directory = ".";
    }
    std::error_code error;
    // If the folder cannot be opened for listing, the iterator starts at its end and nothing is
    // removed. A file that cannot be removed is passed over, and the caller is not told.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.path().filename().wstring().starts_with(prefix)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

// Follows links, so a link to a regular file passes.
Result NativeSystem::file_status(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(file_path(path), error);
    // Tested before `error`, which can be set for a missing path as well.
    if (status.type() == std::filesystem::file_type::not_found) {
        return Result::failure(Result::Code::Missing, path, "no such file");
    }
    if (error || !std::filesystem::is_regular_file(status)) {
        return Result::failure(Result::Code::Failed, path, error ? error.message() : "not a regular file");
    }
    return Result::success();
}

// Sorts a path by its name or by what an open handle reports, without reading or writing any
// contents. A path that does not exist is an answer too: Missing, with success.
Result NativeSystem::file_kind(const std::string& path, FileKind& kind) {
    const std::wstring name = wide(path);
    // Opening a pipe's name connects to it, taking the instance that the
    // write would need: the name alone tells.
    const std::wstring PIPES = L"\\\\.\\pipe\\";
    // Compared without regard to case, so \\.\PIPE\x counts too. The prefix alone, with no name
    // after it, does not.
    if (name.size() > PIPES.size() && CompareStringOrdinal(name.c_str(), static_cast<int>(PIPES.size()), PIPES.c_str(),
                                                           static_cast<int>(PIPES.size()), TRUE) == CSTR_EQUAL) {
        kind = FileKind::Pipe;
        return Result::success();
    }
    // No access asked: a device (NUL, CON) answers what it is all the same.
    const UniqueHandle file(CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            kind = FileKind::Missing;
            return Result::success();
        }
        return Result::failure(Result::Code::Failed, path, system_reason(error));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    switch (GetFileType(file.get())) {
    case FILE_TYPE_CHAR: {
        // The console answers its mode only to a handle that may use it.
        const UniqueHandle device(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        // NUL opens but has no console mode, so it is a CharacterDevice; CON in a process with a
        // console is a Terminal.
        DWORD mode = 0;
        kind = device.valid() && GetConsoleMode(device.get(), &mode) ? FileKind::Terminal : FileKind::CharacterDevice;
        break;
    }
    case FILE_TYPE_PIPE:
        kind = FileKind::Pipe;
        break;
    case FILE_TYPE_DISK:
        // Directories get this far because FILE_FLAG_BACKUP_SEMANTICS lets them be opened. If the
        // information cannot be had, the file counts as Regular.
        kind = GetFileInformationByHandle(file.get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? FileKind::Directory
                   : FileKind::Regular;
        break;
    default:
        kind = FileKind::Other;
        break;
    }
    return Result::success();
}

// Windows has no sticky directories: whoever may put a link in a folder
// may as well replace the vault there, so every link is followed.
Result NativeSystem::read_link(const std::string& path, std::string& target) {
    // An empty `target` means there is no link to follow; a link that cannot be read gives the
    // same, and the result is success in each case.
    target.clear();
    std::error_code error;
    const std::filesystem::path link = file_path(path);
    // symlink_status looks at the link itself, where status would look at what it points to. One
    // step is taken: a link to another link gives that link, and a relative target is not joined
    // to the link's folder.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(link, error))) {
        const std::filesystem::path pointed = std::filesystem::read_symlink(link, error);
        if (!error) {
            target = file_name_text(pointed);
        }
    }
    return Result::success();
}

std::string NativeSystem::home_directory() {
    // The profile directory, as the console's own %USERPROFILE% names it.
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    // An unset variable gives an empty string.
    return profile != nullptr ? narrow(profile) : "";
}

}  // namespace vardeko
