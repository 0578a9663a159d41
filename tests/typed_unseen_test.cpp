// Keys typed while nothing showed them, through the whole dialogue: never
// echoed, completed or recalled.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dialogue.h"

using namespace dialogue;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class TypedUnseen : public Dialogue {
protected:
    // The dialogue with every word typed at the terminal.
    std::string run_typed(FakeSystem& fake) {
        Console console = fake.console();
        console.words_typed = true;
        OpenVault vault;
        vault.path = vault_;
        run_console(console, vault);
        return fake.out.str();
    }
};

}  // namespace

// An auto-type that fires twice: the second master password arrives while
// the entry that took the first has shown none of it, and the command
// prompt takes it as a command line. Up afterwards must not show it.
TEST_F(TypedUnseen, UpDoesNotRecallALineTypedUnseen) {
    // A passphrase that begins with a command's name.
    const std::string master = "print all keys";
    given_vault(master, {{"bank", "b4nk"}});
    FakeSystem fake;
    fake.pasted = true;
    fake.type(master + "\r" + master + "\r");
    // Up once the prompt after that command shows, as a user would press it.
    fake.on_read = [&] {
        if (fake.out.str().ends_with("Enter Command: ")) {
            fake.on_read = nullptr;
            fake.keys.push_back(KEY_UP);
            fake.type("\r");
        }
    };
    const std::string screen = run_typed(fake);
    EXPECT_THAT(screen, HasSubstr("The rest of the line was not taken\nEnter Command: \a"));
    EXPECT_THAT(screen, Not(HasSubstr("Enter Command: print")));
    EXPECT_THAT(screen, Not(HasSubstr("all keys")));
}
