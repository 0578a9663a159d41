#include "platform/process.h"

#include <windows.h>

#include <shellapi.h>
#include <stdlib.h>

#include "platform/memory_lock.h"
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
