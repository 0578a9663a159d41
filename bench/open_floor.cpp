// The least a process that opens a legacy vault must do, as its own
// program so that it is timed from start to exit as vardeko is: read the
// master password from descriptor 3 (as `--password-fd 3`), read the file,
// undo the cipher and count the records.
//
//   open_floor [--huge-pages] FILE 3<password
//
// With --huge-pages the file is read into memory advised to come in huge
// pages, as vardeko's large blocks are; without, into ordinary pages.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const bool huge_pages = argc == 3 && std::string(argv[1]) == "--huge-pages";
    if (argc != 2 && !huge_pages) {
        std::fprintf(stderr, "usage: open_floor [--huge-pages] FILE 3<password\n");
        return 2;
    }
    const char* const path = argv[argc - 1];
    std::string password;
    char byte = 0;
    while (read(3, &byte, 1) == 1 && byte != '\n') {
        password += byte;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (password.empty() || fd < 0 || fstat(fd, &status) != 0) {
        std::fprintf(stderr, "open_floor: no password or no file\n");
        return 2;
    }
    // Ordinary pages mapped in one go, the cheapest way to them (faulting
    // them in a page at a time during the read costs more), and not zeroed
    // by the program: the read fills them. Huge pages must be aligned to
    // their size, so room is mapped to spare.
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    const std::size_t HUGE_PAGE = 2 * 1024 * 1024;
    void* mapped = nullptr;
    if (huge_pages) {
        const std::size_t length = (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        void* const room = mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (room != MAP_FAILED) {
            const auto raw = reinterpret_cast<std::uintptr_t>(room);
            mapped = reinterpret_cast<void*>((raw + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE);
            madvise(mapped, length, MADV_HUGEPAGE);
        }
    } else {
        mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    }
    if (mapped == nullptr || mapped == MAP_FAILED) {
        std::fprintf(stderr, "open_floor: no memory\n");
        return 2;
    }
    char* const bytes = static_cast<char*>(mapped);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t part = read(fd, bytes + got, size - got);
        if (part <= 0) {
            std::fprintf(stderr, "open_floor: cannot read %s\n", path);
            return 2;
        }
        got += static_cast<std::size_t>(part);
    }
    close(fd);
    // The password repeated over a block, and the records counted a
    // narrow chunk at a time: both loops run wide, as vardeko's own do.
    std::string pad;
    while (pad.size() < 256) {
        pad += password;
    }
    const std::size_t CHUNK = 255;
    std::size_t records = size > 7 ? 1 : 0;
    const char* const key = pad.data();
    for (std::size_t start = 0; start < size; start += pad.size()) {
        const std::size_t length = std::min(pad.size(), size - start);
        char* const block = bytes + start;
        for (std::size_t chunk = 0; chunk < length; chunk += CHUNK) {
            const std::size_t end = std::min(length, chunk + CHUNK);
            unsigned char separators = 0;
            for (std::size_t i = chunk; i < end; ++i) {
                const char plain = static_cast<char>(block[i] ^ key[i]);
                block[i] = plain;
                separators = static_cast<unsigned char>(separators + (plain == ':'));
            }
            records += separators;
        }
    }
    std::printf("%zu records\n", records);
    return 0;
}
