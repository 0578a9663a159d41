#include "platform/windows/common.h"

#include "platform/system_words.h"

namespace vardeko::windows {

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

std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                        nullptr);
    return result;
}

}  // namespace vardeko::windows

namespace vardeko {

const SystemWords& system_words() {
    static const SystemWords words{
        "Ctrl+Z",
        R"(  --password-fd 0        read the master password as one line from standard
                         input (a file or a pipe: `vardeko --password-fd 0
                         show KEY < pw.txt`); the line end is not part of it.
                         One try: a wrong password exits with 5. No other
                         number: cmd and PowerShell give a program no other
                         descriptors. There is no option or variable that
                         takes the password itself: other programs can read
                         a process's command line and environment.
)",
        R"(  --clipboard system     the Windows clipboard, where passwords always go: as
                         plain text (CF_TEXT), with the formats that keep it
                         out of clipboard history, the cloud clipboard and
                         clipboard viewers (ExcludeClipboardContentFrom-
                         MonitorProcessing, CanIncludeInClipboardHistory and
                         CanUploadToCloudClipboard set to 0, Clipboard Viewer
                         Ignore)
  --clipboard terminal   not on Windows: copies nothing and says so
)",
        "on Windows only 0 (standard input): cmd and PowerShell give a program no other descriptors"};
    return words;
}

}  // namespace vardeko
