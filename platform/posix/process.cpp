#include "platform/process.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/memory_lock.h"
#include "platform/posix/programs.h"

namespace vardeko {

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> environment_value(const char* name) {
    const char* const value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void prepare_process() {
    posix::watch_children();
    posix::hold_own_program();
}

void protect_process() {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
#ifdef __linux__
    // Also keeps other processes of the same user from attaching to read
    // the vault out of memory.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

std::size_t memory_page_size() {
    static const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

bool lock_pages(const void* start, std::size_t size) {
    // Refused beyond RLIMIT_MEMLOCK for a user without the right to lock
    // more: those pages may then be swapped out as any others.
    return mlock(start, size) == 0;
}

void unlock_pages(const void* start, std::size_t size) {
    munlock(start, size);
}

}  // namespace vardeko
