/*
 * Reads the FileTime clock and sleeps the calling thread, through one shared instance built on
 * first use.
 */
#include <thread>

#include "platform/posix/posix_system.h"

namespace vardeko {

FileTime PosixSystem::now() {
    return FileTime::clock::now();
}

void PosixSystem::sleep_seconds(int seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

System& real_system() {
    static PosixSystem system;
    return system;
}

}  // namespace vardeko
