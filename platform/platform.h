#pragma once

// The operating system services vardeko needs, one implementation file per
// platform. Nothing here includes an OS header.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vault/secret.h"

namespace vardeko {

// --- Terminal ---------------------------------------------------------------

// Puts the terminal into unechoed single-key mode. False when the process
// has no terminal. Callers pair it with close_keyboard; the nesting is the
// caller's (see KeyboardHold).
bool open_keyboard();

// What read_keyboard returns besides the printable bytes.
inline constexpr int KEY_ENTER = 13;
inline constexpr int KEY_BACKSPACE = 8;
// Ctrl+C: cancels the entry.
inline constexpr int KEY_CANCEL = 3;
// A whole escape sequence (an arrow or function key, a lone Esc) on
// terminals that send them as bytes.
inline constexpr int KEY_ESCAPE = 27;
// Ctrl+D, and Ctrl+Z on Windows: the end of input at a word prompt.
inline constexpr int KEY_END = 4;
// Ctrl+Z on POSIX terminals: stops the job, as the shell's own key would.
inline constexpr int KEY_SUSPEND = 26;
// The process was stopped and continued: the screen may hold anything now.
inline constexpr int KEY_RESUMED = 0x100;
// The terminal is gone.
inline constexpr int KEY_NONE = -1;

// The next key, with Enter reported as KEY_ENTER and Backspace as
// KEY_BACKSPACE, whatever bytes the terminal sends for them.
int read_keyboard();

// True when a key has arrived that read_keyboard would return at once, as
// the rest of a paste does.
bool keyboard_has_key();

// Restores the terminal as open_keyboard found it.
void close_keyboard();

// Whether standard input is the terminal the keys come from: then words
// are read from its keys too, in one stream with the passwords.
bool input_is_terminal();

// Stops the process as a job-control stop would (no-op where there is
// none); the terminal is given back meanwhile, and the next key read
// reports KEY_RESUMED.
void suspend_process();

struct ScreenShape {
    // 0 when unknown.
    int columns;
    // Whether the screen applies ESC [ sequences (erase, cursor moves).
    bool escape_sequences;
};

ScreenShape screen_shape();

// --- Files ------------------------------------------------------------------

// Temporary files of replace_file are named `path` + TEMPORARY_MARK + a
// unique ending.
inline constexpr std::string_view TEMPORARY_MARK = ".tmp-";

struct FileResult {
    bool done;
    // The system's reason when not done.
    std::string problem;
};

// Which file a path named when it was opened: two reads of the same path
// that see different identities read different files, whatever the bytes.
// The empty identity names no file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class ReadState {
    Read,
    Missing,
    Failed,
    // More bytes than this process can hold.
    TooLarge,
};

struct FileRead {
    ReadState state;
    // The system's reason when not read.
    std::string problem;
    FileIdentity identity;
};

// Reads the whole of one regular file through one open descriptor, so
// that a file renamed over `path` meanwhile is never taken in part; a file
// that changes while it is read is read again a few times, then given up.
// On Read `contents` holds all of it.
FileRead read_whole_file(const std::string& path, Secret& contents);

// Writes `contents` to a temporary file beside `path` and moves it over
// `path` in one step. The file at `path` lends the new one its permissions,
// owner, group, ACL and extended attributes only when it is the file
// `template_file` names and belongs to the user who saves (or root saves
// it); anything else there, such as a file another user put in its place,
// lends nothing, and the new file is readable by its owner only. Where the
// attributes cannot all be kept, group and others lose their access rather
// than gain any. When not done, `path` is untouched and no temporary file
// is left. `written` is the new file's identity.
FileResult replace_file(const std::string& path, std::string_view contents, const FileIdentity& template_file,
                        FileIdentity& written);

// How long a lock is waited for before giving up.
inline constexpr std::chrono::milliseconds LOCK_PATIENCE{10000};

// An exclusive lock on a file of its own (`path`), held from construction
// to the end of the object's life, against everyone who takes it the same
// way. The lock file is removed when the lock ends.
class FileLock {
public:
    explicit FileLock(const std::string& path, std::chrono::milliseconds patience = LOCK_PATIENCE);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return handle_ != NO_HANDLE; }
    // Why it is not held.
    const std::string& problem() const { return problem_; }

private:
    static constexpr std::intptr_t NO_HANDLE = -1;
    std::intptr_t handle_ = NO_HANDLE;
    std::string path_;
    std::string problem_;
};

// --- Clipboard --------------------------------------------------------------

struct ClipboardResult {
    bool copied;
    // Why nothing was copied, for the user; never holds the text.
    std::string problem;
};

// How long a clipboard tool may take before vardeko gives up on it.
inline constexpr std::chrono::milliseconds CLIPBOARD_PATIENCE{5000};

ClipboardResult copy_to_clipboard(std::string_view text, std::chrono::milliseconds patience = CLIPBOARD_PATIENCE);

// The argument that starts vardeko as the process that clears the clipboard
// later; not one for users.
inline constexpr std::string_view CLEARER_ARGUMENT = "--clear-clipboard";

// Arranges for the clipboard to be emptied `delay` from now if it still
// holds what the last successful copy_to_clipboard put there (`text`), in a
// process of its own that outlives vardeko and holds no more of the text
// than it needs to compare. A clearing arranged before by this process is
// called off. `copied` is false, with the reason, when it could not be
// arranged.
ClipboardResult clear_clipboard_later(std::string_view text, std::chrono::seconds delay);

// The clearing process's work; `arguments` as clear_clipboard_later started
// it with (after the program's name). Prints nothing.
int run_clipboard_clearer(const std::vector<std::string>& arguments);

// --- Process ----------------------------------------------------------------

// Keeps secrets in memory out of core dumps and debuggers where the system
// allows it.
void protect_process();

// Run once at start: signal dispositions that vardeko relies on are set
// as it needs them, whatever the starter left, and the program file is
// held open so that the clipboard clearer can start from it even after the
// file has been replaced.
void prepare_process();

}  // namespace vardeko
