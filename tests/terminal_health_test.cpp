// health from the shell, as a script and a person run it: the report on
// standard output and its exit status, the same as JSON that an
// independent parser reads, and a Pwned Passwords file that is missing or
// of another kind refused with the reason; never a password anywhere.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "terminal_session.h"
#include "vault/legacy_format.h"

using namespace terminal;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string ON_STDIN = "printf 'Master12\\n' | \"$VARDEKO\" --password-fd 0 ";
const std::string STRONG = "vq8#Lr2!xT9m$Kw4pZ";

class HealthCommand : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        ASSERT_TRUE(save_database(vault_, "Master12",
                                  {{"bank", "password1"}, {"mail", "Correct-Horse-Battery-7"},
                                   {"shop", "Correct-Horse-Battery-7"}, {"vpn", STRONG}})
                        .ok());
        // SHA-1 of "password1", and of nothing in the vault, sorted.
        std::ofstream(directory_ / "pwned.txt", std::ios::binary)
            << "E38AD214943DAAD1D64C102FAEC29DE4AFE9DA3D:2418984\r\n"
               "F0000000000000000000000000000000000000FF:7\r\n";
    }

    Scripted script(const std::string& line) { return run_script(directory_, line); }

    void expect_no_password(const Scripted& result) {
        for (const std::string& secret : {std::string("Master12"), std::string("password1"), std::string("Correct-Horse"), STRONG}) {
            EXPECT_THAT(result.out + result.err, Not(HasSubstr(secret)));
        }
    }
};

}  // namespace

TEST_F(HealthCommand, TheReportListsEachEntryWithItsReasonsAndItsStatusSaysSo) {
    const Scripted result = script(ON_STDIN + "health --pwned pwned.txt");
    EXPECT_EQ(result.status, 8) << result.err;
    EXPECT_EQ(result.out, "bank: exposed (seen 2418984 times in the leaked passwords), weak (about 3 bits)\n"
                          "mail: reused (also on shop)\n"
                          "shop: reused (also on mail)\n");
    EXPECT_THAT(result.err, HasSubstr("3 of 4 entries have passwords to change\n"));
    expect_no_password(result);
}

TEST_F(HealthCommand, JsonHoldsTheSameFindingsForAnIndependentParser) {
    const Scripted result = script(ON_STDIN + "health --pwned pwned.txt --json");
    EXPECT_EQ(result.status, 8) << result.err;
    expect_no_password(result);
    std::ofstream(directory_ / "report.json", std::ios::binary) << result.out;
    const Scripted parsed = script(
        "/usr/bin/python3 -c 'import json, sys; r = json.load(open(\"report.json\")); "
        "print(r[\"entries\"], [(f[\"key\"], [(x[\"reason\"], x.get(\"count\", x.get(\"with\"))) for x in f[\"reasons\"]]) "
        "for f in r[\"findings\"]])'");
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "4 [('bank', [('exposed', 2418984), ('weak', None)]), ('mail', [('reused', ['shop'])]), "
                          "('shop', [('reused', ['mail'])])]\n");
}

TEST_F(HealthCommand, ACleanVaultNamesNothingAndExitsZero) {
    ASSERT_TRUE(save_database(vault_, "Master12", {{"vpn", STRONG}}).ok());
    const Scripted result = script(ON_STDIN + "health --pwned pwned.txt");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr("Nothing to change in 1 entry\n"));
}

TEST_F(HealthCommand, APwnedFileThatCannotBeUsedIsRefusedWithTheReason) {
    struct Case {
        std::string words;
        std::string said;
        int status;
    };
    const Case cases[] = {
        {"health --pwned 'my downloads/missing.txt'", "The leaked passwords cannot be read: my downloads/missing.txt: ",
         2},
        {"health --pwned vardeko_db", "The file vardeko_db is not a Pwned Passwords file", 2},
        {"health --pwned", "health takes --pwned FILE, --older-than AGE and --json, not '--pwned'", 2},
        {"health --older-than 12m", "--older-than takes a whole number of days, weeks or years", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const Scripted result = script(ON_STDIN + c.words);
        EXPECT_EQ(result.status, c.status);
        EXPECT_THAT(result.err, HasSubstr(c.said));
        EXPECT_EQ(result.out, "");
    }
}
