#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/files.h"
#include "platform/result.h"
#include "platform/terminal.h"
#include "vault/secret.h"

namespace vardeko {

// A lock held for as long as the object lives.
class Lock {
public:
    virtual ~Lock() = default;
};

// Everything vardeko asks of the operating system while it runs, as one
// object that tests replace whole: the terminal, the files, the clipboard
// and the clock. The functions of terminal.h, files.h and clipboard.h are
// the real thing; each member here says the same as its namesake there.
class System {
public:
    virtual ~System() = default;

    virtual bool open_keyboard() = 0;
    virtual void close_keyboard() = 0;
    virtual int read_key() = 0;
    virtual bool key_waiting() = 0;
    virtual ScreenShape screen_shape() = 0;
    virtual void suspend() = 0;

    virtual Result read_whole_file(const std::string& path, Secret& contents, FileIdentity& identity) = 0;
    virtual Result replace_file(const std::string& path, std::string_view contents, const FileIdentity& template_file,
                                FileIdentity& written) = 0;
    // Removes the file at `path`; a path with no file is a success.
    virtual Result remove_file(const std::string& path) = 0;
    // On success `held` keeps the lock at `path` until it is let go.
    virtual Result lock(const std::string& path, std::unique_ptr<Lock>& held) = 0;

    virtual ClipboardFound find_clipboard(ClipboardChoice choice) = 0;
    // To the desktop's clipboard or the terminal's, as find_clipboard said.
    virtual Result copy_to_clipboard(std::string_view text, ClipboardKind kind) = 0;
    virtual Result clear_clipboard_later(std::string_view text, std::chrono::seconds delay) = 0;

    virtual void sleep_seconds(int seconds) = 0;
};

// The operating system itself.
System& real_system();

}  // namespace vardeko
