// The lock that serializes saves of a vault, and where it lives.

#include <windows.h>

#include <chrono>
#include <string>

#include "platform/files.h"
#include "platform/windows/common.h"

namespace vardeko {

using namespace windows;

namespace {

const std::chrono::milliseconds LOCK_RETRY{20};

}  // namespace

// Windows has no folders where anyone may make files but only their maker
// may remove them: whoever may make the lock file beside the vault may as
// well replace the vault, so the lock stays beside it.
Result save_lock_path(const std::string& vault_path, std::string& lock_path) {
    lock_path = vault_path + ".lock";
    return Result::success();
}

FileLock::FileLock(const std::string& path, std::chrono::milliseconds patience) : path_(path) {
    const std::wstring name = wide(path);
    // Opened without sharing: a second opener is refused until the first
    // closes, and the file goes with the last close.
    for (std::chrono::milliseconds waited{0};; waited += LOCK_RETRY) {
        const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<std::intptr_t>(file);
            return;
        }
        // A lock file that its last holder is deleting refuses access for
        // a moment, as a held one refuses sharing; both are waited out.
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
            result_ = Result::failure(Result::Code::Failed, path,
                                      "cannot take the lock " + path + ": " + system_reason(error));
            return;
        }
        if (waited >= patience) {
            // Refused for longer than a deletion takes: a file this user may
            // not open, such as one another user made there.
            result_ = error == ERROR_SHARING_VIOLATION
                          ? Result::failure(Result::Code::Busy, path, "another vardeko is saving it")
                          : Result::failure(Result::Code::Failed, path,
                                            "cannot take the lock " + path + ": " + system_reason(error) +
                                                " (a file that this user may not open, perhaps another "
                                                "user's; once no vardeko is saving, remove it)");
            return;
        }
        Sleep(static_cast<DWORD>(LOCK_RETRY.count()));
    }
}

FileLock::~FileLock() {
    if (held()) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}
}  // namespace vardeko
