#include "console/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace vardeko;

using ::testing::HasSubstr;

TEST(Arguments, NoneRunTheDialogue) {
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(answer_arguments({}, out, errors), std::nullopt);
    EXPECT_EQ(out.str() + errors.str(), "");
}

TEST(Arguments, HelpAndVersionAnswerOnStandardOutput) {
    std::ostringstream help;
    std::ostringstream errors;
    EXPECT_EQ(answer_arguments({"--help"}, help, errors), 0);
    for (const char* part : {"vardeko_db", "save ", "get ", "set ", "print ", "reset ", "menu ", "exit ",
                             "Exit status:", "130"}) {
        EXPECT_THAT(help.str(), HasSubstr(part));
    }
    std::ostringstream version;
    EXPECT_EQ(answer_arguments({"--version"}, version, errors), 0);
    EXPECT_EQ(version.str(), "vardeko " VARDEKO_TEST_VERSION "\n");
    EXPECT_EQ(errors.str(), "");
}

TEST(Arguments, AnythingElseIsAUsageLineOnTheErrorStream) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"-h"}, {"--HELP"}, {"vardeko_db"}, {"--help", "--version"}, {""}}) {
        std::ostringstream out;
        std::ostringstream errors;
        EXPECT_EQ(answer_arguments(arguments, out, errors), 2);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(errors.str(), "usage: vardeko [--help | --version]\n");
    }
}
