/*
 * Declares the concrete System through which the program reaches terminal, files, clipboard,
 * sessions, agent and clock. Calls that can fail mostly return a Result and fill a reference
 * parameter, so the Result is looked at before the value. Each method needs exactly one definition
 * in a build: one added here goes either into native_system.cpp or into both platform folders,
 * never into both places.
 */
#pragma once

// The operating system vardeko was built for. One class, declared once:
// platform/posix or platform/windows defines what differs (CMake picks the
// folder), native_system.cpp what the standard library does alike on both.

#include <chrono>

#include "platform/system.h"

namespace vardeko {

// The clipboard patience is the only state an instance has; whatever a method must remember
// between calls, such as from open_keyboard to close_keyboard, has to live outside the object.
class NativeSystem final : public System {
public:
    // `clipboard_patience`: how long a clipboard tool may take to copy
    // (where the copy runs one).
    explicit NativeSystem(std::chrono::milliseconds clipboard_patience = CLIPBOARD_PATIENCE)
        : clipboard_patience_(clipboard_patience) {}

    bool open_keyboard() override;
    void close_keyboard() override;
    int read_key() override;
    bool key_waiting() override;
    bool wait_for_key(std::chrono::milliseconds patience) override;
    ScreenShape screen_shape() override;
    void clear_screen() override;
    void show_output_as_utf8() override;
    void restore_output() override;
    void suspend() override;
    bool input_is_terminal() override;
    bool output_is_terminal() override;
    bool console_is_own() override;
    bool is_keyboard(int descriptor) override;
    bool descriptor_open(int descriptor) override;
    int read_descriptor_byte(int descriptor) override;

    Result read_standard_input(Secret& contents) override;
    Result read_whole_file(const std::string& path, Secret& contents, FileIdentity& identity) override;
    Result read_file_of_size(const std::string& path, std::size_t size, std::string& contents) override;
    Result read_file_part(const std::string& path, std::uint64_t offset, std::size_t length, std::string& bytes,
                          std::uint64_t& size) override;
    Result replace_file(const std::string& path, std::string_view contents, const FileIdentity& template_file,
                        FileIdentity& written) override;
    Result write_into(const std::string& path, std::string_view contents) override;
    Result remove_file(const std::string& path) override;
    void remove_stale_temporaries(const std::string& path) override;
    Result file_status(const std::string& path) override;
    Result file_kind(const std::string& path, FileKind& kind) override;
    Result read_link(const std::string& path, std::string& target) override;
    // After a failure `written` holds no real time and must not be compared.
    Result last_write_time(const std::string& path, FileTime& written) override;
    // Gives `path` back unchanged when it cannot be made absolute, so the result may still be
    // relative.
    std::string absolute_path(const std::string& path) override;
    std::string home_directory() override;
    // Adds to `entries` without clearing it first; a vector used twice holds both listings.
    Result list_directory(const std::string& path, std::vector<DirectoryEntry>& entries) override;
    // `held` is set only when the lock was obtained. The caller keeps it until the save is done,
    // as destroying it ends the lock. Another holder is waited for up to LOCK_PATIENCE, 10
    // seconds.
    Result lock(const std::string& vault_path, std::unique_ptr<Lock>& held) override;

    // A failed find still carries the default kind, System, so its result is checked before the
    // kind goes to copy_to_clipboard.
    ClipboardFound find_clipboard(ClipboardChoice choice) override;
    Result copy_to_clipboard(std::string_view text, ClipboardKind kind) override;
    Result clear_clipboard_later(std::string_view text, std::chrono::seconds delay) override;

    bool text_of_ansi_code_page(std::string_view bytes, Secret& text, std::string& name) override;
    bool exports_begin_with_byte_order_mark() override;

    Result listen_for_session(const std::string& vault_path, std::unique_ptr<SessionListener>& listener) override;
    Result connect_to_session(const std::string& vault_path, std::unique_ptr<SessionConnection>& session) override;
    Result connect_to_every_session(std::vector<std::unique_ptr<SessionConnection>>& sessions) override;
    Result start_session_process(std::string_view handover) override;
    std::string identity_path(const std::string& path) override;

    Result connect_to_agent(std::unique_ptr<AgentConnection>& agent) override;
    Result run_program(const std::string& name, const std::vector<std::string>& arguments,
                       std::string& output) override;
    std::string own_program_path() override;

    std::optional<std::string> environment_value(const char* name) override;
    void random_bytes(void* out, std::size_t size) override;

    std::chrono::seconds utc_offset(std::int64_t seconds) override;
    // On the clock of last_write_time, so the two can be subtracted for a file's age; it is not a
    // count of Unix seconds.
    FileTime now() override;
    void sleep_seconds(int seconds) override;
    void pause(std::chrono::milliseconds patience) override;

private:
    // 5000 ms unless the constructor was given another value, as in the instance real_system
    // makes.
    std::chrono::milliseconds clipboard_patience_;
};

}  // namespace vardeko
