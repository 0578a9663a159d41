// --lock-after on a scripted terminal: the dialogue locks when no key came
// for that long on the system's clock, and the master password takes it
// back to where it was.

#include "console/idle_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dialogue.h"

using namespace vardeko;
using namespace dialogue;
using namespace std::chrono_literals;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string LOCKED = "Locked. Enter password: ";
const std::string CLEARED = "\x1b[H\x1b[2J\x1b[3J";

class IdleLock : public Dialogue {
protected:
    // Runs the dialogue on the keys typed into `fake`, locking after five
    // minutes; its exit status.
    int run_locking(FakeSystem& fake) {
        fake.time = FileTime{};
        Console console = fake.console();
        console.words_typed = true;
        console.lock_after = 5min;
        OpenVault vault;
        vault.path = vault_;
        return run_console(console, vault);
    }

    static void idle(FakeSystem& fake) { fake.keys.push_back(FakeSystem::IDLE); }
};

TEST_F(IdleLock, LocksWhereverItWaitsAndGoesBackThereWithTheChangesKept) {
    given_vault("mp", {{"bank", "s3cret"}});
    FakeSystem fake;
    fake.clipboard_found = {Result::success(), ClipboardKind::System};
    fake.type("mp\rget bank\rset web\r");
    // At set's password prompt.
    idle(fake);
    fake.type("mp\rw3b-pass\rw3b-pass\r");
    // At the command prompt, and a wrong password first.
    idle(fake);
    fake.type("wrong\rmp\rprint\rexit\r");
    EXPECT_EQ(run_locking(fake), 0);
    const std::string screen = fake.out.str();
    // Each lock came after exactly five minutes without a key.
    EXPECT_EQ(*fake.time - FileTime{}, 10min);
    EXPECT_THAT(screen, HasSubstr(CLEARED + LOCKED));
    // The prompt that waited is drawn again, and takes what comes next.
    EXPECT_THAT(screen, HasSubstr(LOCKED + "\x1b[2K\r" + LOCKED + "*\x1b[2K\r" + LOCKED + "**\n\x1b[2K\rEnter password: "));
    EXPECT_THAT(screen, HasSubstr("Invalid password...\n"));
    EXPECT_EQ(fake.sleeps, std::vector<int>{1});
    EXPECT_THAT(screen, HasSubstr("Password has been set for: web\n"));
    EXPECT_THAT(screen, HasSubstr("bank\nweb\n"));
    // get's clearing later, and the lock's at once.
    EXPECT_EQ(fake.to_clear, (std::vector<std::string>{"s3cret", "s3cret"}));
    EXPECT_THAT(screen, Not(HasSubstr("s3cret")));
    EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "s3cret"}}));
}

// A console that does not apply escape sequences (Windows without
// virtual-terminal processing) would print them as text under the password
// shown: it is cleared by its own calls instead.
TEST_F(IdleLock, ClearsTheScreenByEscapesOrWhereThereAreNoneByTheConsole) {
    for (const bool escapes : {true, false}) {
        SCOPED_TRACE(escapes);
        given_vault("mp", {{"bank", "s3cret"}});
        FakeSystem fake;
        fake.shape.escape_sequences = escapes;
        fake.type("mp\r");
        idle(fake);
        fake.type("mp\rexit\r");
        EXPECT_EQ(run_locking(fake), 0);
        const std::string screen = fake.out.str();
        EXPECT_EQ(screen.find("[2J") != std::string::npos, escapes) << screen;
        EXPECT_EQ(fake.screens_cleared, escapes ? 0 : 1);
        EXPECT_THAT(screen, HasSubstr(LOCKED));
    }
}

TEST_F(IdleLock, CtrlCOrCtrlDThereEndsAfterTheWarningOfUnsavedChanges) {
    const std::string WARNING = "There are unsaved changes: save keeps them, exit leaves without them\n";
    struct Case {
        std::string before;
        std::string at_lock;
        int status;
        bool warned;
    };
    const Case cases[] = {
        {"", "\x03", EXIT_CANCELLED, false},
        {"", "\x04", EXIT_OK, false},
        {"delete bank\ry\r", "\x03\x03", EXIT_CANCELLED, true},
        {"delete bank\ry\r", "\x04\x04", EXIT_OK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before + c.at_lock);
        given_vault("mp", {{"bank", "s3cret"}});
        FakeSystem fake;
        fake.type("mp\r" + c.before);
        idle(fake);
        fake.type(c.at_lock + "print\r");
        EXPECT_EQ(run_locking(fake), c.status);
        const std::string screen = fake.out.str();
        EXPECT_EQ(screen.find(WARNING) != std::string::npos, c.warned) << screen;
        // Nothing after the lock ran, nothing was saved.
        EXPECT_EQ(fake.keys, std::deque<int>({'p', 'r', 'i', 'n', 't', '\r'}));
        EXPECT_EQ(vault_contents("mp"), (Database{{"bank", "s3cret"}}));
    }
}

TEST_F(IdleLock, NeverWithoutTheOption) {
    given_vault("mp", {{"bank", "s3cret"}});
    FakeSystem fake;
    fake.type("mp\rexit\r");
    fake.time = FileTime{};
    Console console = fake.console();
    console.words_typed = true;
    OpenVault vault;
    vault.path = vault_;
    EXPECT_EQ(run_console(console, vault), 0);
    EXPECT_THAT(fake.out.str(), Not(HasSubstr(LOCKED)));
}

// A sealed vault an older build made from "pässword1" without the "ä"
// opens with the password as typed; so does the lock.
TEST_F(IdleLock, TakesThePasswordInEveryFormTheStartUpTakes) {
    given_sealed_vault("pssword1", {{"bank", "s3cret"}});
    struct Case {
        const char* what;
        std::string at_lock;
    };
    const Case cases[] = {
        {"as typed", "p\xc3\xa4ssword1"},
        {"as the file holds it", "pssword1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem fake;
        fake.type("p\xc3\xa4ssword1\r");
        idle(fake);
        fake.type(c.at_lock + "\rprint\rexit\r");
        EXPECT_EQ(run_locking(fake), 0);
        EXPECT_THAT(fake.out.str(), Not(HasSubstr("Invalid password...")));
        EXPECT_THAT(fake.out.str(), HasSubstr(LOCKED));
        EXPECT_THAT(fake.out.str(), HasSubstr("bank\n"));
    }
}

}  // namespace
