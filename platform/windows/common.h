#pragma once

// What the Windows implementation files share.

#include <windows.h>

#include <charconv>
#include <string>
#include <string_view>

namespace vardeko::windows {

// The system's words for an error code.
std::string system_reason(DWORD error);

// Text held as UTF-8 (a file name, an argument) for the wide-character
// functions, and back: nothing goes through the ANSI code page, which
// cannot hold most of the world's names.
std::wstring wide(const std::string& text);
std::string narrow(const std::wstring& text);

// The key that the arrow block's second code (after 0xe0) stands for.
// Its keys that edit nothing (Insert, Page Up, Page Down, their Ctrl and
// Alt forms) are KEY_OTHER, which every prompt passes over: none of them
// is ever typed as a character.
int key_of_arrow_block(int code);

// A handle closed when it goes out of scope, on every path.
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

template <typename Number>
bool parse_number(std::string_view text, Number& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace vardeko::windows
