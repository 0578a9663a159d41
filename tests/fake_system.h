#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/session.h"

// The operating system as the dialogue sees it, scripted: words and keys as
// typed, a clock that only records what it was asked to wait and tells the
// time it is set to, a clipboard that records what it was given, sessions
// served in this process on that clock, an environment of its own, and
// the real files unless a fault is set.
struct FakeSystem : vardeko::System {
    std::istringstream in;
    std::ostringstream out;
    std::deque<int> keys;
    bool has_terminal = true;
    // Keys arrive one at a time, as typed; when pasted, every queued key is
    // already waiting.
    bool pasted = false;
    vardeko::ScreenShape shape{80, true};
    int opens = 0;
    int screens_cleared = 0;
    int open_holds = 0;
    bool keyboard_open = false;
    // Whether the console shows UTF-8 now, and how often it was asked to.
    bool output_utf8 = false;
    int output_shown = 0;
    std::vector<int> sleeps;
    bool slept_unechoed = true;
    std::vector<std::string> copied;
    // Where find_clipboard said a copy goes, and what the copy then gives.
    vardeko::ClipboardFound clipboard_found;
    std::vector<vardeko::ClipboardChoice> clipboard_choices;
    std::vector<vardeko::ClipboardKind> copied_to;
    vardeko::Result clipboard_answer;
    // Copies go to the system's real clipboard too (its answer counts).
    bool real_clipboard = false;
    // What was left on the clipboard to be cleared later.
    std::vector<std::string> to_clear;
    bool clearing_works = true;
    // Faults: what the next replace, read, lock or look at a link gives
    // instead of going to the disk.
    std::optional<vardeko::Result> replace_fails;
    std::optional<vardeko::Result> read_fails;
    std::optional<vardeko::Result> lock_fails;
    std::optional<vardeko::Result> link_refused;
    // What standard input holds for read_standard_input, as a pipe would
    // give it.
    std::string standard_input;
    // Runs before each key is read: keys typed in answer to what is shown.
    std::function<void()> on_read;
    // Runs when a save asks for the lock, before the faults are looked at.
    std::function<void()> on_lock;
    // What ~/ stands for in a file name typed at a prompt.
    std::string home = "/home/someone";
    // The time now() tells; unset, the real one.
    std::optional<vardeko::FileTime> time;
    // The time zone's offset at a time; unset, UTC's.
    std::function<std::chrono::seconds(std::int64_t)> time_zone;

    vardeko::TypedKeys typed{*this};
    vardeko::LineEditor editor{typed, out, *this};

    explicit FakeSystem(const std::string& words = "") : in(words) {}

    // Queues keys as typed; "\r" is Enter, "\b" is Backspace, "\x03" Ctrl+C.
    void type(const std::string& text) {
        for (const char key : text) {
            keys.push_back(static_cast<unsigned char>(key));
        }
    }

    vardeko::Console console() {
        return vardeko::Console{in, out, *this, editor, vardeko::CLIPBOARD_LIFETIME};
    }

    bool open_keyboard() override {
        if (open_holds++ == 0) {
            ++opens;
            keyboard_open = has_terminal;
        }
        return has_terminal;
    }
    void close_keyboard() override {
        if (open_holds > 0 && --open_holds == 0) {
            keyboard_open = false;
        }
    }
    int read_key() override {
        if (on_read) {
            on_read();
        }
        if (keys.empty()) {
            return vardeko::KEY_NONE;
        }
        const int key = keys.front();
        keys.pop_front();
        return key;
    }
    bool key_waiting() override { return pasted && !keys.empty(); }
    // IDLE among the keys: no key comes within the wait, which moves the
    // clock on by its patience.
    static constexpr int IDLE = -2;
    bool wait_for_key(std::chrono::milliseconds patience) override {
        if (!keys.empty() && keys.front() == IDLE) {
            keys.pop_front();
            *time += patience;
            return false;
        }
        return true;
    }
    vardeko::ScreenShape screen_shape() override { return shape; }
    void clear_screen() override { ++screens_cleared; }
    void show_output_as_utf8() override {
        output_utf8 = true;
        ++output_shown;
    }
    void restore_output() override { output_utf8 = false; }
    void suspend() override {}
    // Whether the console is the program's alone, as after a double-click.
    bool own_console = false;
    bool console_is_own() override { return own_console; }
    bool input_is_terminal() override { return false; }
    bool output_is_terminal() override { return false; }
    bool is_keyboard(int) override { return false; }
    bool descriptor_open(int descriptor) override { return vardeko::real_system().descriptor_open(descriptor); }
    int read_descriptor_byte(int descriptor) override { return vardeko::real_system().read_descriptor_byte(descriptor); }

    vardeko::Result read_standard_input(vardeko::Secret& contents) override {
        contents.assign(standard_input.data(), standard_input.size());
        return vardeko::Result::success();
    }
    vardeko::Result read_whole_file(const std::string& path, vardeko::Secret& contents,
                                    vardeko::FileIdentity& identity) override {
        if (read_fails) {
            return *read_fails;
        }
        return vardeko::real_system().read_whole_file(path, contents, identity);
    }
    vardeko::Result read_file_of_size(const std::string& path, std::size_t size, std::string& contents) override {
        return vardeko::real_system().read_file_of_size(path, size, contents);
    }
    vardeko::Result read_file_part(const std::string& path, std::uint64_t offset, std::size_t length,
                                   std::string& bytes, std::uint64_t& size) override {
        return vardeko::real_system().read_file_part(path, offset, length, bytes, size);
    }
    vardeko::Result replace_file(const std::string& path, std::string_view contents,
                                 const vardeko::FileIdentity& template_file, vardeko::FileIdentity& written) override {
        if (replace_fails) {
            return *replace_fails;
        }
        return vardeko::real_system().replace_file(path, contents, template_file, written);
    }
    vardeko::Result write_into(const std::string& path, std::string_view contents) override {
        return vardeko::real_system().write_into(path, contents);
    }
    vardeko::Result remove_file(const std::string& path) override { return vardeko::real_system().remove_file(path); }
    void remove_stale_temporaries(const std::string& path) override {
        vardeko::real_system().remove_stale_temporaries(path);
    }
    vardeko::Result file_status(const std::string& path) override { return vardeko::real_system().file_status(path); }
    vardeko::Result file_kind(const std::string& path, vardeko::FileKind& kind) override {
        return vardeko::real_system().file_kind(path, kind);
    }
    vardeko::Result read_link(const std::string& path, std::string& target) override {
        if (link_refused) {
            return *link_refused;
        }
        return vardeko::real_system().read_link(path, target);
    }
    vardeko::Result last_write_time(const std::string& path, vardeko::FileTime& written) override {
        return vardeko::real_system().last_write_time(path, written);
    }
    std::string absolute_path(const std::string& path) override { return vardeko::real_system().absolute_path(path); }
    std::string home_directory() override { return home; }
    vardeko::Result list_directory(const std::string& path, std::vector<vardeko::DirectoryEntry>& entries) override {
        return vardeko::real_system().list_directory(path, entries);
    }
    vardeko::Result lock(const std::string& vault_path, std::unique_ptr<vardeko::Lock>& held) override {
        if (on_lock) {
            on_lock();
        }
        if (lock_fails) {
            return *lock_fails;
        }
        return vardeko::real_system().lock(vault_path, held);
    }

    vardeko::ClipboardFound find_clipboard(vardeko::ClipboardChoice choice) override {
        clipboard_choices.push_back(choice);
        return clipboard_found;
    }
    vardeko::Result copy_to_clipboard(std::string_view text, vardeko::ClipboardKind kind) override {
        copied.emplace_back(text);
        copied_to.push_back(kind);
        return real_clipboard ? vardeko::real_system().copy_to_clipboard(text, kind) : clipboard_answer;
    }
    vardeko::Result clear_clipboard_later(std::string_view text, std::chrono::seconds) override {
        to_clear.emplace_back(text);
        return clearing_works ? vardeko::Result::success()
                              : vardeko::Result::failure(vardeko::Result::Code::Failed, "",
                                                         "the clearing process could not start");
    }

    // The code page's name, where the system is to have one: its bytes are
    // read as Latin-1.
    std::optional<std::string> ansi_code_page;
    // As Windows has it: CSV exports begin with a byte order mark.
    bool byte_order_mark_by_default = false;
    bool exports_begin_with_byte_order_mark() override { return byte_order_mark_by_default; }
    bool text_of_ansi_code_page(std::string_view bytes, vardeko::Secret& text, std::string& name) override {
        if (!ansi_code_page) {
            return false;
        }
        text.clear();
        for (const char one : bytes) {
            const auto code = static_cast<unsigned char>(one);
            if (code < 0x80) {
                text.push_back(one);
            } else {
                text.push_back(static_cast<char>(0xc0 | (code >> 6)));
                text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
            }
        }
        name = *ansi_code_page;
        return true;
    }

    // The sessions started, by the path they hold: each answers with the
    // session's own code, one request per connection, as the process would.
    std::map<std::string, std::unique_ptr<vardeko::SessionServer>> sessions;
    // Faults: where sessions live cannot be looked at, or listed.
    std::optional<vardeko::Result> sessions_unreachable;
    std::optional<vardeko::Result> listing_fails;
    // The environment the program reads.
    std::map<std::string, std::string> environment;
    // Random bytes come from here, in turn, when set.
    std::function<unsigned char()> random_byte;

    // One connection to a session: the request is answered when the client
    // reads.
    struct FakeConnection : vardeko::SessionConnection {
        FakeSystem& fake;
        std::string path;
        std::string asked;
        std::string answer;
        bool answered = false;
        FakeConnection(FakeSystem& system, std::string held) : fake(system), path(std::move(held)) {}
        bool write(std::string_view bytes) override {
            asked += bytes;
            return true;
        }
        bool read(char* bytes, std::size_t size) override {
            if (!answered) {
                answered = true;
                answer = fake.answer_request(path, asked);
            }
            if (answer.size() < size) {
                return false;
            }
            answer.copy(bytes, size);
            answer.erase(0, size);
            return true;
        }
    };

    // The session at `path` answers `asked`: its reply's bytes, none when it
    // has ended.
    std::string answer_request(const std::string& path, std::string_view asked) {
        const auto running = sessions.find(path);
        if (running == sessions.end() || running->second->left().count() <= 0 || asked.size() < 5) {
            return "";
        }
        const vardeko::SessionMessage answer =
            running->second->answer({asked[0], vardeko::Secret(asked.substr(5))});
        if (answer.kind == 0) {
            return "";
        }
        std::string bytes(1, answer.kind);
        const auto length = static_cast<std::uint32_t>(answer.body.size());
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>(length >> (8 * i) & 0xff);
        }
        bytes.append(answer.body.data(), answer.body.size());
        return bytes;
    }

    // The session at `path`, while it has not ended.
    vardeko::SessionServer* running(const std::string& path) {
        const auto found = sessions.find(path);
        if (found == sessions.end()) {
            return nullptr;
        }
        if (found->second->left().count() <= 0) {
            sessions.erase(found);
            return nullptr;
        }
        return found->second.get();
    }

    vardeko::Result listen_for_session(const std::string&, std::unique_ptr<vardeko::SessionListener>&) override {
        return vardeko::Result::failure(vardeko::Result::Code::Failed, "", "sessions are served in the test");
    }
    vardeko::Result connect_to_session(const std::string& vault_path,
                                       std::unique_ptr<vardeko::SessionConnection>& session) override {
        if (sessions_unreachable) {
            return *sessions_unreachable;
        }
        if (running(vault_path) != nullptr) {
            session = std::make_unique<FakeConnection>(*this, vault_path);
        }
        return vardeko::Result::success();
    }
    vardeko::Result connect_to_every_session(std::vector<std::unique_ptr<vardeko::SessionConnection>>& found) override {
        if (sessions_unreachable) {
            return *sessions_unreachable;
        }
        std::vector<std::string> paths;
        for (const auto& [path, server] : sessions) {
            paths.push_back(path);
        }
        for (const std::string& path : paths) {
            if (running(path) != nullptr) {
                found.push_back(std::make_unique<FakeConnection>(*this, path));
            }
        }
        return listing_fails ? *listing_fails : vardeko::Result::success();
    }
    // As the session process starts: what it is handed must be whole, and a
    // session of the same vault that still answers keeps its place.
    vardeko::Result start_session_process(std::string_view handover) override {
        std::optional<vardeko::HeldVault> held = vardeko::held_from_bytes(handover);
        if (!held) {
            return vardeko::Result::failure(vardeko::Result::Code::Failed, "",
                                            "the session was given nothing it can hold");
        }
        if (running(held->path) != nullptr) {
            return vardeko::Result::failure(vardeko::Result::Code::Busy, "", "a session of this vault is running");
        }
        const std::string path = held->path;
        sessions[path] = std::make_unique<vardeko::SessionServer>(*this, std::move(*held));
        return vardeko::Result::success();
    }
    std::string identity_path(const std::string& path) override { return path; }

    // No program runs in the unit tests: git is met through the built
    // program, with the real one.
    vardeko::Result run_program(const std::string& name, const std::vector<std::string>&, std::string&) override {
        return vardeko::Result::failure(vardeko::Result::Code::Missing, name, "not installed");
    }
    std::string own_program_path() override { return "/usr/bin/vardeko"; }

    // The SSH agent, in this process: each request it was sent, and the
    // reply it gives (SSH_AGENT_SUCCESS unless the test says otherwise);
    // unreachable when `agent_missing` holds why.
    std::vector<std::string> agent_requests;
    std::function<std::string(std::string_view)> agent_reply;
    std::optional<vardeko::Result> agent_missing;
    struct FakeAgent : vardeko::AgentConnection {
        FakeSystem& system;
        explicit FakeAgent(FakeSystem& owner) : system(owner) {}
        vardeko::Result exchange(std::string_view request, vardeko::Secret& reply) override {
            system.agent_requests.emplace_back(request);
            const std::string answer = system.agent_reply ? system.agent_reply(request) : std::string("\x06");
            reply.assign(answer.data(), answer.size());
            return vardeko::Result::success();
        }
    };
    vardeko::Result connect_to_agent(std::unique_ptr<vardeko::AgentConnection>& agent) override {
        if (agent_missing) {
            return *agent_missing;
        }
        agent = std::make_unique<FakeAgent>(*this);
        return vardeko::Result::success();
    }

    std::optional<std::string> environment_value(const char* name) override {
        const auto found = environment.find(name);
        return found != environment.end() ? std::optional<std::string>(found->second) : std::nullopt;
    }
    void random_bytes(void* into, std::size_t size) override {
        if (!random_byte) {
            vardeko::real_system().random_bytes(into, size);
            return;
        }
        auto* bytes = static_cast<unsigned char*>(into);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = random_byte();
        }
    }

    std::chrono::seconds utc_offset(std::int64_t seconds) override {
        return time_zone ? time_zone(seconds) : std::chrono::seconds(0);
    }
    vardeko::FileTime now() override { return time ? *time : vardeko::real_system().now(); }
    void sleep_seconds(int seconds) override {
        sleeps.push_back(seconds);
        slept_unechoed = slept_unechoed && keyboard_open;
    }
    std::vector<std::chrono::milliseconds> pauses;
    void pause(std::chrono::milliseconds patience) override {
        pauses.push_back(patience);
        if (time) {
            *time += patience;
        }
    }
};
