/*
 * Turns Windows error codes into message text, and narrow strings in the ANSI code page into wide
 * ones for the wide-character calls.
 */
#include "platform/windows/common.h"

namespace vardeko::windows {

std::string system_reason(DWORD error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    // "Access is denied.\r\n" becomes "Access is denied", so that it fits inside a longer message.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}


std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    // The first call only measures. Given an explicit size, neither call counts or writes a
    // terminator.
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}


}  // namespace vardeko::windows
