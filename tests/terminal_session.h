#pragma once

// The built program in a real pseudo-terminal, with its vault in a
// temporary directory.

#include <termios.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "printers.h"
#include "pty_session.h"
#include "temp_directory.h"
#include "vault/vault_file.h"

namespace terminal {

using namespace vardeko;

inline const std::string ERASE = "\x1b[2K\r";
inline const std::string PROMPT = "Enter password: ";
inline const std::string GEN_LENGTH = "(Gen) Password length (8 to 128, or words [4 to 20], Enter for 16): ";
inline const std::string MENU_END = "export - Writes every entry to a CSV file (plain text) or a KeePass database\r\n";
// Times show in Central Europe's zone (+01:00, in summer +02:00), whatever
// the machine's is: a time shown as UTC's, or as the zone's without its
// offset, is then seen.
inline const std::string TIME_ZONE = "TZ=CET-1CEST,M3.5.0,M10.5.0/3";
inline const std::vector<std::string> ENVIRONMENT = {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C", TIME_ZONE};

inline std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct Scripted {
    int status;
    std::string out;
    std::string err;
};

// Runs a shell line in `directory` with no terminal, $VARDEKO the built
// program; what it writes to each stream is kept apart, in files under
// `directory`/elsewhere while it runs.
inline Scripted run_script(const std::filesystem::path& directory, const std::string& line,
                           std::vector<std::string> environment = ENVIRONMENT) {
    environment.push_back(std::string("VARDEKO=") + VARDEKO_BINARY);
    std::filesystem::create_directories(directory / "elsewhere");
    const std::filesystem::path out = directory / "elsewhere" / "script.out";
    const std::filesystem::path err = directory / "elsewhere" / "script.err";
    const Finished finished = run_without_terminal(
        {"/bin/sh", "-c", "cd \"$0\" && { " + line + "; } >\"$1\" 2>\"$2\"", directory.string(), out.string(),
         err.string()},
        environment);
    Scripted result{finished.status, contents(out), contents(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

inline bool file_is_sealed(const std::string& path) {
    const VaultFile file = load_database(path);
    return file.state == FileState::Read && is_sealed(file.contents);
}

// The screen while a password is typed in one go: a redraw per key, then
// the line end (the terminal turns "\n" into "\r\n").
inline std::string masked(std::size_t length) {
    std::string shown = PROMPT;
    for (std::size_t i = 1; i <= length; ++i) {
        shown += ERASE + PROMPT + std::string(i, '*');
    }
    return shown + "\r\n";
}

class Terminal : public InTempDirectory {
protected:
    void TearDown() override {
        end_session(session_);
        InTempDirectory::TearDown();
    }

    void start(const std::string& directory = "") {
        session_ = PtySession{};
        ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory.empty() ? directory_.string() : directory,
                                  ENVIRONMENT));
    }

    // Types keys one at a time, as a person does, waiting for each redraw;
    // returns what the screen showed from the first key to the line end.
    std::string type_keys(const std::string& keys) {
        const std::size_t begin = session_.matched;
        std::size_t stars = 0;
        for (const char key : keys) {
            send_keys(session_, std::string(1, key));
            if (key == '\x7f') {
                stars -= stars > 0 ? 1 : 0;
            } else if (key == '\x1b') {
                stars = 0;
            } else if (key >= 0x20 && key <= 0x7e) {
                ++stars;
            }
            const bool ends = key == '\r' || key == '\n';
            EXPECT_TRUE(expect(session_, ends ? "\r\n" : ERASE + PROMPT + std::string(stars, '*')))
                << "after key " << int(key);
        }
        return session_.screen.substr(begin, session_.matched - begin);
    }

    // These act on the test's main session unless given another.
    static void unlock(PtySession& session, const std::string& password) {
        ASSERT_TRUE(expect(session, PROMPT));
        send_keys(session, password + "\r");
        ASSERT_TRUE(expect(session, "Created database loaded!\r\n"));
    }
    void unlock(const std::string& password) { unlock(session_, password); }

    // A second vardeko on the same vault, unlocked, beside this test's own.
    void start_beside(PtySession& other, const std::string& password) {
        ASSERT_TRUE(start_session(other, VARDEKO_BINARY, directory_.string(), ENVIRONMENT));
        unlock(other, password);
    }

    // Answers a password prompt and its verification.
    static void type_new_password(PtySession& session, const std::string& password) {
        ASSERT_TRUE(expect(session, PROMPT));
        send_keys(session, password + "\r");
        ASSERT_TRUE(expect(session, "For verification, please re-enter the password\r\n" + PROMPT));
        send_keys(session, password + "\r");
    }
    void type_new_password(const std::string& password) { type_new_password(session_, password); }

    static void command(PtySession& session, const std::string& line) {
        ASSERT_TRUE(expect(session, "Enter Command: "));
        send_keys(session, line + "\r");
    }
    void command(const std::string& line) { command(session_, line); }

    termios modes() {
        termios current{};
        tcgetattr(session_.terminal, &current);
        return current;
    }

    PtySession session_;
};


inline Database contents_of(const std::string& path, const std::string& master) {
    Database database;
    VaultFile file = load_database(path);
    EXPECT_EQ(unlock_database(master, file.contents, database), LoadResult::Loaded);
    return database;
}


}  // namespace terminal
