#include "console/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace vardeko;

using ::testing::HasSubstr;

TEST(Arguments, NoneRunTheDialogueAsDoesALifetimeForTheClipboard) {
    struct Case {
        std::vector<std::string> arguments;
        std::chrono::seconds lifetime;
    };
    for (const Case& c : {Case{{}, std::chrono::seconds(45)}, Case{{"--clear-after", "10"}, std::chrono::seconds(10)},
                          Case{{"--clear-after", "1"}, std::chrono::seconds(1)},
                          Case{{"--clear-after", "3600"}, std::chrono::seconds(3600)}}) {
        std::ostringstream out;
        std::ostringstream errors;
        Options options;
        EXPECT_EQ(answer_arguments(c.arguments, out, errors, options), std::nullopt);
        EXPECT_EQ(options.clipboard_lifetime, c.lifetime);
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

TEST(Arguments, AnythingElseIsAUsageLineOnTheErrorStream) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"-h"}, {"--HELP"}, {"vardeko_db"}, {"--help", "--version"}, {""}, {"--clear-after"},
             {"--clear-after", "0"}, {"--clear-after", "3601"}, {"--clear-after", "10s"}, {"--clear-after", "-5"}}) {
        std::ostringstream out;
        std::ostringstream errors;
        Options options;
        EXPECT_EQ(answer_arguments(arguments, out, errors, options), 2);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(errors.str(), "usage: vardeko [--clear-after SECONDS | --help | --version]\n");
    }
}
