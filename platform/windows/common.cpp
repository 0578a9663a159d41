/*
 * Carries text between the program, which holds UTF-8, and the wide Windows calls, which take
 * UTF-16. Each conversion calls the system twice, first for the length and then for the
 * characters, and passes sizes explicitly, so no terminating zero is counted. Error codes become
 * messages through the same conversion. Besides that, it supplies the Windows wording of the
 * option help and decodes bytes in the system's ANSI code page.
 */
#include "platform/windows/common.h"

#include "platform/native_system.h"
#include "platform/system_words.h"

namespace vardeko::windows {

// In the wide form: the system's words in the user's language, shown as
// UTF-8 like everything else.
std::string system_reason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = "error ";
    // A code the system has no message for gives its number instead, as in "error 12345".
    if (length > 0) {
        reason = narrow(std::wstring(text, length));
    } else {
        reason += std::to_string(error);
    }
    LocalFree(text);
    // System messages end in a full stop and a line break, while callers put the text inside
    // sentences of their own. "Access is denied.\r\n" loses three characters here.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}

// Bytes that are not valid UTF-8 become replacement characters, since no strict flag is passed.
// Empty text returns early because the system call treats a length of zero as an error.
std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

// An unpaired surrogate, which a Windows file name may contain, becomes a replacement character,
// so `wide` does not give the same name back.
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
    // Built on the first call and kept until the program ends, so the reference stays valid for
    // callers.
    static const SystemWords words{
        "Ctrl+Z",
        R"(  --password-fd N        read the master password as one line from file
                         descriptor N, on Windows only 0: standard input (a
                         file or a pipe, `vardeko --password-fd 0 show KEY
                         < pw.txt`), since cmd and PowerShell give a program
                         no other descriptors; the line end is not part of
                         it. One try: a wrong password exits with 5. There is
                         no option or variable that takes the password
                         itself: other programs can read a process's
                         arguments and environment.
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
        "on Windows only 0 (standard input): cmd and PowerShell give a program no other descriptors",
        "Windows' OpenSSH agent takes neither"};
    return words;
}

bool NativeSystem::text_of_ansi_code_page(std::string_view bytes, Secret& text, std::string& name) {
    // Keeps the cast to int below in range.
    if (bytes.size() > 0x3fffffff) {
        return false;
    }
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    // Bytes with no character in the code page fail the strict first call, and empty input gives
    // zero; either way `text` and `name` stay as they were.
    if (length <= 0) {
        return false;
    }
    // The file's passwords, in both forms: wiped once converted.
    std::basic_string<wchar_t, std::char_traits<wchar_t>, WipingAllocator<wchar_t>> characters(
        static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, characters.data(), length);
    const int converted = WideCharToMultiByte(CP_UTF8, 0, characters.data(), length, nullptr, 0, nullptr, nullptr);
    text.assign(static_cast<std::size_t>(converted), '\0');
    WideCharToMultiByte(CP_UTF8, 0, characters.data(), length, text.data(), converted, nullptr, nullptr);
    name = "code page ";
    name += std::to_string(GetACP());
    return true;
}

bool NativeSystem::exports_begin_with_byte_order_mark() {
    return true;
}

}  // namespace vardeko
