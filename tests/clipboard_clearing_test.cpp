// The clipboard cleared after a copy against a real X server: by a
// process of its own that outlives vardeko, only while it holds what
// vardeko put there, and leaving nothing behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "x11_clipboard.h"

using namespace vardeko;
using namespace x11_clipboard;

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

TEST_F(X11Clipboard, ThePasswordLeavesTheClipboardByItselfAlsoAfterVardekoHasEnded) {
    for (const std::string tool : {"xclip", "xsel"}) {
        SCOPED_TRACE(tool);
        start({path_with({tool}), display_, "HOME=" + directory_.string()}, {"--clear-after", "1"});
        EXPECT_THAT(get("bank"), Optional(HasSubstr("Password <bank> copied to clipboard\r\n"
                                                    "The clipboard will be cleared in 1 second\r\n")));
        EXPECT_EQ(clipboard(), "s3cr3t pass!");
        send_keys(session_, "exit\r");
        EXPECT_EQ(wait_for_exit(session_), 0);
        EXPECT_TRUE(eventually("the clipboard to be emptied", [this] { return clipboard().empty(); }));
        EXPECT_TRUE(eventually("no clearer to be left", [this] { return clearers().empty(); }));
        EXPECT_EQ(clipboard(), "");
        end_session(session_);
        std::filesystem::remove_all(directory_ / "bin");
    }
}

TEST_F(X11Clipboard, WhatWasCopiedSinceStays) {
    start({path_with({"xclip"}), display_}, {"--clear-after", "2"});
    ASSERT_THAT(get("bank"), Optional(HasSubstr("copied to clipboard")));
    // Held from early in its delay, which need only outlast finding it,
    // until the other copy is on the clipboard: it looks only then, however
    // long that copy takes.
    const std::vector<pid_t> clearer = clearers();
    ASSERT_EQ(clearer.size(), 1u);
    Stopped held(clearer[0]);
    ASSERT_TRUE(clipboard_comes_to_hold("s3cr3t pass!"));
    // As long as the password: a clearer that compared lengths alone would
    // clear it.
    const std::string other = "copied by me";
    ASSERT_EQ(other.size(), VAULT.find("bank")->size());
    copy_elsewhere(other);
    ASSERT_TRUE(clipboard_comes_to_hold(other));
    held.release();
    EXPECT_TRUE(eventually("no clearer to be left", [this] { return clearers().empty(); }));
    EXPECT_EQ(clipboard(), other);
}

TEST_F(X11Clipboard, ASecondGetReplacesTheFirstsClearing) {
    start({path_with({"xclip"}), display_}, {"--clear-after", "2"});
    ASSERT_THAT(get("bank"), Optional(HasSubstr("copied to clipboard")));
    ASSERT_TRUE(eventually("one clearer", [this] { return clearers().size() == 1; }));
    const std::vector<pid_t> first = clearers();
    // The same password again: only a clearing that is called off cannot
    // remove it early.
    ASSERT_THAT(get("bank"), Optional(HasSubstr("copied to clipboard")));
    EXPECT_TRUE(eventually("the first clearer to end", [&first] { return kill(first[0], 0) != 0; }));
    ASSERT_TRUE(eventually("one clearer", [this] { return clearers().size() == 1; }));
    EXPECT_EQ(clipboard(), "s3cr3t pass!");
    ASSERT_THAT(get("mail"), Optional(HasSubstr("copied to clipboard")));
    EXPECT_TRUE(eventually("one clearer", [this] { return clearers().size() == 1; }));
    EXPECT_EQ(clipboard(), "m4il pass");
    EXPECT_TRUE(eventually("the clipboard to be emptied", [this] { return clipboard().empty(); }));
}

// An upgrade or rebuild replaces the program file while vardeko runs: the
// clearing still starts, from the file vardeko was started from.
TEST_F(X11Clipboard, TheClipboardIsClearedAlsoAfterTheProgramFileWasReplaced) {
    const std::string copy = at("vardeko-copy");
    std::filesystem::copy_file(VARDEKO_BINARY, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    start({path_with({"xclip"}), display_}, {"--clear-after", "1"}, copy);
    write_file("replacement", "#!/bin/sh\nexit 1\n");
    std::filesystem::rename(at("replacement"), copy);
    EXPECT_THAT(get("bank"), Optional(HasSubstr("The clipboard will be cleared in 1 second\r\n")));
    EXPECT_TRUE(eventually("the clipboard to be emptied", [this] { return clipboard().empty(); }));
}

// Dispositions a launcher left behind: SIGCHLD ignored (children vanish
// unwaited), SIGTERM ignored (inherited by the clearer, which the next get
// must still be able to call off).
TEST_F(X11Clipboard, SignalsIgnoredByTheStarterChangeNothing) {
    start({path_with({"xclip"}), display_}, {"-c", "trap '' CHLD TERM; exec \"$0\" --clear-after 3600", VARDEKO_BINARY},
          "/bin/sh");
    EXPECT_THAT(get("bank"), Optional(HasSubstr("Password <bank> copied to clipboard\r\n"
                                                "The clipboard will be cleared in 3600 seconds\r\n")));
    EXPECT_EQ(clipboard(), "s3cr3t pass!");
    ASSERT_TRUE(eventually("one clearer", [this] { return clearers().size() == 1; }));
    const pid_t first = clearers()[0];
    // A stopped clearer cannot hold the next get up either.
    kill(first, SIGSTOP);
    EXPECT_THAT(get("mail"), Optional(HasSubstr("Password <mail> copied to clipboard\r\n")));
    EXPECT_TRUE(eventually("the first clearer to end", [first] { return kill(first, 0) != 0; }));
    EXPECT_EQ(clipboard(), "m4il pass");
}

// A clearer that has done its work is reaped while vardeko runs on.
TEST_F(X11Clipboard, AFinishedClearerLeavesNoProcessBehind) {
    start({path_with({"xclip"}), display_}, {"--clear-after", "1"});
    ASSERT_THAT(get("bank"), Optional(HasSubstr("copied to clipboard")));
    ASSERT_TRUE(eventually("one clearer", [this] { return clearers().size() == 1; }));
    const pid_t clearer = clearers()[0];
    EXPECT_TRUE(eventually("the clipboard to be emptied", [this] { return clipboard().empty(); }));
    EXPECT_TRUE(eventually("the clearer to be reaped",
                           [clearer] { return !std::filesystem::exists("/proc/" + std::to_string(clearer)); }));
    EXPECT_EQ(kill(session_.pid, 0), 0);
}

// A script hands over the master password on a descriptor of a file it has
// removed: the tool that goes on serving the copy and the clearing process,
// both outliving vardeko, must not be able to read it from there.
TEST_F(X11Clipboard, NoChildHoldsTheDescriptorThePasswordCameOn) {
    write_file("pw", "mp\n");
    session_ = PtySession{};
    ASSERT_TRUE(start_session(session_, "/bin/sh", directory_.string(), {path_with({"xclip"}), display_},
                              {"-c", "exec 3<pw; /bin/rm pw; exec \"$0\" --password-fd 3 --clear-after 3600 get bank",
                               VARDEKO_BINARY}));
    EXPECT_EQ(wait_for_exit(session_), 0) << session_.screen;
    ASSERT_TRUE(clipboard_comes_to_hold("s3cr3t pass!"));
    ASSERT_TRUE(eventually("one clearer", [this] { return clearers().size() == 1; }));
    const std::vector<pid_t> tools =
        processes([](const std::string& arguments) { return arguments.starts_with(std::string("xclip") + '\0'); });
    ASSERT_EQ(tools.size(), 1u);
    // The tool's own connection to the X server comes after the three.
    for (const auto& [descriptor, target] : descriptors_of(tools[0])) {
        EXPECT_THAT(target, Not(HasSubstr(at("pw")))) << "xclip's descriptor " << descriptor;
        EXPECT_TRUE(descriptor <= 2 || target.starts_with("socket:")) << descriptor << " " << target;
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "the clearing process is not dumpable: only root may list its descriptors";
    }
    // Listed once it waits out its delay: while it starts, the loader opens
    // the program's libraries one at a time.
    const pid_t clearer = clearers()[0];
    ASSERT_TRUE(eventually("the clearer to wait out its delay", [clearer] { return sleeping(clearer); }));
    std::vector<int> held;
    for (const auto& [descriptor, target] : descriptors_of(clearer)) {
        held.push_back(descriptor);
    }
    EXPECT_EQ(held, (std::vector<int>{0, 1, 2}));
}
