/*
 * Tells time by FileTime's own clock and sleeps by blocking the calling thread.
 */
#include <thread>

#include "platform/windows/windows_system.h"

namespace vardeko {

FileTime WindowsSystem::now() {
    return FileTime::clock::now();
}

void WindowsSystem::sleep_seconds(int seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

System& real_system() {
    // Built once, on the first call, even if threads race.
    static WindowsSystem system;
    return system;
}

}  // namespace vardeko
