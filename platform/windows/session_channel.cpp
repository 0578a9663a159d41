// Sessions over named pipes whose access list holds this user alone; the
// user at the other end is checked on every connection, both ways.

#include "platform/session_channel.h"

#include <cwctype>
#include <memory>

#include "crypto/crypto.h"
#include "platform/native_system.h"
#include "platform/windows/common.h"

// After windows.h, which common.h brings, as it needs.
#include <sddl.h>

namespace vardeko {

using namespace windows;

namespace {

const std::wstring PIPE_DIRECTORY = L"\\\\.\\pipe\\";
// Keys the digest that names a session's pipe after its vault.
const std::string_view PIPE_NAME_KEY = "vardeko session";
// How long one end waits for the other within a connection, in
// milliseconds: the session reads the vault file before it answers.
const DWORD PATIENCE = 10000;

Result failed(const std::string& problem) {
    return Result::failure(Result::Code::Failed, "", problem);
}

// The user a process runs as; empty when it cannot be told.
std::string user_of(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return "";
    }
    const UniqueHandle held(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        return "";
    }
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return "";
    }
    std::string user;
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
        user += static_cast<char>(*c);
    }
    LocalFree(text);
    return user;
}

const std::string& this_user() {
    static const std::string user = user_of(GetCurrentProcess());
    return user;
}

bool process_is_this_user(ULONG process_id) {
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    return process.valid() && !this_user().empty() && user_of(process.get()) == this_user();
}

std::wstring pipe_prefix() {
    return L"vardeko-session-" + wide(this_user()) + L"-";
}

std::wstring pipe_name(const std::string& vault_path) {
    unsigned char digest[crypto::HMAC_SIZE];
    crypto::hmac_sha256(PIPE_NAME_KEY, vault_path, digest);
    static const wchar_t DIGITS[] = L"0123456789abcdef";
    std::wstring name = PIPE_DIRECTORY + pipe_prefix();
    for (std::size_t i = 0; i < 16; ++i) {
        name += DIGITS[digest[i] >> 4];
        name += DIGITS[digest[i] & 0x0f];
    }
    return name;
}

// One overlapped transfer on `pipe`, waited for no longer than `patience`.
bool transfer(HANDLE pipe, bool writing, char* bytes, DWORD size, DWORD patience) {
    OVERLAPPED overlapped{};
    const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    overlapped.hEvent = event.get();
    DWORD done = 0;
    const BOOL finished = writing ? WriteFile(pipe, bytes, size, &done, &overlapped)
                                  : ReadFile(pipe, bytes, size, &done, &overlapped);
    if (!finished) {
        if (GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        if (WaitForSingleObject(event.get(), patience) != WAIT_OBJECT_0) {
            CancelIo(pipe);
        }
        if (!GetOverlappedResult(pipe, &overlapped, &done, TRUE)) {
            return false;
        }
    }
    return done == size;
}

class PipeConnection final : public SessionConnection {
public:
    // The server's end is lent and disconnected when done; the client's is
    // its own.
    PipeConnection(HANDLE pipe, bool server) : pipe_(pipe), server_(server) {}

    ~PipeConnection() override {
        if (server_) {
            // The client closes its end once it has read the answer, which
            // a disconnection now would throw away.
            char rest = 0;
            transfer(pipe_, false, &rest, 1, PATIENCE);
            DisconnectNamedPipe(pipe_);
        } else {
            CloseHandle(pipe_);
        }
    }

    bool write(std::string_view bytes) override {
        std::string copy(bytes);
        return transfer(pipe_, true, copy.data(), static_cast<DWORD>(copy.size()), PATIENCE);
    }

    bool read(char* bytes, std::size_t size) override {
        return size == 0 || transfer(pipe_, false, bytes, static_cast<DWORD>(size), PATIENCE);
    }

private:
    HANDLE pipe_;
    bool server_;
};

std::unique_ptr<SessionConnection> connect_to(const std::wstring& name) {
    for (int tries = 0; tries < 2; ++tries) {
        // Identification alone: a server that is not this user's learns
        // nothing it could act as.
        const HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                        nullptr);
        if (pipe != INVALID_HANDLE_VALUE) {
            ULONG server = 0;
            if (!GetNamedPipeServerProcessId(pipe, &server) || !process_is_this_user(server)) {
                CloseHandle(pipe);
                return nullptr;
            }
            return std::make_unique<PipeConnection>(pipe, false);
        }
        if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(name.c_str(), PATIENCE)) {
            return nullptr;
        }
    }
    return nullptr;
}

class PipeListener final : public SessionListener {
public:
    explicit PipeListener(HANDLE pipe) : pipe_(pipe) {}

    std::unique_ptr<SessionConnection> accept(std::chrono::milliseconds patience) override {
        OVERLAPPED overlapped{};
        const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        overlapped.hEvent = event.get();
        if (!ConnectNamedPipe(pipe_.get(), &overlapped)) {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                DWORD ignored = 0;
                if (WaitForSingleObject(event.get(), static_cast<DWORD>(patience.count())) != WAIT_OBJECT_0) {
                    CancelIo(pipe_.get());
                }
                if (!GetOverlappedResult(pipe_.get(), &overlapped, &ignored, TRUE)) {
                    return nullptr;
                }
            } else if (error != ERROR_PIPE_CONNECTED) {
                // A client that came and went: ready for the next.
                DisconnectNamedPipe(pipe_.get());
                return nullptr;
            }
        }
        ULONG client = 0;
        if (!GetNamedPipeClientProcessId(pipe_.get(), &client) || !process_is_this_user(client)) {
            DisconnectNamedPipe(pipe_.get());
            return nullptr;
        }
        return std::make_unique<PipeConnection>(pipe_.get(), true);
    }

private:
    UniqueHandle pipe_;
};

}  // namespace

Result NativeSystem::listen_for_session(const std::string& vault_path, std::unique_ptr<SessionListener>& listener) {
    if (this_user().empty()) {
        return failed("cannot tell which user this is (" + system_reason(GetLastError()) + ")");
    }
    // Full access for this user alone, and no one else's entry inherited.
    const std::wstring access = L"D:P(A;;GA;;;" + wide(this_user()) + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return failed("cannot make the session pipe's access list (" + system_reason(GetLastError()) + ")");
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE pipe = CreateNamedPipeW(
        pipe_name(vault_path).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0, &attributes);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (pipe == INVALID_HANDLE_VALUE) {
        if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) {
            return Result::failure(Result::Code::Busy, "", "a session of this vault is running");
        }
        return failed("cannot make the session's pipe (" + system_reason(error) + ")");
    }
    listener = std::make_unique<PipeListener>(pipe);
    return Result::success();
}

Result NativeSystem::connect_to_session(const std::string& vault_path, std::unique_ptr<SessionConnection>& session) {
    if (this_user().empty()) {
        return failed("cannot tell which user this is (" + system_reason(GetLastError()) + ")");
    }
    session = connect_to(pipe_name(vault_path));
    return Result::success();
}

Result NativeSystem::connect_to_every_session(std::vector<std::unique_ptr<SessionConnection>>& sessions) {
    if (this_user().empty()) {
        return failed("cannot tell which user this is (" + system_reason(GetLastError()) + ")");
    }
    WIN32_FIND_DATAW found{};
    const HANDLE listing = FindFirstFileW((PIPE_DIRECTORY + L"*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) {
        return failed("cannot list the named pipes (" + system_reason(GetLastError()) + ")");
    }
    std::vector<std::wstring> names;
    do {
        if (std::wstring_view(found.cFileName).starts_with(pipe_prefix())) {
            names.push_back(PIPE_DIRECTORY + found.cFileName);
        }
    } while (FindNextFileW(listing, &found));
    const DWORD ended = GetLastError();
    FindClose(listing);
    for (const std::wstring& name : names) {
        if (std::unique_ptr<SessionConnection> session = connect_to(name)) {
            sessions.push_back(std::move(session));
        }
    }
    if (ended != ERROR_NO_MORE_FILES) {
        return failed("cannot list the named pipes (" + system_reason(ended) + ")");
    }
    return Result::success();
}

namespace {

// `path` with each name in it as the directory holds it: the case it was
// made with, long names for short ones. A name not there is kept as given.
std::wstring as_stored(const std::wstring& path) {
    std::size_t done = 0;
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') {
        done = 3;
    } else if (path.starts_with(L"\\\\")) {
        // \\server\share\ as given: the share's name is not a directory's.
        done = path.find(L'\\', path.find(L'\\', 2) + 1);
        done = done == std::wstring::npos ? path.size() : done + 1;
    } else {
        return path;
    }
    std::wstring stored = path.substr(0, done);
    if (stored.size() == 3) {
        stored[0] = static_cast<wchar_t>(std::towupper(stored[0]));
    }
    while (done < path.size()) {
        std::size_t end = path.find(L'\\', done);
        end = end == std::wstring::npos ? path.size() : end;
        const std::wstring name = path.substr(done, end - done);
        WIN32_FIND_DATAW found{};
        const HANDLE listing =
            name.find_first_of(L"*?") == std::wstring::npos ? FindFirstFileW((stored + name).c_str(), &found)
                                                             : INVALID_HANDLE_VALUE;
        if (listing == INVALID_HANDLE_VALUE) {
            return stored + path.substr(done);
        }
        FindClose(listing);
        stored += found.cFileName;
        if (end < path.size()) {
            stored += L'\\';
        }
        done = end + 1;
    }
    return stored;
}

}  // namespace

std::string NativeSystem::identity_path(const std::string& path) {
    std::wstring name = wide(path);
    for (wchar_t& c : name) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    // The file itself says where it is, whatever links and short names it
    // was reached by; the directories say how each name is written.
    const UniqueHandle file(CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.valid()) {
        std::wstring final(32768, L'\0');
        const DWORD length = GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length > 0 && length < final.size()) {
            final.resize(length);
            if (final.starts_with(L"\\\\?\\UNC\\")) {
                name = L"\\" + final.substr(7);
            } else if (final.starts_with(L"\\\\?\\")) {
                name = final.substr(4);
            } else {
                name = final;
            }
        }
    }
    return narrow(as_stored(name));
}

namespace {

// Starts the session with `input_read` and `report_write` as its standard
// input and output, and those two alone of this process's handles.
Result start_with(HANDLE input_read, HANDLE report_write) {
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        return failed("vardeko cannot find its own program file to start the session");
    }
    std::wstring command = L"\"" + std::wstring(program) + L"\" " + wide(std::string(SESSION_ARGUMENT));
    HANDLE handed[] = {input_read, report_write};
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::string list_memory(list_size, '\0');
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size)) {
        return failed("cannot start the session (" + system_reason(GetLastError()) + ")");
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input_read;
    startup.StartupInfo.hStdOutput = report_write;
    startup.StartupInfo.hStdError = nullptr;
    startup.lpAttributeList = list;
    PROCESS_INFORMATION process{};
    // No console: it outlives vardeko and shows no window.
    const BOOL started =
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed, nullptr,
                                  nullptr) &&
        CreateProcessW(program, command.data(), nullptr, nullptr, TRUE,
                       DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                       &startup.StartupInfo, &process);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(list);
    if (!started) {
        return failed("the session could not start (" + system_reason(error) + ")");
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return Result::success();
}

}  // namespace

Result NativeSystem::start_session_process(std::string_view handover) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE input_read = nullptr;
    HANDLE input_write = nullptr;
    if (!CreatePipe(&input_read, &input_write, &inherited, 0)) {
        return failed("cannot start the session (" + system_reason(GetLastError()) + ")");
    }
    HANDLE report_read = nullptr;
    HANDLE report_write = nullptr;
    if (!CreatePipe(&report_read, &report_write, &inherited, 0)) {
        const DWORD error = GetLastError();
        CloseHandle(input_read);
        CloseHandle(input_write);
        return failed("cannot start the session (" + system_reason(error) + ")");
    }
    const UniqueHandle report(report_read);
    SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(report_read, HANDLE_FLAG_INHERIT, 0);
    const Result started = start_with(input_read, report_write);
    // The session's ends are its own now: the report ends when it does.
    CloseHandle(input_read);
    CloseHandle(report_write);
    DWORD written = 0;
    const bool handed_over = started.ok() &&
                             WriteFile(input_write, handover.data(), static_cast<DWORD>(handover.size()), &written,
                                       nullptr) &&
                             written == handover.size();
    // The end of the handover: the session reads to it.
    CloseHandle(input_write);
    if (!started.ok()) {
        return started;
    }
    std::string line;
    char byte = 0;
    DWORD got = 0;
    bool ended = false;
        while (ReadFile(report.get(), &byte, 1, &got, nullptr) && got == 1) {
        if (byte == '\n') {
            ended = true;
            break;
        }
        line += byte;
    }
    if (!handed_over || !ended) {
        return failed(line.empty() ? "the session ended as it started" : line);
    }
    return line.empty() ? Result::success() : failed(line);
}

void report_session_start(std::string_view report) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const std::string line = std::string(report) + "\n";
    DWORD written = 0;
    WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(output);
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
}

}  // namespace vardeko
