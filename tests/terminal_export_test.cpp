// export of the built vardeko into whatever the name leads to: a named pipe
// that a program reads, a device, a link, or something it refuses.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "terminal_session.h"

using namespace terminal;

using ::testing::HasSubstr;

namespace {

const std::string MASTER = "Master12";
const std::string ON_STDIN = "printf 'Master12\\n' | \"$VARDEKO\" --password-fd 0 ";
// The vault below as export writes it, written out here.
const std::string CSV =
    "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\r\n"
    "\"Root\",\"bank\",\"\",\"s3cret\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n";

class ExportInto : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        ASSERT_TRUE(save_database(vault_, MASTER, {{"bank", "s3cret"}}).ok());
    }

    Scripted script(const std::string& line) { return run_script(directory_, line); }

    bool is_link_to(const std::string& name, const std::string& target) const {
        std::error_code error;
        return std::filesystem::is_symlink(std::filesystem::symlink_status(directory_ / name)) &&
               std::filesystem::read_symlink(directory_ / name, error).string() == target;
    }

    bool is_fifo(const std::string& name) const {
        return std::filesystem::is_fifo(std::filesystem::symlink_status(directory_ / name));
    }
};

}  // namespace

// A backup script's reader gets the export through the pipe it named; the
// pipe stays a pipe. Once the export replaced it by a file: the reader got
// nothing and the passwords sat in a file no one asked for.
TEST_F(ExportInto, ANamedPipeWithAReaderGetsItAndStaysAPipe) {
    ASSERT_EQ(mkfifo(at("backup.csv").c_str(), 0600), 0);
    // The reader is open before the export starts, as a running `cat` is.
    const int reader = open(at("backup.csv").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const Scripted exported = script(ON_STDIN + "--yes export backup.csv");
    std::string got;
    char buffer[4096];
    for (ssize_t count; (count = read(reader, buffer, sizeof buffer)) > 0;) {
        got.append(buffer, static_cast<std::size_t>(count));
    }
    close(reader);
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_THAT(exported.err, HasSubstr("backup.csv is a pipe (FIFO), not a file. Write into it?: yes\n"
                                        "Exported 1 entry to backup.csv\n"));
    EXPECT_EQ(got, CSV);
    EXPECT_TRUE(is_fifo("backup.csv"));
}

// Written into, a device gets what the user named it for; a link to one
// stays a link, and standard output's own links lead into the script's
// pipe.
TEST_F(ExportInto, ADeviceOrALinkToOneIsWrittenInto) {
    // A build that replaced the device would replace /dev/null itself as
    // root: root gets a null device of its own, in the test's directory.
    std::string null_device = "/dev/null";
    if (geteuid() == 0) {
        null_device = at("null");
        ASSERT_EQ(mknod(null_device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    std::filesystem::create_symlink(null_device, directory_ / "discard.csv");
    const Scripted discarded = script(ON_STDIN + "--yes export discard.csv");
    EXPECT_EQ(discarded.status, 0) << discarded.err;
    EXPECT_THAT(discarded.err, HasSubstr("discard.csv is a device, not a file. Write into it?: yes\n"));
    EXPECT_TRUE(is_link_to("discard.csv", null_device));
    EXPECT_TRUE(std::filesystem::is_character_file(null_device));

    // /dev/fd/1 is /dev/stdout's link into /proc, named so that a build
    // that replaced it would fail (no file can be made there) rather than
    // replace the system's own /dev/stdout.
    std::filesystem::create_symlink("/dev/fd/1", directory_ / "out.csv");
    for (const std::string name : {"/dev/fd/1", "out.csv"}) {
        SCOPED_TRACE(name);
        const Scripted piped = script(ON_STDIN + "--yes export " + name + " | cat");
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, CSV);
        EXPECT_THAT(piped.err, HasSubstr(name + " is a pipe (FIFO), not a file. Write into it?: yes\n"));
    }
    EXPECT_TRUE(is_link_to("out.csv", "/dev/fd/1"));
}

// A link to a file is followed as the vault's own links are: the file
// behind it is replaced (or made), the link stays, and the question names
// the file.
TEST_F(ExportInto, ALinkIsWrittenThroughToItsTarget) {
    std::filesystem::create_directory(directory_ / "synced");
    write_file("synced/old.csv", "old");
    std::filesystem::create_symlink("synced/old.csv", directory_ / "old.csv");
    const Scripted replaced = script(ON_STDIN + "--yes export old.csv");
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_THAT(replaced.err, HasSubstr("old.csv is a link to synced/old.csv, which exists. Replace "
                                        "synced/old.csv?: yes\nExported 1 entry to old.csv\n"));
    EXPECT_TRUE(is_link_to("old.csv", "synced/old.csv"));
    EXPECT_EQ(contents(directory_ / "synced" / "old.csv"), CSV);

    std::filesystem::create_symlink("synced/new.csv", directory_ / "new.csv");
    const Scripted created = script(ON_STDIN + "--yes export new.csv");
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_THAT(created.err, HasSubstr("new.csv is a link to synced/new.csv, which does not exist. Create "
                                       "synced/new.csv?: yes\n"));
    EXPECT_TRUE(is_link_to("new.csv", "synced/new.csv"));
    EXPECT_EQ(contents(directory_ / "synced" / "new.csv"), CSV);
    EXPECT_EQ(std::filesystem::status(directory_ / "synced" / "new.csv").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// What cannot take an export is refused with the reason, before any
// question, and left as it was; a pipe that no one reads is refused at
// once rather than waited on for ever.
TEST_F(ExportInto, WhatCannotTakeItIsRefusedWithTheReason) {
    std::filesystem::create_directory(directory_ / "folder.csv");
    ASSERT_EQ(mkfifo(at("unread.csv").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::string said;
    };
    const Case cases[] = {
        {"folder.csv", "folder.csv is a directory, not a file; nothing was exported\n"},
        {"unread.csv", "Could not export to unread.csv: no program reads from it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scripted refused = script(ON_STDIN + "--yes export " + c.name);
        EXPECT_EQ(refused.status, 2);
        EXPECT_THAT(refused.err, HasSubstr(c.said));
    }
    EXPECT_TRUE(std::filesystem::is_directory(directory_ / "folder.csv"));
    EXPECT_TRUE(std::filesystem::is_empty(directory_ / "folder.csv"));
    EXPECT_TRUE(is_fifo("unread.csv"));
}

// In a directory that others may write, another user's link is not
// followed for an export either: it could lead to any file of the user's.
TEST_F(ExportInto, AnotherUsersLinkInASharedDirectoryIsNotFollowed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "another user's link takes root";
    }
    ASSERT_EQ(chmod(directory_.c_str(), 01777), 0);
    write_file("mine.csv", "mine");
    std::filesystem::create_symlink("mine.csv", directory_ / "planted.csv");
    ASSERT_EQ(lchown(at("planted.csv").c_str(), 65533, 65533), 0);
    const Scripted refused = script(ON_STDIN + "--yes export planted.csv");
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("planted.csv is a link of another user, "));
    EXPECT_THAT(refused.err, HasSubstr("uid 65533"));
    EXPECT_THAT(refused.err, HasSubstr(", in a directory that others may write; vardeko follows only its "
                                       "own user's and the directory owner's links there; nothing was exported\n"));
    EXPECT_EQ(contents(directory_ / "mine.csv"), "mine");
    EXPECT_TRUE(is_link_to("planted.csv", "mine.csv"));
}

// A terminal named as the file (another window's /dev/pts/N, /dev/tty) is
// a screen: the export is refused as it is to standard output on a screen,
// --yes or not, and nothing reaches the terminal.
TEST_F(ExportInto, ATerminalIsRefusedWhateverNameLeadsToIt) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string screen = ptsname(master);
    std::filesystem::create_symlink(screen, directory_ / "out.csv");
    for (const std::string& name : {screen, std::string("out.csv")}) {
        SCOPED_TRACE(name);
        const Scripted exported = script(ON_STDIN + "--yes export " + name);
        EXPECT_EQ(exported.status, 2) << exported.err;
        EXPECT_THAT(exported.err, HasSubstr(name + " is a terminal, where every password would show on the screen; "
                                                   "nothing was exported\n"));
    }
    // The slave was never written: the master has nothing to read.
    const int flags = fcntl(master, F_GETFL);
    ASSERT_EQ(fcntl(master, F_SETFL, flags | O_NONBLOCK), 0);
    char byte = 0;
    EXPECT_EQ(read(master, &byte, 1), -1);
    close(master);
    EXPECT_TRUE(is_link_to("out.csv", screen));
}
