// File names typed at the import and export prompts: quotes, escapes, ~/
// and Tab.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/commands/commands.h"
#include "console/console.h"
#include "console/file_names.h"
#include "console/open_vault.h"
#include "fake_system.h"
#include "temp_directory.h"

using namespace vardeko;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The whole line is the name; quotes and backslashes work as in a shell,
// but an apostrophe inside a word is itself.
TEST(FileNames, TheWholeLineIsTheName) {
    struct Case {
        std::string line;
        std::string name;
    };
    const Case cases[] = {
        {"plain.csv", "plain.csv"},
        {"vardeko_db (conflicted copy)", "vardeko_db (conflicted copy)"},
        {"  two  blanks\tand a tab.csv \t ", "two  blanks\tand a tab.csv"},
        {"vardeko_db (Ann's conflicted copy)", "vardeko_db (Ann's conflicted copy)"},
        {"Ann's and Bob's.csv", "Ann's and Bob's.csv"},
        {"'my file.csv'", "my file.csv"},
        {"\"my file.csv\"", "my file.csv"},
        {"\"vardeko_db (Ann's copy)\"", "vardeko_db (Ann's copy)"},
        {"my\\ file.csv", "my file.csv"},
        {"' ends in a blank '", " ends in a blank "},
        {"\\ begins with one", " begins with one"},
        {"~/dir/'a b'.csv", "~/dir/a b.csv"},
        {"'unterminated quote", "unterminated quote"},
        // A Windows path keeps its backslashes.
        {"C:\\Users\\First Last\\out.csv", "C:\\Users\\First Last\\out.csv"},
        {"\"C:\\Users\\First Last\\out.csv\"", "C:\\Users\\First Last\\out.csv"},
        {"''", ""},
        {" \t ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_name_of_line(c.line), c.name) << c.line;
    }
}

// Only a leading ~ that stands alone or before a slash is replaced. With no home directory known,
// the name comes back unchanged instead of turning into /a.csv.
TEST(FileNames, TildeIsTheHomeDirectory) {
    FakeSystem fake;
    fake.home = "/home/ann";
    EXPECT_EQ(expand_home(fake, "~/a.csv"), "/home/ann/a.csv");
    EXPECT_EQ(expand_home(fake, "~"), "/home/ann");
    EXPECT_EQ(expand_home(fake, "~ann/a.csv"), "~ann/a.csv");
    EXPECT_EQ(expand_home(fake, "a~/b"), "a~/b");
    fake.home = "";
    EXPECT_EQ(expand_home(fake, "~/a.csv"), "~/a.csv");
}

namespace {

class FileNameTyped : public InTempDirectory {
protected:
    FakeSystem fake;
    // Built from fake, so fake has to be declared before it.
    Console console = fake.console();
    OpenVault vault;

    void SetUp() override {
        InTempDirectory::SetUp();
        fake.home = directory_.string();
        console.words_typed = true;
        vault.table = TrackedTable(Database{{"bank", "b4nk"}});
        write_file("report one.csv", "");
        write_file("report two.csv", "");
        write_file(".hidden.csv", "");
#ifndef _WIN32
        // A name that would clear the screen as it is drawn: never offered.
        write_file("report\x1b[2J.csv", "");
#endif
        std::filesystem::create_directory(directory_ / "saved");
        write_file("saved/old.csv", "");
    }
};

}  // namespace

// Tab lists the directory through the system: a directory's name ends in
// '/' and ends no word, blanks are escaped, hidden files only when asked.
TEST_F(FileNameTyped, TabCompletesNamesInTheDirectory) {
    struct Case {
        std::string word;
        std::string common;
        std::vector<std::string> candidates;
        bool ends_word;
    };
    const Case cases[] = {
        {"~/rep", "~/report\\ ", {"report\\ one.csv", "report\\ two.csv"}, true},
        {"~/report\\ o", "~/report\\ one.csv", {"report\\ one.csv"}, true},
        {"~/sa", "~/saved/", {"saved/"}, false},
        {"~/saved/", "~/saved/old.csv", {"old.csv"}, true},
        {"~/.h", "~/.hidden.csv", {".hidden.csv"}, true},
        {"~/", "~/", {"report\\ one.csv", "report\\ two.csv", "saved/"}, true},
        {"~/nothing", "~/", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const Completion completion = complete_file_name(fake, c.word);
        EXPECT_EQ(completion.common, c.common);
        EXPECT_THAT(completion.candidates, ElementsAreArray(c.candidates));
        EXPECT_EQ(completion.count, c.candidates.size());
        EXPECT_EQ(completion.ends_word, c.ends_word);
    }
}

// At export's prompt: a name with a blank under ~/, then Tab.
TEST_F(FileNameTyped, ExportTakesAQuotedNameUnderHome) {
    // One y is enough here: the file is new, so no question about replacing it follows.
    fake.type("~/'new file.csv'\ry\r");
    EXPECT_EQ(run_export(console, vault), Step::Continue);
    EXPECT_TRUE(std::filesystem::exists(directory_ / "new file.csv"));
    fake.out.str("");
    // The first Tab gives ~/saved/ with no blank after it, so "old" continues the same name and
    // the second Tab finishes it. Only one yes is queued, so the keys run out at the question
    // about replacing the file.
    fake.type("~/sa\told\t\ryes\r");
    run_export(console, vault);
    EXPECT_THAT(fake.out.str(), HasSubstr("(Export) Enter File Name: ~/saved/old.csv "));
    EXPECT_THAT(fake.out.str(), HasSubstr(directory_.string() + "/saved/old.csv exists. Replace it?: "));
}
