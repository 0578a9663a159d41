// The Windows console, file system and clipboard.

#include <windows.h>
#include <conio.h>

#include <charconv>
#include <cstdint>
#include <new>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace vardeko {

namespace {

// --- Console --------------------------------------------------------------

HANDLE output_handle = INVALID_HANDLE_VALUE;
DWORD saved_output_mode = 0;
bool output_mode_changed = false;
// Whether the console applies ESC [ sequences.
bool escape_sequences = false;

bool has_console_input() {
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    const bool is_console = GetConsoleMode(input, &mode) != 0;
    CloseHandle(input);
    return is_console;
}

// The redraw erases the line with ESC [2K, which the console applies only
// with virtual-terminal processing on (Windows 10 and later).
void enable_escape_sequences() {
    output_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    escape_sequences = false;
    if (output_handle == INVALID_HANDLE_VALUE || !GetConsoleMode(output_handle, &saved_output_mode)) {
        return;
    }
    output_mode_changed =
        SetConsoleMode(output_handle, saved_output_mode | ENABLE_PROCESSED_OUTPUT |
                                          ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    // Older consoles refuse the mode: the redraw then does without escapes.
    escape_sequences = output_mode_changed;
}

std::string system_reason(DWORD error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}

// --- Files ----------------------------------------------------------------

std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

bool write_all(HANDLE file, std::string_view contents) {
    const char* next = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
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
    return path + wide(std::string(TEMPORARY_MARK)) + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
}

const std::chrono::milliseconds LOCK_RETRY{20};

// --- Clipboard ------------------------------------------------------------

const int OPEN_CLIPBOARD_TRIES = 10;
const DWORD OPEN_CLIPBOARD_PAUSE_MS = 20;

// A movable block holding the bytes followed by `zeros` zero bytes.
HGLOBAL global_block(std::string_view bytes, std::size_t zeros) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + zeros);
    if (block == nullptr) {
        return nullptr;
    }
    char* target = static_cast<char*>(GlobalLock(block));
    if (target == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(target, bytes.data(), bytes.size());
    std::memset(target + bytes.size(), 0, zeros);
    GlobalUnlock(block);
    return block;
}

// The block may hold a password: wiped before it goes back.
void free_block(HGLOBAL block) {
    if (void* bytes = GlobalLock(block)) {
        SecureZeroMemory(bytes, GlobalSize(block));
        GlobalUnlock(block);
    }
    GlobalFree(block);
}

// On success the clipboard owns the block; otherwise it is freed here.
bool set_clipboard_data(UINT format, HGLOBAL block) {
    if (block == nullptr) {
        return false;
    }
    if (SetClipboardData(format, block) == nullptr) {
        free_block(block);
        return false;
    }
    return true;
}

// Keeps the password out of clipboard history and cloud sync, and asks
// clipboard monitors to leave it alone.
void mark_as_private() {
    for (const wchar_t* name : {L"ExcludeClipboardContentFromMonitorProcessing", L"CanIncludeInClipboardHistory",
                                L"CanUploadToCloudClipboard"}) {
        // A zero DWORD: "no" to history and cloud; the mere presence of the
        // first format is what monitors look for.
        if (const UINT format = RegisterClipboardFormatW(name)) {
            set_clipboard_data(format, global_block("", sizeof(DWORD)));
        }
    }
}

// The clipboard is open from construction to the end of the object's life.
// Other programs may hold it for a moment, so the open is retried.
class ClipboardHold {
public:
    ClipboardHold() {
        for (int attempt = 0; attempt < OPEN_CLIPBOARD_TRIES && !open_; ++attempt) {
            open_ = OpenClipboard(nullptr) != 0;
            if (!open_) {
                Sleep(OPEN_CLIPBOARD_PAUSE_MS);
            }
        }
    }
    ~ClipboardHold() {
        if (open_) {
            // Once the data is set it stays on the clipboard even if closing
            // fails.
            CloseClipboard();
        }
    }
    ClipboardHold(const ClipboardHold&) = delete;
    ClipboardHold& operator=(const ClipboardHold&) = delete;

    bool open() const { return open_; }

private:
    bool open_ = false;
};

// The process that will clear what this process copied last.
HANDLE clearer = nullptr;

template <typename Number>
bool parse_number(std::string_view text, Number& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool open_keyboard() {
    if (!has_console_input()) {
        return false;
    }
    enable_escape_sequences();
    // Ctrl+C during entry reaches the key read as a key (it cancels the
    // entry) rather than ending the program.
    SetConsoleCtrlHandler(nullptr, TRUE);
    return true;
}

int read_keyboard() {
    // The console's codes as they come, two-code keys included: master
    // passwords typed here before were made of them.
    const int key = _getch();
    if (key == KEY_SUSPEND) {
        // Ctrl+Z is the console's own end of input.
        return KEY_END;
    }
    return key == EOF ? KEY_NONE : key;
}

bool input_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void suspend_process() {}

bool keyboard_has_key() {
    return _kbhit() != 0;
}

void close_keyboard() {
    SetConsoleCtrlHandler(nullptr, FALSE);
    if (output_mode_changed) {
        SetConsoleMode(output_handle, saved_output_mode);
        output_mode_changed = false;
    }
}

ScreenShape screen_shape() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(output, &info)) {
        return {0, escape_sequences};
    }
    return {info.dwSize.X, escape_sequences};
}

namespace {

// A file handle closed when it goes out of scope, on every path.
class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() {
        if (valid()) {
            CloseHandle(handle_);
        }
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

private:
    HANDLE handle_;
};

const int READ_TRIES = 5;

bool same_version(const BY_HANDLE_FILE_INFORMATION& before, const BY_HANDLE_FILE_INFORMATION& after) {
    return before.nFileSizeHigh == after.nFileSizeHigh && before.nFileSizeLow == after.nFileSizeLow &&
           before.ftLastWriteTime.dwLowDateTime == after.ftLastWriteTime.dwLowDateTime &&
           before.ftLastWriteTime.dwHighDateTime == after.ftLastWriteTime.dwHighDateTime;
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

FileRead read_whole_file(const std::string& path, Secret& contents) {
    for (int tries = 0; tries < READ_TRIES; ++tries) {
        // Shared for deletion too, so that another save can rename over the
        // file while it is read; this handle keeps reading the old one.
        const UniqueHandle file(CreateFileW(wide(path).c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            const DWORD error = GetLastError();
            const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
            return {missing ? ReadState::Missing : ReadState::Failed, system_reason(error), {}};
        }
        BY_HANDLE_FILE_INFORMATION before{};
        if (!GetFileInformationByHandle(file.get(), &before)) {
            return {ReadState::Failed, system_reason(GetLastError()), {}};
        }
        const std::uint64_t size = (static_cast<std::uint64_t>(before.nFileSizeHigh) << 32) | before.nFileSizeLow;
        if (size > contents.max_size() - 1) {
            return {ReadState::TooLarge, std::to_string(size) + " bytes, more than vardeko can hold in memory", {}};
        }
        // One byte more than the size: a file that grew shows it.
        try {
            contents.resize(static_cast<std::size_t>(size) + 1);
        } catch (const std::bad_alloc&) {
            return {ReadState::TooLarge, std::to_string(size) + " bytes, more than vardeko can hold in memory", {}};
        }
        std::size_t got = 0;
        while (got < contents.size()) {
            const std::size_t left = contents.size() - got;
            const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
            DWORD count = 0;
            if (!ReadFile(file.get(), contents.data() + got, chunk, &count, nullptr)) {
                const DWORD error = GetLastError();
                contents.clear();
                return {ReadState::Failed, system_reason(error), {}};
            }
            if (count == 0) {
                break;
            }
            got += count;
        }
        BY_HANDLE_FILE_INFORMATION after{};
        if (!GetFileInformationByHandle(file.get(), &after)) {
            return {ReadState::Failed, system_reason(GetLastError()), {}};
        }
        if (got == size && same_version(before, after)) {
            contents.resize(static_cast<std::size_t>(size));
            return {ReadState::Read, "", identity_of(before)};
        }
        contents.clear();
    }
    return {ReadState::Failed, "the file kept changing while it was read", {}};
}

// Windows gives the new file the folder's inherited permissions, which is
// what a file made there by the user would get; the old file lends nothing.
FileResult replace_file(const std::string& path, std::string_view contents, const FileIdentity&,
                        FileIdentity& written) {
    const std::wstring target = wide(path);
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = temporary_name(target, attempt);
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return {false, system_reason(GetLastError())};
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return {false, system_reason(ERROR_FILE_EXISTS)};
    }
    DWORD error = 0;
    if (!write_all(file, contents) || !FlushFileBuffers(file)) {
        error = GetLastError();
    }
    if (!CloseHandle(file) && error == 0) {
        error = GetLastError();
    }
    if (error == 0 &&
        !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
    }
    if (error != 0) {
        DeleteFileW(temporary.c_str());
        return {false, system_reason(error)};
    }
    const UniqueHandle saved(CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (saved.valid() && GetFileInformationByHandle(saved.get(), &info)) {
        written = identity_of(info);
    }
    return {true, ""};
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
            problem_ = "cannot take the lock " + path + ": " + system_reason(error);
            return;
        }
        if (waited >= patience) {
            problem_ = error == ERROR_SHARING_VIOLATION ? "another vardeko is saving it"
                                                         : "cannot take the lock " + path + ": " + system_reason(error);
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

// The clipboard is Windows' own: it answers or refuses within the open's
// retries, so there is no tool to wait for.
ClipboardResult copy_to_clipboard(std::string_view text, std::chrono::milliseconds) {
    // CF_TEXT ends at a NUL.
    const HGLOBAL block = global_block(text, 1);
    if (block == nullptr) {
        return {false, "not enough memory for the clipboard"};
    }
    const ClipboardHold clipboard;
    if (!clipboard.open()) {
        free_block(block);
        return {false, "another program is holding the clipboard"};
    }
    bool copied = false;
    if (EmptyClipboard()) {
        copied = set_clipboard_data(CF_TEXT, block);
    } else {
        free_block(block);
    }
    if (copied) {
        mark_as_private();
    }
    if (!copied) {
        return {false, "the clipboard refused the text"};
    }
    return {true, ""};
}

// Windows numbers every change of the clipboard: the clearer needs that
// number, not the text, to know that nothing was copied since.
ClipboardResult clear_clipboard_later(std::string_view, std::chrono::seconds delay) {
    if (clearer != nullptr) {
        TerminateProcess(clearer, 0);
        CloseHandle(clearer);
        clearer = nullptr;
    }
    const DWORD sequence = GetClipboardSequenceNumber();
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        return {false, "vardeko cannot find its own program file to start the clearing process"};
    }
    std::wstring command = L"\"" + std::wstring(program) + L"\" " + wide(std::string(CLEARER_ARGUMENT)) +
                           L" windows " + std::to_wstring(delay.count()) + L" " + std::to_wstring(sequence);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No console: it outlives vardeko and shows no window.
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                        &startup, &process)) {
        return {false, "the clearing process could not start (" + system_reason(GetLastError()) + ")"};
    }
    CloseHandle(process.hThread);
    clearer = process.hProcess;
    return {true, ""};
}

int run_clipboard_clearer(const std::vector<std::string>& arguments) {
    unsigned seconds = 0;
    DWORD sequence = 0;
    if (arguments.size() != 4 || arguments[1] != "windows" || !parse_number(arguments[2], seconds) ||
        !parse_number(arguments[3], sequence)) {
        return 2;
    }
    Sleep(seconds * 1000);
    if (GetClipboardSequenceNumber() != sequence) {
        return 0;
    }
    const ClipboardHold clipboard;
    // Whatever was copied since stays.
    if (clipboard.open() && GetClipboardSequenceNumber() == sequence) {
        EmptyClipboard();
    }
    return 0;
}

void protect_process() {
    // Windows writes no core files of its own accord; crash dumps are the
    // user's choice in Windows Error Reporting.
}

// Windows has no signal dispositions to inherit, and a running program's
// file cannot be replaced.
void prepare_process() {}

}  // namespace vardeko
