// Sessions over named pipes whose access list holds this user alone; the
// user at the other end is checked on every connection, both ways.

#include "platform/session_channel.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <list>
#include <memory>
#include <vector>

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
// How long the session waits for the rest of a request that has begun: a
// client writes it whole at once, so only one that stalls takes longer.
const DWORD REST_OF_REQUEST = 1000;
// How long a connection that has asked nothing yet waits beside the others
// before the session lets it go, and how many may wait so.
const auto SILENCE_ALLOWED = std::chrono::milliseconds(PATIENCE);
const std::size_t MOST_WAITING = 32;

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
    // The client's end; or the server's, whose request began with `first`.
    explicit PipeConnection(HANDLE pipe) : pipe_(pipe), server_(false) {}
    PipeConnection(HANDLE pipe, char first) : pipe_(pipe), server_(true), first_(first), has_first_(true) {}

    ~PipeConnection() override {
        if (server_) {
            // The client closes its end once it has read the answer, which
            // a disconnection now would throw away.
            char rest = 0;
            transfer(pipe_, false, &rest, 1, PATIENCE);
            DisconnectNamedPipe(pipe_);
        }
        CloseHandle(pipe_);
    }

    bool write(std::string_view bytes) override {
        std::string copy(bytes);
        return transfer(pipe_, true, copy.data(), static_cast<DWORD>(copy.size()), PATIENCE);
    }

    bool read(char* bytes, std::size_t size) override {
        if (size > 0 && has_first_) {
            *bytes++ = first_;
            --size;
            has_first_ = false;
        }
        return size == 0 ||
               transfer(pipe_, false, bytes, static_cast<DWORD>(size), server_ ? REST_OF_REQUEST : PATIENCE);
    }

private:
    HANDLE pipe_;
    bool server_;
    char first_ = 0;
    bool has_first_ = false;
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
            return std::make_unique<PipeConnection>(pipe);
        }
        if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(name.c_str(), PATIENCE)) {
            return nullptr;
        }
    }
    return nullptr;
}

// A new instance of the session's pipe `name`, for this user alone; the
// first one made for the name fails where another session has it.
HANDLE make_pipe(const std::wstring& name, bool first) {
    // Full access for this user alone, and no one else's entry inherited.
    const std::wstring access = L"D:P(A;;GA;;;" + wide(this_user()) + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE pipe = CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES, 4096,
        4096, 0, &attributes);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return pipe;
}

// Instances of the session's pipe: one waits for a client, the others for
// the first byte of their clients' requests, all at once, so that a
// client that says nothing holds no other up.
class PipeListener final : public SessionListener {
public:
    PipeListener(std::wstring name, HANDLE first) : name_(std::move(name)) { add(first); }

    std::unique_ptr<SessionConnection> accept(std::chrono::milliseconds patience) override {
        const auto until = std::chrono::steady_clock::now() + patience;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            instances_.remove_if([now](const std::unique_ptr<Instance>& instance) {
                return instance->connected && now - instance->since >= SILENCE_ALLOWED;
            });
            const bool listening =
                std::any_of(instances_.begin(), instances_.end(),
                            [](const std::unique_ptr<Instance>& instance) { return !instance->connected; });
            if (!listening && instances_.size() < MOST_WAITING) {
                add(make_pipe(name_, false));
            }
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
            std::vector<HANDLE> events;
            for (const std::unique_ptr<Instance>& instance : instances_) {
                events.push_back(instance->event.get());
                if (instance->connected) {
                    wait = std::min(
                        wait, std::chrono::ceil<std::chrono::milliseconds>(instance->since + SILENCE_ALLOWED - now));
                }
            }
            if (events.empty()) {
                return nullptr;
            }
            const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                                                      static_cast<DWORD>(std::max<long long>(wait.count(), 0)));
            if (woke >= WAIT_OBJECT_0 + events.size()) {
                if (std::chrono::steady_clock::now() >= until) {
                    return nullptr;
                }
                continue;
            }
            auto instance = std::next(instances_.begin(), static_cast<std::ptrdiff_t>(woke - WAIT_OBJECT_0));
            if (std::unique_ptr<SessionConnection> connection = step(instance)) {
                return connection;
            }
        }
    }

private:
    struct Instance {
        explicit Instance(HANDLE handle) : pipe(handle), event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
        ~Instance() {
            if (pending) {
                CancelIo(pipe);
                DWORD ignored = 0;
                GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
            }
            if (pipe != INVALID_HANDLE_VALUE) {
                CloseHandle(pipe);
            }
        }
        Instance(const Instance&) = delete;
        Instance& operator=(const Instance&) = delete;

        HANDLE pipe;
        UniqueHandle event;
        OVERLAPPED overlapped{};
        // An operation is under way on `overlapped`.
        bool pending = false;
        // A client is connected: its first byte is awaited.
        bool connected = false;
        char first = 0;
        std::chrono::steady_clock::time_point since;
    };
    using Instances = std::list<std::unique_ptr<Instance>>;

    void add(HANDLE pipe) {
        if (pipe == INVALID_HANDLE_VALUE) {
            return;
        }
        instances_.push_back(std::make_unique<Instance>(pipe));
        listen(*instances_.back());
    }

    // Waits for a client on `instance`, or has its event say one is there.
    static void listen(Instance& instance) {
        instance.overlapped = OVERLAPPED{};
        instance.overlapped.hEvent = instance.event.get();
        ResetEvent(instance.event.get());
        instance.connected = false;
        if (ConnectNamedPipe(instance.pipe, &instance.overlapped)) {
            instance.pending = true;
            return;
        }
        const DWORD error = GetLastError();
        instance.pending = error == ERROR_IO_PENDING;
        if (error == ERROR_PIPE_CONNECTED) {
            SetEvent(instance.event.get());
        } else if (!instance.pending) {
            // A client that came and went: ready for the next.
            DisconnectNamedPipe(instance.pipe);
            SetEvent(instance.event.get());
        }
    }

    // What `instance`'s event said: a client came (its first byte is then
    // awaited), or its first byte arrived (the connection is served).
    std::unique_ptr<SessionConnection> step(Instances::iterator instance) {
        Instance& one = **instance;
        DWORD done = 0;
        const bool finished = !one.pending || GetOverlappedResult(one.pipe, &one.overlapped, &done, FALSE);
        one.pending = false;
        if (!one.connected) {
            // Without an operation the event was set by listen: a client
            // is there, or came and went.
            ULONG client = 0;
            if (!finished || !GetNamedPipeClientProcessId(one.pipe, &client) || !process_is_this_user(client)) {
                DisconnectNamedPipe(one.pipe);
                listen(one);
                return nullptr;
            }
            one.connected = true;
            one.since = std::chrono::steady_clock::now();
            one.overlapped = OVERLAPPED{};
            one.overlapped.hEvent = one.event.get();
            ResetEvent(one.event.get());
            if (!ReadFile(one.pipe, &one.first, 1, nullptr, &one.overlapped) && GetLastError() != ERROR_IO_PENDING) {
                instances_.erase(instance);
                return nullptr;
            }
            one.pending = true;
            return nullptr;
        }
        if (!finished || done != 1) {
            instances_.erase(instance);
            return nullptr;
        }
        const HANDLE pipe = one.pipe;
        const char first = one.first;
        one.pipe = INVALID_HANDLE_VALUE;
        instances_.erase(instance);
        return std::make_unique<PipeConnection>(pipe, first);
    }

    std::wstring name_;
    Instances instances_;
};

}  // namespace

Result NativeSystem::listen_for_session(const std::string& vault_path, std::unique_ptr<SessionListener>& listener) {
    if (this_user().empty()) {
        return failed("cannot tell which user this is (" + system_reason(GetLastError()) + ")");
    }
    const std::wstring name = pipe_name(vault_path);
    const HANDLE pipe = make_pipe(name, true);
    if (pipe == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) {
            return Result::failure(Result::Code::Busy, "", "a session of this vault is running");
        }
        return failed("cannot make the session's pipe (" + system_reason(error) + ")");
    }
    listener = std::make_unique<PipeListener>(name, pipe);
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
