// `get` against a real X server (Xvfb) and the real clipboard tools.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "x11_clipboard.h"

using namespace vardeko;
using namespace x11_clipboard;

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

// The 45-second clearing delay, in force as no --clear-after is passed, is still running when the
// clipboard is read after exit, so an early clearing or a copy that dies with vardeko would fail
// the second read.
TEST_F(X11Clipboard, PastesExactlyThePasswordAlsoAfterVardekoHasEnded) {
    for (const std::string tool : {"xclip", "xsel"}) {
        SCOPED_TRACE(tool);
        start({path_with({tool}), display_, "HOME=" + directory_.string()});
        // The whole transcript is compared, not a part of it, so an extra line or an echoed
        // password would show here.
        EXPECT_THAT(get("bank"), Optional(std::string("get bank\r\n(Get) Enter Key: bank\r\nPassword <bank> copied to "
                                                      "clipboard\r\nThe clipboard will be cleared in 45 seconds\r\n"
                                                      "Enter Command: ")));
        EXPECT_EQ(clipboard(), "s3cr3t pass!");
        send_keys(session_, "exit\r");
        EXPECT_EQ(wait_for_exit(session_), 0);
        // An X selection is served by the process that owns it, so this read works only if the
        // tool goes on running after vardeko has ended.
        EXPECT_EQ(clipboard(), "s3cr3t pass!");
        EXPECT_THAT(session_.screen, Not(HasSubstr("s3cr3t")));
        end_session(session_);
        // Nothing of the xclip round may stay in bin when the turn of xsel comes.
        std::filesystem::remove_all(directory_ / "bin");
    }
}

// gen puts a new password of the asked length and alphabet on the real
// clipboard and in the vault, and nowhere on the screen.
TEST_F(X11Clipboard, GenCopiesANewPasswordThatTheVaultHoldsToo) {
    start({path_with({"xclip"}), display_});
    send_keys(session_, "gen first 20\r");
    // Waiting for the copy message keeps the next read of the clipboard from coming too early. 130
    // bits over 20 characters is 6.5 bits each, an alphabet of about 90 characters.
    ASSERT_TRUE(
        expect(session_, "Password has been generated for: first\r\n20 characters, 130 bits\r\nPassword <first> "
                         "copied to clipboard\r\n"));
    const std::string first = clipboard();
    send_keys(session_, "gen second 16a\r");
    ASSERT_TRUE(expect(session_, "Password <second> copied to clipboard\r\n"));
    const std::string second = clipboard();
    // Without a length on the command line, the second line sent supplies it, here as a count of
    // words.
    send_keys(session_, "gen third\rwords 5\r");
    ASSERT_TRUE(expect(session_, "Password has been generated for: third\r\n5 words, 64 bits\r\nPassword <third> "
                                 "copied to clipboard\r\n"));
    const std::string third = clipboard();
    // Five words joined by dashes need at least four of them; more are accepted.
    EXPECT_GE(std::count(third.begin(), third.end(), '-'), 4) << third;
    EXPECT_TRUE(std::all_of(third.begin(), third.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; }))
        << third;
    send_keys(session_, "save\r");
    // The file is read further down, so the save must have been reported first.
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    EXPECT_EQ(first.size(), 20u);
    EXPECT_EQ(second.size(), 16u);
    EXPECT_EQ(first.find_first_of(" :,"), std::string::npos);
    // The cast matters: isalnum is undefined for a negative char.
    EXPECT_TRUE(
        std::all_of(second.begin(), second.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
    // Cut to 16 characters because passwords of 20 and 16 would differ by length alone.
    EXPECT_NE(first.substr(0, 16), second);
    // Read back from disk and unlocked anew, so the check does not rest on what the running
    // session holds in memory.
    VaultFile file = load_database(vault_);
    Database saved;
    ASSERT_EQ(unlock_database("mp", file.contents, saved), LoadResult::Loaded);
    EXPECT_EQ(saved.find("first"), std::optional<std::string_view>(first));
    EXPECT_EQ(saved.find("second"), std::optional<std::string_view>(second));
    EXPECT_EQ(saved.find("third"), std::optional<std::string_view>(third));
    EXPECT_THAT(session_.screen, Not(HasSubstr(first)));
    EXPECT_THAT(session_.screen, Not(HasSubstr(second)));
    EXPECT_THAT(session_.screen, Not(HasSubstr(third)));
}

TEST_F(X11Clipboard, EmptyPasswordEmptiesTheClipboardAndMissingKeysLeaveIt) {
    start({path_with({"xclip"}), display_});
    ASSERT_THAT(get("bank"), Optional(HasSubstr("copied to clipboard")));
    // Differs from the stored key only in case: lookup is case-sensitive, and a failed one must
    // not touch the earlier copy.
    EXPECT_THAT(get("Bank"), Optional(HasSubstr("Key <Bank> does not exist\r\n")));
    EXPECT_EQ(clipboard(), "s3cr3t pass!");
    // An empty password still counts as copied, and replaces what the clipboard held.
    EXPECT_THAT(get("empty"), Optional(HasSubstr("Password <empty> copied to clipboard\r\n")));
    EXPECT_EQ(clipboard(), "");
}

// With the desktop's clipboard alone: the terminal's would take the first
// two otherwise.
TEST_F(X11Clipboard, SaysWhatIsMissingWhenNothingCanBeCopied) {
    struct Case {
        std::vector<std::string> environment;
        std::string line;
    };
    // In turn: a tool but no display, a display but no tool on PATH, and a display on which the
    // tool itself fails. Each path_with call runs while this array is built, before the first
    // session starts.
    const Case cases[] = {
        {{path_with({"xclip"})},
         "Password <bank> was not copied: no graphical session to hold a clipboard (neither DISPLAY nor "
         "WAYLAND_DISPLAY is set)\r\n"},
        {{"PATH=/nonexistent", display_},
         "Password <bank> was not copied: no clipboard tool found; install wl-clipboard (Wayland) or xclip or xsel "
         "(X11)\r\n"},
        {{path_with({}), "DISPLAY=:999"}, "Password <bank> was not copied: the clipboard tool xclip failed\r\n"},
    };
    for (const Case& c : cases) {
        start(c.environment, {"--clipboard", "system"});
        EXPECT_THAT(get("bank"), Optional(HasSubstr(c.line)));
        end_session(session_);
    }
}
