// Names from outside the program on the screen of the built vardeko: a
// vault in a directory whose name sets the terminal's title and colours,
// keys that hold the same, as each command shows them. None of their bytes
// may reach the terminal as a sequence it acts on.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "terminal_session.h"
#include "vault/sealed_format.h"

using namespace terminal;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string MASTER = "Master12";
// Sets the window's title, then turns the text red.
const std::string DIRECTORY = "x\x1b]0;pwned\x07\x1b[31mred";
const std::string DIRECTORY_SHOWN = "x\\x1b]0;pwned\\x07\\x1b[31mred";
const std::string KEY_START = "k\x1b]0;t\x07\x1b[32m";
const std::string KEY_START_SHOWN = "k\\x1b]0;t\\x07\\x1b[32m";

class OutsideText : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        const std::filesystem::path folder = directory_ / DIRECTORY;
        std::filesystem::create_directory(folder);
        vault_path_ = (folder / "vardeko_db").string();
        const std::filesystem::path runtime = directory_ / "run";
        std::filesystem::create_directory(runtime);
        chmod(runtime.c_str(), 0700);
        environment_ = ENVIRONMENT;
        environment_.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        environment_.push_back("VARDEKO_VAULT=" + vault_path_);
        environment_.push_back("K=" + KEY_START + "1");
        const SealKey key = new_seal_key(MASTER, SealParameters{8 * 1024, 1, 1});
        const SealedStamp stamp{new_vault_id(), 1};
        ASSERT_TRUE(save_database(vault_path_, MASTER, {{KEY_START + "1", "one"}, {KEY_START + "2", "two"}}, {},
                                  real_system(), &key, &stamp)
                        .ok());
        std::ofstream(directory_ / "pw") << MASTER << '\n';
    }

    void TearDown() override {
        run_script(directory_, "\"$VARDEKO\" lock", environment_);
        Terminal::TearDown();
    }

    // Nothing of the names acts on the terminal.
    void expect_no_sequences_from_names() {
        for (const std::string raw : {"\x1b]0;", "\x07", "\x1b[31m", "\x1b[32m"}) {
            EXPECT_THAT(session_.screen, Not(HasSubstr(raw))) << session_.screen;
        }
    }

    std::string vault_path_;
    std::vector<std::string> environment_;
};

}  // namespace

// One-shot commands at a terminal, the session's among them: each names the
// vault, a file beside it or a key.
TEST_F(OutsideText, EveryCommandShowsPathsAndKeysAsVisibleText) {
    const std::string commands[] = {
        "--password-fd 3 unlock 3<pw",
        "status",
        "print",
        "find k",
        "history \"$K\"",
        "show \"$K\" --fields",
        "--yes export \"${VARDEKO_VAULT%/*}/out.csv\"",
        "import \"${VARDEKO_VAULT%/*}/missing.csv\"",
        "attach \"$K\" \"${VARDEKO_VAULT%/*}/missing.bin\"",
        "detach \"$K\" x",
        "--password-fd 3 merge \"${VARDEKO_VAULT%/*}/missing\" 3<pw",
        "lock",
        "--vault \"$VARDEKO_VAULT\" status",
    };
    std::string line;
    for (const std::string& command : commands) {
        line += "\"$0\" " + command + "; ";
    }
    ASSERT_TRUE(start_session(session_, "/bin/sh", directory_.string(), environment_, {"-c", line + "echo end", VARDEKO_BINARY}, 400));
    ASSERT_TRUE(expect(session_, "\r\nend"));
    expect_no_sequences_from_names();
    const std::string shown_path = directory_.string() + "/" + DIRECTORY_SHOWN + "/vardeko_db";
    for (const std::string& said : {
             shown_path + ": unlocked, locks in ",
             KEY_START_SHOWN + "1\r\n" + KEY_START_SHOWN + "2\r\n",
             "Key <" + KEY_START_SHOWN + "1> holds no earlier versions",
             "Exported 2 entries to " + directory_.string() + "/" + DIRECTORY_SHOWN + "/out.csv",
             "Cannot import " + directory_.string() + "/" + DIRECTORY_SHOWN + "/missing.csv",
             "Cannot attach " + directory_.string() + "/" + DIRECTORY_SHOWN + "/missing.bin: there is no such file",
             "Key <" + KEY_START_SHOWN + "1> has no attachment x",
             "Locked " + shown_path,
             shown_path + " is not unlocked",
         }) {
        EXPECT_THAT(session_.screen, HasSubstr(said));
    }
}
