// The console's output: its code page while vardeko runs, and the streams
// that write to it.

#include <windows.h>

#include <atomic>
#include <iostream>
#include <streambuf>

#include "platform/native_system.h"

namespace vardeko {

namespace {

// The user's output code page while vardeko has the console show UTF-8;
// 0 when it is not changed.
std::atomic<UINT> saved_output_code_page{0};

void give_back_output_code_page() {
    if (const UINT page = saved_output_code_page.exchange(0); page != 0) {
        SetConsoleOutputCP(page);
    }
}

// Ctrl+Break, or the console window closed: the process ends, after the
// code page is given back. Ctrl+C ends it too while no key is read (the
// reads take it as a key).
BOOL WINAPI on_console_end(DWORD) {
    give_back_output_code_page();
    return FALSE;
}

// Bytes to the console as they are, for the console to read as UTF-8: the
// C run time may convert what it writes to a console from a code page of
// its own (wine's does). Unbuffered, so that no copy of a password shown
// stays behind in a buffer.
class ConsoleBuffer final : public std::streambuf {
public:
    void attach(HANDLE console) { console_ = console; }

protected:
    int_type overflow(int_type code) override {
        if (traits_type::eq_int_type(code, traits_type::eof())) {
            return traits_type::not_eof(code);
        }
        const char byte = traits_type::to_char_type(code);
        return write(&byte, 1) ? code : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override { return write(text, size) ? size : 0; }

private:
    HANDLE console_ = INVALID_HANDLE_VALUE;

    bool write(const char* text, std::streamsize size) {
        while (size > 0) {
            DWORD written = 0;
            const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
            if (!WriteFile(console_, text, chunk, &written, nullptr) || written == 0) {
                return false;
            }
            text += written;
            size -= written;
        }
        return true;
    }
};

// Standard output and error, each while it is the console.
struct ConsoleStream {
    std::ostream& stream;
    DWORD handle_name;
    ConsoleBuffer buffer{};
    std::streambuf* replaced = nullptr;
};

ConsoleStream streams[] = {{std::cout, STD_OUTPUT_HANDLE}, {std::cerr, STD_ERROR_HANDLE}};

}  // namespace

void NativeSystem::show_output_as_utf8() {
    const UINT page = GetConsoleOutputCP();
    if (page == 0 || (page != CP_UTF8 && !SetConsoleOutputCP(CP_UTF8))) {
        return;
    }
    if (page != CP_UTF8) {
        saved_output_code_page = page;
        SetConsoleCtrlHandler(on_console_end, TRUE);
    }
    for (ConsoleStream& console : streams) {
        const HANDLE handle = GetStdHandle(console.handle_name);
        DWORD mode = 0;
        if (console.replaced == nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
            console.stream.flush();
            console.buffer.attach(handle);
            console.replaced = console.stream.rdbuf(&console.buffer);
        }
    }
}

void NativeSystem::restore_output() {
    for (ConsoleStream& console : streams) {
        if (console.replaced != nullptr) {
            console.stream.rdbuf(console.replaced);
            console.replaced = nullptr;
        }
    }
    give_back_output_code_page();
    SetConsoleCtrlHandler(on_console_end, FALSE);
}

}  // namespace vardeko
