#include "platform/process.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <filesystem>
#include <system_error>

#include "platform/memory_lock.h"
#include "platform/posix/common.h"
#include "platform/posix/programs.h"

namespace vardeko {

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> environment_value(const char* name) {
    const char* const value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

namespace {

bool filled[3] = {false, false, false};

}  // namespace

namespace posix {

bool closed_at_start(int descriptor) {
    return descriptor >= 0 && descriptor < 3 && filled[descriptor];
}

}  // namespace posix

void fill_closed_standard_descriptors() {
    // In order: open takes the lowest free number, which is then this one.
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            filled[descriptor] = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY) == descriptor;
        }
    }
}

void prepare_process() {
    // A relative directory named for the user's own things is made absolute
    // before anything changes the current directory: the session, which
    // works from /, inherits it so.
    if (const char* const chosen = std::getenv(posix::RUNTIME_DIRECTORY_VARIABLE);
        chosen != nullptr && *chosen != '\0' && *chosen != '/') {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(chosen, error);
        if (!error) {
            setenv(posix::RUNTIME_DIRECTORY_VARIABLE, absolute.c_str(), 1);
        }
    }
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

namespace {

// What transparent huge pages come in on the machines vardeko runs on.
const std::size_t HUGE_PAGE = 2 * 1024 * 1024;

std::size_t whole_pages(std::size_t size) {
    const std::size_t page = memory_page_size();
    return (size + page - 1) / page * page;
}

}  // namespace

void* map_pages(std::size_t size) {
    // Only aligned ranges get huge pages: a block that can hold one is
    // mapped with room to align it, and the room given back at once, so
    // that it takes no more of the address space than its pages.
    const std::size_t length = whole_pages(size);
    const std::size_t room = length >= HUGE_PAGE ? HUGE_PAGE - memory_page_size() : 0;
    if (length < size || length + room < length) {
        return nullptr;
    }
    void* const mapped = mmap(nullptr, length + room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    const auto raw = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = room == 0 ? raw : (raw + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    if (start > raw) {
        munmap(mapped, start - raw);
    }
    if (const std::size_t tail = raw + room - start; tail > 0) {
        munmap(reinterpret_cast<void*>(start + length), tail);
    }
    void* const block = reinterpret_cast<void*>(start);
#ifdef __linux__
    if (room > 0) {
        madvise(block, length, MADV_HUGEPAGE);
    }
#endif
    return block;
}

void unmap_pages(void* memory, std::size_t size) {
    munmap(memory, whole_pages(size));
}

}  // namespace vardeko
