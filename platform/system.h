#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/agent_channel.h"
#include "platform/clipboard.h"
#include "platform/files.h"
#include "platform/result.h"
#include "platform/session_channel.h"
#include "platform/terminal.h"
#include "platform/secret.h"

namespace vardeko {

// Everything vardeko asks of the operating system while it runs, as one
// object that tests replace whole: the terminal, the files, the clipboard,
// the sessions, the environment, chance and the clock. Each platform has one class that is the real thing.
class System {
public:
    virtual ~System() = default;

    // Puts the terminal into unechoed single-key mode. False when the
    // process has no terminal. Opens nest: the terminal is restored when the
    // last open is closed, and only the first open saves its modes (read
    // then, just before they change; after a stop, read again when the
    // process continues).
    virtual bool open_keyboard() = 0;
    // Ends one open_keyboard.
    virtual void close_keyboard() = 0;
    // The next key, with Enter reported as KEY_ENTER and Backspace as
    // KEY_BACKSPACE, whatever bytes the terminal sends for them. A typed
    // character outside ASCII comes as its UTF-8 bytes, a key each, on
    // Windows too, whatever the console's code page.
    virtual int read_key() = 0;
    // True when a key has arrived that read_key would return at once, as
    // the rest of a paste does.
    virtual bool key_waiting() = 0;
    // Waits up to `patience` for a key: true once read_key would return at
    // once (also with KEY_RESUMED or KEY_NONE), false when the wait ended
    // first.
    virtual bool wait_for_key(std::chrono::milliseconds patience) = 0;
    virtual ScreenShape screen_shape() = 0;
    // Blanks the screen and what scrolled off it, the cursor at its top,
    // where the screen does not apply escape sequences (see ScreenShape):
    // on a Windows console without virtual-terminal processing, through
    // the console's own calls. Nothing where escape sequences do it.
    virtual void clear_screen() = 0;
    // Has the console show the UTF-8 that vardeko writes as itself (on
    // Windows by its output code page; terminals elsewhere take UTF-8 as
    // it is) until restore_output, which gives back the user's setting. A
    // console closed or broken into meanwhile gets it back too.
    virtual void show_output_as_utf8() = 0;
    virtual void restore_output() = 0;
    // Stops the process as a job-control stop would (no-op where there is
    // none); the terminal is given back meanwhile, and the next key read
    // reports KEY_RESUMED.
    virtual void suspend() = 0;
    // Whether standard input is the terminal the keys come from: then words
    // are read from its keys too, in one stream with the passwords.
    virtual bool input_is_terminal() = 0;
    // Whether standard output is a terminal, a screen someone may be
    // watching.
    virtual bool output_is_terminal() = 0;
    // Whether the console is vardeko's alone, its standard input and
    // output on it: started by a double-click, whose window closes as
    // vardeko ends. Never in a shell's window, nor with a stream elsewhere.
    virtual bool console_is_own() = 0;
    // Whether file descriptor `descriptor` is the terminal the keys come
    // from: a password is typed there, not read from it as a line.
    virtual bool is_keyboard(int descriptor) = 0;
    // Whether file descriptor `descriptor` was open when vardeko started: a
    // standard one that was closed then is not, though the null device has
    // filled it since (see fill_closed_standard_descriptors).
    virtual bool descriptor_open(int descriptor) = 0;
    // The next byte of file descriptor `descriptor`, read alone so that
    // nothing after a line is taken from it; -1 at its end or when it
    // cannot be read.
    virtual int read_descriptor_byte(int descriptor) = 0;

    // Reads standard input to its end, as a pipe or a file gives it (a
    // CSV export piped in, which then never touches the disk).
    virtual Result read_standard_input(Secret& contents) = 0;
    // Reads the whole of one regular file through one open descriptor, so
    // that a file renamed over `path` meanwhile is never taken in part; a
    // file that changes while it is read is read again a few times, then
    // given up (Changing). On success `contents` holds all of it and
    // `identity` says which file it was.
    virtual Result read_whole_file(const std::string& path, Secret& contents, FileIdentity& identity) = 0;
    // Reads the file at `path` when it is a regular file of exactly `size`
    // bytes, such as a record of a fixed layout. It is opened without
    // following a link and without waiting for whatever else may be there
    // (a FIFO would wait for a writer for ever), and no more than `size`
    // bytes are read. Missing when nothing is there; a failure that says
    // why for anything else, a file of another size among them.
    virtual Result read_file_of_size(const std::string& path, std::size_t size, std::string& contents) = 0;
    // Reads up to `length` bytes from `offset` of the regular file at
    // `path` (a link followed, as for a file the user names), fewer at its
    // end, and its size: for files too large to read whole, such as a list
    // of leaked passwords.
    virtual Result read_file_part(const std::string& path, std::uint64_t offset, std::size_t length,
                                  std::string& bytes, std::uint64_t& size) = 0;
    // Writes `contents` to a temporary file beside `path` and moves it over
    // `path` in one step. The file at `path` lends the new one its
    // permissions, owner, group, ACL and extended attributes only when it is
    // the file `template_file` names and belongs to the user who saves (or
    // root saves it); anything else there, such as a file another user put
    // in its place, lends nothing, and the new file is readable by its owner
    // only. Where the attributes cannot all be kept, group and others lose
    // their access rather than gain any. On failure `path` is untouched and
    // no temporary file is left. `written` is the new file's identity.
    virtual Result replace_file(const std::string& path, std::string_view contents, const FileIdentity& template_file,
                                FileIdentity& written) = 0;
    // Writes `contents` into the named pipe or character device at `path`
    // (a FIFO that a program reads, a terminal, the null device) as it is:
    // nothing is created, truncated or replaced. A named pipe that no
    // program reads is refused at once rather than waited for, and so is
    // anything else found there when it is opened (a regular file put in
    // its place meanwhile would keep the rest of its old bytes).
    virtual Result write_into(const std::string& path, std::string_view contents) = 0;
    // Removes the file at `path`; a path with no file is a success.
    virtual Result remove_file(const std::string& path) = 0;
    // Removes the temporary files that replace_file calls on `path`, killed
    // half way, left beside it. Only for callers that hold the lock every
    // replace of `path` is made under.
    virtual void remove_stale_temporaries(const std::string& path) = 0;
    // Success when `path` is a regular file (links followed); Missing when
    // nothing is there; a failure that says why for anything else.
    virtual Result file_status(const std::string& path) = 0;
    // What `path` leads to, links followed as the system follows them when
    // it opens the file: also the links that name no path, such as
    // /dev/stdout's into a pipe. Nothing there (a dangling link too) is
    // Missing; a failure says why it cannot be told.
    virtual Result file_kind(const std::string& path, FileKind& kind) = 0;
    // What the link at `path` points to, as the link says it; empty when
    // `path` is no link or cannot be read as one. A link that may not be
    // followed is a failure whose words name the link and its owner: in a
    // directory that others may write and that has the sticky bit (a shared
    // one, such as /tmp), a link is followed only when it belongs to the
    // user who runs vardeko or to the directory's owner, since anyone
    // else's link there may point at a file of the user's that a save would
    // then replace. The kernel keeps this rule for links it follows itself;
    // vardeko resolves the vault's links on its own.
    virtual Result read_link(const std::string& path, std::string& target) = 0;
    // When the file at `path` was last written, on the clock of now().
    virtual Result last_write_time(const std::string& path, FileTime& written) = 0;
    // `path` as the system resolves it from the current directory; `path`
    // itself when that cannot be told.
    virtual std::string absolute_path(const std::string& path) = 0;
    // The user's home directory, which `~/` stands for in a file name typed
    // at a prompt; empty when the system does not say.
    virtual std::string home_directory() = 0;
    // The names in the directory at `path`, and which of them are
    // directories (links followed), for Tab at a file-name prompt.
    virtual Result list_directory(const std::string& path, std::vector<DirectoryEntry>& entries) = 0;
    // On success `held` keeps the lock that serializes saves of the vault
    // file at `vault_path` (links followed) until it is let go; where that
    // lock lives is save_lock_path's rule.
    virtual Result lock(const std::string& vault_path, std::unique_ptr<Lock>& held) = 0;

    // The clipboard that a copy under `choice` goes to now, so that a
    // password can be known to have somewhere to go before it is made. Looks
    // for the tools but runs none; inside tmux it asks tmux whether the
    // terminal's clipboard sequence gets through.
    virtual ClipboardFound find_clipboard(ClipboardChoice choice) = 0;
    // To the desktop's clipboard or the terminal's, as find_clipboard said.
    // A failure's words never hold the text. The terminal gives no answer:
    // there success means only that the sequence was written.
    virtual Result copy_to_clipboard(std::string_view text, ClipboardKind kind) = 0;
    // Arranges for the clipboard to be emptied `delay` from now if it still
    // holds what the last successful copy put there (`text`), in a process
    // of its own that outlives vardeko and holds no more of the text than it
    // needs to compare. The terminal's clipboard cannot be read back: it is
    // emptied whatever it holds then. A clearing arranged before by this
    // process is called off. Fails, with the reason, when it could not be
    // arranged.
    virtual Result clear_clipboard_later(std::string_view text, std::chrono::seconds delay) = 0;

    // `bytes` read in the system's ANSI code page (on Windows, what
    // spreadsheet programs save CSV files in) as UTF-8 in `text`, and the
    // code page's name in `name`. False where the system has none, or the
    // bytes are not of it.
    virtual bool text_of_ansi_code_page(std::string_view bytes, Secret& text, std::string& name) = 0;
    // Whether a CSV export begins with UTF-8's byte order mark unless the
    // user says otherwise: on Windows, Excel reads a file without one in
    // the ANSI code page, and every character beyond ASCII comes out wrong.
    virtual bool exports_begin_with_byte_order_mark() = 0;

    // The sessions' channel (session_channel.h). Every session of this
    // user's lives in one place that does not depend on the environment a
    // vardeko runs in, so that each of the user's programs finds it; a
    // failure says why that place cannot be used.
    //
    // Starts listening for the session of the vault at `vault_path`
    // (session_path's name). A place left by a session that was killed is
    // taken over; one where a session still answers is Busy.
    virtual Result listen_for_session(const std::string& vault_path, std::unique_ptr<SessionListener>& listener) = 0;
    // The session of the vault at `vault_path` in `session`, null when none
    // answers; a failure when where sessions live cannot be looked at.
    virtual Result connect_to_session(const std::string& vault_path, std::unique_ptr<SessionConnection>& session) = 0;
    // Every session of this user's that answers; a failure when they could
    // not all be looked for (the ones found are in `sessions` still).
    virtual Result connect_to_every_session(std::vector<std::unique_ptr<SessionConnection>>& sessions) = 0;
    // Starts vardeko as a session in the background, with `handover` on its
    // standard input and none of this process's standard streams, and waits
    // until it listens: then success, else why not.
    virtual Result start_session_process(std::string_view handover) = 0;
    // The name the system knows the file at the absolute `path` by, however
    // its case and separators were typed: on Windows the file's own path as
    // the system holds it; elsewhere `path` itself.
    virtual std::string identity_path(const std::string& path) = 0;

    // Runs the program `name` from the PATH (never the current directory)
    // with `arguments`, its standard input the null device, and collects
    // what it writes on standard output in `output`. Success when it exits
    // with 0; Missing when no such program is installed; a failure that
    // says why otherwise.
    virtual Result run_program(const std::string& name, const std::vector<std::string>& arguments,
                               std::string& output) = 0;
    // The absolute path of vardeko's own program file, for a configuration
    // that calls it back; empty when the system does not say.
    virtual std::string own_program_path() = 0;

    // The SSH agent that the user's programs use (agent_channel.h): on
    // success `agent` is connected to it; a failure says why none can be
    // reached (none named, none answering there).
    virtual Result connect_to_agent(std::unique_ptr<AgentConnection>& agent) = 0;

    // The value of the environment variable `name` as UTF-8; nothing when
    // it is not set.
    virtual std::optional<std::string> environment_value(const char* name) = 0;
    // `size` bytes from the system's source of cryptographic randomness.
    virtual void random_bytes(void* out, std::size_t size) = 0;

    // How far the system's time zone is ahead of UTC (behind it: less than
    // zero) at `seconds` since the epoch, its summer time then included.
    virtual std::chrono::seconds utc_offset(std::int64_t seconds) = 0;
    virtual FileTime now() = 0;
    virtual void sleep_seconds(int seconds) = 0;
    // A short wait, such as between two tries of something busy.
    virtual void pause(std::chrono::milliseconds patience) = 0;
};

// The operating system itself.
System& real_system();

}  // namespace vardeko
