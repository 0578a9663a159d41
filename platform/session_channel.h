#pragma once

// Where an unlocked vault's session is reached: a channel only this user
// can open (POSIX: a Unix socket in a directory of the user's alone, the
// peer's user checked; Windows: a named pipe whose access list holds the
// user alone, the client's user checked). System opens and starts them;
// these are the ends it gives.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/secret.h"

namespace vardeko {

// The argument that starts vardeko as a session; not one for users. What
// the session holds comes on its standard input, never in its arguments.
inline constexpr std::string_view SESSION_ARGUMENT = "--session";

// One connection, either end. Reads and writes give up after a short
// patience, so that a peer that stalls cannot hold the other end.
class SessionConnection {
public:
    virtual ~SessionConnection() = default;
    virtual bool write(std::string_view bytes) = 0;
    // Exactly `size` bytes into `bytes`; false when the peer ended first.
    virtual bool read(char* bytes, std::size_t size) = 0;
};

// The listening end of one vault's session.
class SessionListener {
public:
    virtual ~SessionListener() = default;
    // The next connection of this user's whose request has arrived, within
    // `patience`; null when none came. A connection that says nothing waits
    // beside the others, never before them, and is let go after a while.
    // Connections of other users are refused here, unseen.
    virtual std::unique_ptr<SessionConnection> accept(std::chrono::milliseconds patience) = 0;
};

// In the session process: standard output, which start_session_process
// reads, gets `report` ("" when listening) and is closed.
void report_session_start(std::string_view report);

}  // namespace vardeko
