#include "platform/process.h"

#include <windows.h>

#include <shellapi.h>
#include <stdlib.h>

#include "platform/memory_lock.h"
#include "platform/native_system.h"
#include "platform/windows/common.h"

namespace vardeko {

using namespace windows;

// The command line as the system holds it; argv is its ANSI code page
// rendering, kept only for when the wide one cannot be split.
std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** const words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(narrow(words[i]));
    }
    LocalFree(words);
    return arguments;
}

std::optional<std::string> environment_value(const char* name) {
    const wchar_t* const value = _wgetenv(wide(name).c_str());
    return value != nullptr ? std::optional<std::string>(narrow(value)) : std::nullopt;
}

void protect_process() {
    // Windows writes no core files of its own accord; crash dumps are the
    // user's choice in Windows Error Reporting.
}

// vardeko opens its files as handles, and a handle never takes the place
// of a standard one that is missing: nothing to fill.
void fill_closed_standard_descriptors() {}

// Windows has no signal dispositions to inherit, and a running program's
// file cannot be replaced.
void prepare_process() {}

std::size_t memory_page_size() {
    static const std::size_t size = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
    }();
    return size;
}

bool lock_pages(const void* start, std::size_t size) {
    // Refused beyond the process's minimum working set: those pages may
    // then be paged out as any others.
    return VirtualLock(const_cast<void*>(start), size) != 0;
}

void unlock_pages(const void* start, std::size_t size) {
    VirtualUnlock(const_cast<void*>(start), size);
}

void* map_pages(std::size_t size) {
    // Large pages need a right that users do not have: ordinary pages.
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_pages(void* memory, std::size_t size) {
    VirtualUnlock(memory, size);
    VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace vardeko

namespace vardeko {

namespace {

using namespace windows;

// One argument as the C runtime's command-line parser splits it back:
// quoted, with the backslashes before a quote doubled.
std::wstring quoted_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += character;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// Long enough for git to write its configuration on a slow disk.
const DWORD PROGRAM_PATIENCE_MS = 30 * 1000;

}  // namespace

Result NativeSystem::run_program(const std::string& name, const std::vector<std::string>& arguments,
                                 std::string& output) {
    // The PATH alone: SearchPathW with a path given never looks in the
    // current directory, where a stranger's git.exe could wait.
    const std::optional<std::string> path = vardeko::environment_value("PATH");
    wchar_t program[MAX_PATH];
    if (!path || SearchPathW(wide(*path).c_str(), wide(name).c_str(), L".exe", MAX_PATH, program, nullptr) == 0) {
        return Result::failure(Result::Code::Missing, name, name + " is not installed (it is not on the PATH)");
    }
    std::wstring command = quoted_argument(program);
    for (const std::string& argument : arguments) {
        command += L" " + quoted_argument(wide(argument));
    }
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0)) {
        return Result::failure(Result::Code::Failed, name, system_reason(GetLastError()));
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    const HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                          OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    const DWORD start_error = GetLastError();
    CloseHandle(write_end);
    if (null_input != INVALID_HANDLE_VALUE) {
        CloseHandle(null_input);
    }
    if (!started) {
        CloseHandle(read_end);
        return Result::failure(Result::Code::Failed, name, name + " could not start (" + system_reason(start_error) + ")");
    }
    CloseHandle(process.hThread);
    output.clear();
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        output.append(buffer, count);
    }
    CloseHandle(read_end);
    DWORD status = 1;
    const bool finished = WaitForSingleObject(process.hProcess, PROGRAM_PATIENCE_MS) == WAIT_OBJECT_0;
    if (!finished) {
        TerminateProcess(process.hProcess, 1);
    }
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    if (!finished) {
        return Result::failure(Result::Code::Failed, name, name + " did not finish in time");
    }
    return status == 0 ? Result::success() : Result::failure(Result::Code::Failed, name, name + " failed");
}

std::string NativeSystem::own_program_path() {
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    return length == 0 || length == MAX_PATH ? std::string() : narrow(std::wstring(program, length));
}

}  // namespace vardeko
