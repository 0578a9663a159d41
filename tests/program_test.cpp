// The whole program on a scripted system: its arguments, the console it
// sets up, and what it says before any password is asked.

#include "console/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fake_system.h"
#include "temp_directory.h"

using namespace vardeko;

using ::testing::HasSubstr;

namespace {

class Program : public InTempDirectory {
protected:
    struct Outcome {
        int status;
        std::string out;
        std::string errors;
    };

    Outcome run(FakeSystem& fake, const std::vector<std::string>& arguments) {
        std::ostringstream out;
        std::ostringstream errors;
        const int status = run_console(arguments, fake, fake.in, out, errors);
        return {status, out.str(), errors.str()};
    }
};

}  // namespace

// Whichever way the run ends, the console gets the user's code page back;
// while it runs, what it writes shows as UTF-8.
TEST_F(Program, TheConsoleShowsUtf8WhileItRunsAndTheUsersSettingAfterEveryWayOut) {
    write_file("short", "x");
    struct Case {
        std::vector<std::string> arguments;
        std::string keys;
        int status;
    };
    const Case cases[] = {
        {{"--help"}, "", 0},
        {{"--version"}, "", 0},
        {{"--no-such-option"}, "", 2},
        {{"--vault", at("missing"), "show", "bank"}, "", 3},
        {{"--vault", at("no-folder/vault")}, "", 3},
        {{"--vault", at("short")}, "", 3},
        // A new vault's password cancelled, then given up at the end of
        // the keys.
        {{"--vault", at("new")}, "ab\x03", 130},
        {{"--vault", at("new")}, "", 2},
        {{"--vault", at("new")}, "mp\rmp\r", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back() + " " + std::to_string(c.status));
        FakeSystem fake("exit");
        fake.type(c.keys);
        bool shown_while_typed = true;
        fake.on_read = [&fake, &shown_while_typed] { shown_while_typed = shown_while_typed && fake.output_utf8; };
        EXPECT_EQ(run(fake, c.arguments).status, c.status);
        EXPECT_EQ(fake.output_shown, 1);
        EXPECT_FALSE(fake.output_utf8);
        EXPECT_TRUE(shown_while_typed);
    }
}

// A vault to be made in a folder that is not there: said at once, before
// a master password is chosen for a file that could never be saved.
TEST_F(Program, ANewVaultInAMissingFolderIsRefusedAtTheStart) {
    const std::string folder = at("no-such-folder");
    // create refuses as it does for a vault already there.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"--vault", folder + "/vardeko_db"}, 3},
        {{"--vault", folder + "/vardeko_db", "create"}, 2},
    };
    for (const auto& [arguments, status] : cases) {
        FakeSystem fake("exit");
        fake.type("mp\rmp\r");
        const Outcome outcome = run(fake, arguments);
        EXPECT_EQ(outcome.status, status);
        EXPECT_THAT(outcome.out + outcome.errors,
                    HasSubstr(", and none can be written there: the folder " + folder + " cannot be used ("));
        EXPECT_THAT(outcome.out + outcome.errors, ::testing::Not(HasSubstr("master password")));
        EXPECT_EQ(fake.keys.size(), 6u);
    }
    // A bare name is in the working directory, which is there.
    FakeSystem fake("exit");
    fake.type("mp\rmp\r");
    const Outcome outcome = run(fake, {"--vault", "vardeko-unsaved-vault"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.out, HasSubstr("vardeko-unsaved-vault; a new one will be written there at the first save"));
}

// Started by a double-click, the console is the program's own and closes
// as it ends: an error waits for a key first, the keys typed before the
// question passed over. A run that went well, and one the user left with
// Ctrl+C, close at once; in a shell's window (or with a stream elsewhere)
// nothing waits.
TEST_F(Program, OnAConsoleOfItsOwnAnErrorWaitsForAKeyBeforeTheWindowCloses) {
    write_file("short", "x");
    const std::string WAIT = "Press any key to close this window.\n";
    struct Case {
        const char* what;
        bool own;
        std::vector<std::string> arguments;
        int status;
        // Where the question goes: the dialogue's output, or a command's
        // messages on standard error; none.
        bool in_out;
        bool in_errors;
    };
    const Case cases[] = {
        {"a vault that cannot be read", true, {"--vault", at("short")}, 3, true, false},
        {"a command's error", true, {"--vault", at("missing"), "show", "bank"}, 3, false, true},
        {"a wrong argument", true, {"--no-such-option"}, 2, false, true},
        {"in a shell's window", false, {"--vault", at("short")}, 3, false, false},
        {"a run that went well", true, {"--version"}, 0, false, false},
        {"Ctrl+C", true, {"--vault", at("new")}, 130, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem fake("exit");
        fake.own_console = c.own;
        fake.pasted = true;
        fake.type(c.status == 130 ? "\x03" : "typed ahead");
        // Reads that found no key: the one the question waits in.
        int waits = 0;
        fake.on_read = [&fake, &waits] { waits += fake.keys.empty() ? 1 : 0; };
        const Outcome outcome = run(fake, c.arguments);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out.ends_with(WAIT), c.in_out) << outcome.out;
        EXPECT_EQ(outcome.errors.ends_with(WAIT), c.in_errors) << outcome.errors;
        const bool waited = c.in_out || c.in_errors;
        EXPECT_EQ(waits, waited ? 1 : 0);
        if (c.status != 130) {
            EXPECT_EQ(fake.keys.size(), waited ? 0u : 11u);
        }
        EXPECT_FALSE(fake.keyboard_open);
    }
}
