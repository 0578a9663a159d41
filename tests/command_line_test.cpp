#include "console/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace vardeko;

using ::testing::HasSubstr;

TEST(Arguments, NoneRunTheDialogueAsDoTheClipboardsOptions) {
    struct Case {
        std::vector<std::string> arguments;
        std::chrono::seconds lifetime;
        ClipboardChoice choice = ClipboardChoice::Automatic;
    };
    const ClipboardChoice TERMINAL = ClipboardChoice::Terminal;
    for (const Case& c : {Case{{}, std::chrono::seconds(45)}, Case{{"--clear-after", "10"}, std::chrono::seconds(10)},
                          Case{{"--clear-after", "1"}, std::chrono::seconds(1)},
                          Case{{"--clear-after", "3600"}, std::chrono::seconds(3600)},
                          Case{{"--clipboard", "terminal"}, std::chrono::seconds(45), TERMINAL},
                          Case{{"--clipboard", "system"}, std::chrono::seconds(45), ClipboardChoice::System},
                          Case{{"--clipboard", "terminal", "--clear-after", "5"}, std::chrono::seconds(5), TERMINAL},
                          Case{{"--clear-after", "5", "--clipboard", "terminal"}, std::chrono::seconds(5), TERMINAL}}) {
        std::ostringstream out;
        std::ostringstream errors;
        Options options;
        EXPECT_EQ(answer_arguments(c.arguments, out, errors, options), std::nullopt);
        EXPECT_EQ(options.clipboard_lifetime, c.lifetime);
        EXPECT_EQ(options.clipboard_choice, c.choice);
        EXPECT_EQ(out.str() + errors.str(), "");
    }
}

TEST(Arguments, HelpAndVersionAnswerOnStandardOutput) {
    std::ostringstream help;
    std::ostringstream errors;
    Options options;
    EXPECT_EQ(answer_arguments({"--help"}, help, errors, options), 0);
    for (const char* part : {"vardeko_db", "save ", "get ", "set ", "print ", "reset ", "menu ", "exit ",
                             "Exit status:", "130"}) {
        EXPECT_THAT(help.str(), HasSubstr(part));
    }
    std::ostringstream version;
    EXPECT_EQ(answer_arguments({"--version"}, version, errors, options), 0);
    EXPECT_EQ(version.str(), "vardeko " VARDEKO_TEST_VERSION "\n");
    EXPECT_EQ(errors.str(), "");
}

// A usage error names what was wrong, then gives the usage line.
TEST(Arguments, AnythingElseNamesWhatWasWrongThenTheUsageLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::string what;
    };
    const std::string clear_after = "--clear-after needs a number from 1 to 3600";
    const Case cases[] = {
        {{"-h"}, "unknown option '-h'"},
        {{"--HELP"}, "unknown option '--HELP'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"vardeko_db"}, "unexpected argument 'vardeko_db'"},
        {{"--help", "--version"}, "unexpected argument '--version'"},
        {{""}, "unexpected argument ''"},
        {{"--clear-after"}, clear_after},
        {{"--clear-after", "0"}, clear_after},
        {{"--clear-after", "3601"}, clear_after},
        {{"--clear-after", "10s"}, clear_after},
        {{"--clear-after", "-5"}, clear_after},
        {{"--clear-after", "5", "6"}, "unexpected argument '6'"},
        {{"--clear-after", "5", "--help"}, "unexpected argument '--help'"},
        {{"--clipboard"}, "--clipboard needs terminal or system"},
        {{"--clipboard", "osc52"}, "--clipboard needs terminal or system"},
        {{"--clipboard", "--clear-after", "5"}, "--clipboard needs terminal or system"},
        {{"--clipboard", "system", "terminal"}, "unexpected argument 'terminal'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out;
        std::ostringstream errors;
        Options options;
        EXPECT_EQ(answer_arguments(c.arguments, out, errors, options), 2);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(errors.str(),
                  "vardeko: " + c.what +
                      "\nusage: vardeko [--clear-after SECONDS] [--clipboard terminal|system]\n"
                      "       vardeko --help | --version\n");
    }
}

TEST(Arguments, HelpPutsWhatACommandDoesAfterItsWordHoweverLong) {
    struct Case {
        std::string word;
        std::string line;
    };
    const Case cases[] = {
        {"get", "  get     Copies\n"},
        {"unseal", "  unseal  Copies\n"},
        {"eightchr", "  eightchr Copies\n"},
        {"ninechars", "  ninechars Copies\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(help_line(c.word, "Copies"), c.line);
    }
}
