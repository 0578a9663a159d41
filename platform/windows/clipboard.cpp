// The Windows clipboard, and the process that clears it later.

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "platform/clipboard.h"
#include "platform/native_system.h"
#include "platform/windows/common.h"

namespace vardeko {

using namespace windows;

namespace {

// Clipboard failures concern no file.
Result failed(std::string problem) {
    return Result::failure(Result::Code::Failed, "", std::move(problem));
}

const int OPEN_CLIPBOARD_TRIES = 10;
const DWORD OPEN_CLIPBOARD_PAUSE_MS = 20;

// A movable global block holding the bytes followed by `zeros` zero
// bytes, wiped and freed when the object ends unless the clipboard took it.
class GlobalBlock {
public:
    GlobalBlock(std::string_view bytes, std::size_t zeros) : block_(GlobalAlloc(GMEM_MOVEABLE, bytes.size() + zeros)) {
        char* target = block_ == nullptr ? nullptr : static_cast<char*>(GlobalLock(block_));
        if (target == nullptr) {
            release();
            return;
        }
        std::memcpy(target, bytes.data(), bytes.size());
        std::memset(target + bytes.size(), 0, zeros);
        GlobalUnlock(block_);
    }
    ~GlobalBlock() { release(); }
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;

    bool allocated() const { return block_ != nullptr; }

    // On success the clipboard owns the block.
    bool give_to_clipboard(UINT format) {
        if (block_ == nullptr || SetClipboardData(format, block_) == nullptr) {
            return false;
        }
        block_ = nullptr;
        return true;
    }

private:
    HGLOBAL block_;

    // The block may hold a password: wiped before it goes back.
    void release() {
        if (block_ == nullptr) {
            return;
        }
        if (void* bytes = GlobalLock(block_)) {
            SecureZeroMemory(bytes, GlobalSize(block_));
            GlobalUnlock(block_);
        }
        GlobalFree(block_);
        block_ = nullptr;
    }
};

// Keeps the password out of clipboard history and cloud sync, and asks
// clipboard monitors to leave it alone: Windows' own and the older ones
// that look for "Clipboard Viewer Ignore" instead.
void mark_as_private() {
    for (const wchar_t* name : {L"ExcludeClipboardContentFromMonitorProcessing", L"CanIncludeInClipboardHistory",
                                L"CanUploadToCloudClipboard", L"Clipboard Viewer Ignore"}) {
        // A zero DWORD: "no" to history and cloud; the mere presence of the
        // first and the last format is what monitors look for.
        if (const UINT format = RegisterClipboardFormatW(name)) {
            GlobalBlock no(std::string_view(), sizeof(DWORD));
            no.give_to_clipboard(format);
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

// The terminal's clipboard needs a clearer that writes to the console
// vardeko ran in, which a process without a console cannot.
const char* const NO_TERMINAL_CLIPBOARD = "the terminal's clipboard (OSC 52) is not used on Windows";

}  // namespace

ClipboardFound NativeSystem::find_clipboard(ClipboardChoice choice) {
    if (choice == ClipboardChoice::Terminal) {
        return {failed(NO_TERMINAL_CLIPBOARD), ClipboardKind::Terminal};
    }
    return {Result::success(), ClipboardKind::System};
}

Result NativeSystem::copy_to_clipboard(std::string_view text, ClipboardKind kind) {
    if (kind == ClipboardKind::Terminal) {
        return failed(NO_TERMINAL_CLIPBOARD);
    }
    // Text outside ASCII is UTF-8 (a sealed vault's password, an imported
    // field): as CF_TEXT it would paste in the ANSI code page as other
    // characters, so it goes as UTF-16, which Windows turns into CF_TEXT
    // for programs that ask for that. Other bytes go as they are. Either
    // ends at a NUL.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char byte) { return (byte & 0x80) == 0; });
    std::wstring utf16;
    if (!ascii && text.size() < static_cast<std::size_t>(INT_MAX)) {
        const int length = static_cast<int>(text.size());
        const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
        if (units > 0) {
            utf16.resize(static_cast<std::size_t>(units));
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, utf16.data(), units);
        }
    }
    const bool wide_text = !utf16.empty();
    GlobalBlock block(wide_text ? std::string_view(reinterpret_cast<const char*>(utf16.data()),
                                                   utf16.size() * sizeof(wchar_t))
                                : text,
                      wide_text ? sizeof(wchar_t) : 1);
    SecureZeroMemory(utf16.data(), utf16.size() * sizeof(wchar_t));
    if (!block.allocated()) {
        return failed("not enough memory for the clipboard");
    }
    const ClipboardHold clipboard;
    if (!clipboard.open()) {
        return failed("another program is holding the clipboard");
    }
    if (!EmptyClipboard() || !block.give_to_clipboard(wide_text ? CF_UNICODETEXT : CF_TEXT)) {
        return failed("the clipboard refused the text");
    }
    mark_as_private();
    return Result::success();
}

// Windows numbers every change of the clipboard: the clearer needs that
// number, not the text, to know that nothing was copied since.
Result NativeSystem::clear_clipboard_later(std::string_view, std::chrono::seconds delay) {
    if (clearer != nullptr) {
        TerminateProcess(clearer, 0);
        CloseHandle(clearer);
        clearer = nullptr;
    }
    const DWORD sequence = GetClipboardSequenceNumber();
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        return failed("vardeko cannot find its own program file to start the clearing process");
    }
    std::wstring command = L"\"" + std::wstring(program) + L"\" " + wide(std::string(CLEARER_ARGUMENT)) +
                           L" windows " + std::to_wstring(delay.count()) + L" " + std::to_wstring(sequence);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No console: it outlives vardeko and shows no window.
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                        &startup, &process)) {
        return failed("the clearing process could not start (" + system_reason(GetLastError()) + ")");
    }
    CloseHandle(process.hThread);
    clearer = process.hProcess;
    return Result::success();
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

}  // namespace vardeko
