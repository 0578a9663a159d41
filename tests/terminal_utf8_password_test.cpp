// A password of letters outside ASCII through the built program: refused
// on a legacy vault, taken on a sealed one, and given back after a reopen.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "terminal_session.h"

using namespace vardeko;
using namespace terminal;

namespace {

// "pässwörd-Ümlaut": 15 characters in 18 bytes.
const std::string UMLAUTS = "p\xc3\xa4ssw\xc3\xb6rd-\xc3\x9cmlaut";
const std::string MASTER = "m\xc3\xa4ster-pw";

}  // namespace

TEST_F(Terminal, ASealedVaultKeepsAUtf8PasswordAcrossAReopen) {
    ASSERT_TRUE(save_database(vault_, "mp-long-enough", {{"bank", "1"}}).ok());
    start();
    unlock("mp-long-enough");
    command("set web");
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, UMLAUTS + "\r");
    ASSERT_TRUE(expect(session_, "A password can only hold printable ASCII characters (no letters of other "
                                 "alphabets), enter another\r\n" + PROMPT));
    send_keys(session_, "\x03");
    ASSERT_TRUE(expect(session_, "Cancelled; nothing was changed\r\n"));

    command("seal");
    command("set web");
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, UMLAUTS + "\r");
    // However the bytes came in, the last redraw shows a star a character.
    ASSERT_TRUE(expect(session_, ERASE + PROMPT + std::string(15, '*') + "\r\n"));
    ASSERT_TRUE(expect(session_, "For verification, please re-enter the password\r\n" + PROMPT));
    send_keys(session_, UMLAUTS + "\r");
    ASSERT_TRUE(expect(session_, "Password has been set for: web\r\n"));
    command("reset");
    ASSERT_TRUE(expect(session_, "Are you sure you want to reset?: "));
    send_keys(session_, "y\r");
    type_new_password(MASTER);
    ASSERT_TRUE(expect(session_, "Master password has been reset!\r\n"));
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);

    end_session(session_);
    ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory_.string(), ENVIRONMENT, {"show", "web"}));
    unlock(MASTER);
    ASSERT_TRUE(expect(session_, "Show the password of <web> on the screen?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, "y\r\n" + UMLAUTS + "\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 0);
}
