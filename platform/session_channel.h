#pragma once

// Where an unlocked vault's session is reached: a channel only this user
// can open (POSIX: a Unix socket in a directory of the user's alone, the
// peer's user checked; Windows: a named pipe whose access list holds the
// user alone, the client's user checked), and the session process itself.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    // The next connection of this user's within `patience`; null when none
    // came. Connections of other users are refused here, unseen.
    virtual std::unique_ptr<SessionConnection> accept(std::chrono::milliseconds patience) = 0;
};

// Starts listening for the session of the vault at `vault_path` (absolute,
// links resolved). A place left by a session that was killed is taken
// over; one where a session still answers is Busy.
Result listen_for_session(const std::string& vault_path, std::unique_ptr<SessionListener>& listener);

// The session of the vault at `vault_path`; null when none answers.
std::unique_ptr<SessionConnection> connect_to_session(const std::string& vault_path);

// Every session of this user's that answers.
std::vector<std::unique_ptr<SessionConnection>> connect_to_every_session();

// Starts vardeko as a session in the background, with `handover` on its
// standard input, and waits until it listens: then success, else why not
// (its first line on standard output says what went wrong).
Result start_session_process(std::string_view handover);

// In the session process: standard output, which start_session_process
// reads, gets `report` ("" when listening) and is closed.
void report_session_start(std::string_view report);

}  // namespace vardeko
