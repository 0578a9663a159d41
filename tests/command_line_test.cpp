/*
 * Checks how a list of command-line arguments becomes either an answer or a set of options.
 * answer_arguments returns an exit status when the arguments settle the run, 0 for help or version
 * and 2 for a usage error, and nullopt when the run should go on with the options it filled in.
 * The tests drive it through tables of cases, with string streams in place of the real outputs.
 * The options then feed vault_path, which picks the vault from the option, the environment or a
 * default name.
 */
#include "console/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/system_words.h"

using namespace vardeko;

using ::testing::HasSubstr;

// With no arguments, or with these options alone, there is no status to return, so nullopt stands
// for going on. The two settings are independent: giving one leaves the other at its default, 45
// seconds or the automatic choice.
TEST(Arguments, NoneRunTheDialogueAsDoTheClipboardsOptions) {
    struct Case {
        std::vector<std::string> arguments;
        std::chrono::seconds lifetime;
        ClipboardChoice choice = ClipboardChoice::Automatic;
    };
    const ClipboardChoice TERMINAL = ClipboardChoice::Terminal;
    // 1 and 3600 are the ends of the accepted range; 0 and 3601 are refused in the table of usage
    // errors below. The last two cases give the same pair of options in both orders and expect the
    // same result.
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
        // Joining the two streams checks in one comparison that neither received anything.
        EXPECT_EQ(out.str() + errors.str(), "");
    }
}

TEST(Arguments, HelpAndVersionAnswerOnStandardOutput) {
    std::ostringstream help;
    std::ostringstream errors;
    Options options;
    EXPECT_EQ(answer_arguments({"--help"}, help, errors, options), 0);
    // The space after a command's word asks for the word followed by a gap, so that a longer word
    // which merely begins with it does not satisfy the check.
    for (const char* part : {"vardeko_db", "save ", "get ", "set ", "print ", "reset ", "menu ", "exit ",
                             "Exit status:", "130"}) {
        EXPECT_THAT(help.str(), HasSubstr(part));
    }
    std::ostringstream version;
    EXPECT_EQ(answer_arguments({"--version"}, version, errors, options), 0);
    // The version is pasted in by joining adjacent string literals, so VARDEKO_TEST_VERSION must
    // expand to a quoted string or the file does not compile.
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
    // Several cases depend on how many words an option or command takes. In --clear-after 5 6 the
    // option takes the 5, which leaves 6 in the place of the command. In export --bom --format csv
    // --format f the second --format stands where FILE belongs, so f is one word too many. The
    // commands' own words are checked here too, with no vault at hand: rename bank bank is refused
    // from its arguments alone.
    const Case cases[] = {
        {{"-h"}, "unknown option '-h'"},
        {{"--HELP"}, "unknown option '--HELP'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"vardeko_db"}, "unknown command 'vardeko_db'"},
        {{"--help", "--version"}, "unexpected argument '--version'"},
        {{""}, "unknown command ''"},
        {{"--clear-after"}, clear_after},
        {{"--clear-after", "0"}, clear_after},
        {{"--clear-after", "3601"}, clear_after},
        {{"--clear-after", "10s"}, clear_after},
        {{"--clear-after", "-5"}, clear_after},
        {{"--clear-after", "5", "6"}, "unknown command '6'"},
        {{"--yes", "--help"}, "unexpected argument '--help'"},
        {{"--vault"}, "--vault needs the path of a vault file"},
        {{"--vault", ""}, "--vault needs the path of a vault file"},
        {{"--password-fd"}, "--password-fd needs the number of an open file descriptor"},
        {{"--password-fd", "-1"}, "--password-fd needs the number of an open file descriptor"},
        {{"--password-fd", "3x"}, "--password-fd needs the number of an open file descriptor"},
        {{"--password-fd", "secret"}, "--password-fd needs the number of an open file descriptor"},
        {{"--other-password-fd", "x"}, "--other-password-fd needs the number of an open file descriptor"},
        {{"--key-file"}, "--key-file needs the path of a key file"},
        {{"import", "db.kdbx", "--key-file", "k"}, "--key-file is an option of vardeko's: it goes before the command"},
        {{"export", "--format", "xml", "f"},
         "export takes FILE, with --format csv or --format kdbx, and --bom or --no-bom, before it"},
        {{"export", "--format", "kdbx"},
         "export takes FILE, with --format csv or --format kdbx, and --bom or --no-bom, before it"},
        {{"export", "--bom"},
         "export takes FILE, with --format csv or --format kdbx, and --bom or --no-bom, before it"},
        {{"export", "--bom", "--no-bom", "f"},
         "export takes FILE, with --format csv or --format kdbx, and --bom or --no-bom, before it"},
        {{"export", "--bom", "--format", "csv", "--format", "f"},
         "unexpected argument 'f' after export [--format csv|kdbx] [--bom|--no-bom] FILE"},
        {{"Get", "bank"}, "unknown command 'Get'"},
        {{"save"}, "unknown command 'save'"},
        {{"get"}, "get needs KEY [FIELD]"},
        {{"gen"}, "gen needs KEY [LENGTH|words [N]]"},
        {{"rename", "bank"}, "rename needs KEY NEW"},
        {{"get", "bank", "username", "extra"}, "unexpected argument 'extra' after get KEY [FIELD]"},
        {{"gen", "bank", "16", "x"}, "unexpected argument 'x' after gen KEY LENGTH"},
        {{"gen", "bank", "words", "6", "x"}, "unexpected argument 'x' after gen KEY [LENGTH|words [N]]"},
        {{"print", "x"}, "unexpected argument 'x' after print"},
        {{"set", "my bank"}, "'my bank' cannot be a word of set KEY"},
        {{"find", ""}, "'' cannot be a word of find TEXT"},
        {{"export", ""}, "'' cannot be a word of export [--format csv|kdbx] [--bom|--no-bom] FILE"},
        {{"rename", "bank", "bank"}, "rename needs a new key other than 'bank'"},
        // Options come before the command: after it, vardeko's own are
        // named, never taken as keys.
        {{"print", "--yes"}, "--yes is an option of vardeko's: it goes before the command"},
        {{"set", "--yes"}, "--yes is an option of vardeko's: it goes before the command"},
        {{"delete", "--yes", "t1"}, "--yes is an option of vardeko's: it goes before the command"},
        {{"show", "bank", "--vault"}, "--vault is an option of vardeko's: it goes before the command"},
        {{"--clipboard"}, "--clipboard needs terminal or system"},
        {{"--clipboard", "osc52"}, "--clipboard needs terminal or system"},
        {{"--clipboard", "--clear-after", "5"}, "--clipboard needs terminal or system"},
        {{"--clipboard", "system", "terminal"}, "unknown command 'terminal'"},
        {{"show", "bank", "--fields", "x"}, "show takes FIELD, --fields, --attachment NAME or --version N after KEY, "
                                            "not '--fields x'"},
        {{"show", "bank", "--version"}, "show KEY --version needs N"},
        {{"show", "bank", "--attachment"}, "show KEY --attachment needs NAME"},
        {{"show", "bank", "url", "--version"}, "--version is an option of vardeko's: it goes before the command"},
        {{"show", "bank", "--version", "2", "--fields"}, "show KEY --version 2 takes --attachment NAME after it, not "
                                                         "'--fields'"},
        {{"show", "bank", "--attachment", "a", "b"}, "show KEY --attachment a takes nothing after it, not 'b'"},
        {{"show", "bank", "--version", "2", "--attachment"}, "show KEY --version N --attachment needs NAME"},
        {{"attach", "bank"}, "attach needs KEY FILE [NAME]"},
        {{"edit", "bank", "url", "a b"}, "'a b' cannot be a word of edit KEY FIELD [VALUE]"},
        {{"ssh-add"}, "ssh-add needs KEY [NAME] [--lifetime DURATION] [--confirm] [--remove]"},
        {{"ssh-add", "--confirm", "github"},
         "ssh-add takes the entry's KEY first: ssh-add KEY [NAME] [--lifetime DURATION] [--confirm] [--remove]"},
        {{"ssh-add", "github", "--lifetime"},
         "--lifetime needs a duration: a whole number of s, m or h, up to 24h (30s, 10m, 2h)"},
        {{"ssh-add", "github", "--lifetime", "2d"},
         "--lifetime needs a duration: a whole number of s, m or h, up to 24h (30s, 10m, 2h)"},
        {{"ssh-add", "github", "--lifetime", "0"},
         "--lifetime needs a duration: a whole number of s, m or h, up to 24h (30s, 10m, 2h)"},
        {{"ssh-add", "github", "--remove", "--confirm"}, "ssh-add --remove takes neither --lifetime nor --confirm"},
        {{"ssh-add", "github", "--forever"}, "ssh-add takes --lifetime DURATION, --confirm and --remove, not '--forever'"},
        {{"ssh-add", "github", "id_rsa", "id_ed25519"}, "ssh-add takes one attachment's NAME, not 'id_ed25519' too"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out;
        std::ostringstream errors;
        Options options;
        EXPECT_EQ(answer_arguments(c.arguments, out, errors, options), 2);
        EXPECT_EQ(out.str(), "");
        // The comparison is exact, usage lines included, so a new option in the usage text has to
        // be added here too, and a second message or a stray newline fails the case.
        EXPECT_EQ(errors.str(),
                  "vardeko: " + c.what +
                      "\nusage: vardeko [--vault PATH] [--password-fd N] [--other-password-fd N] [--key-file FILE] [--yes]\n"
                      "               [--no-session] [--lock-after DURATION] [--clear-after SECONDS]\n"
                      "               [--clipboard terminal|system] [COMMAND [ARGUMENT...]]\n"
                      "       vardeko --help | --version\n");
    }
}

TEST(Arguments, OptionsInAnyOrderThenACommandAndItsArguments) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> vault;
        // Not given and 0 are different expectations: 0 names standard input.
        std::optional<int> password_fd;
        bool yes;
        std::vector<std::string> command;
    };
    // Given twice, --vault keeps the last value, so a then b gives b. From the command on, the
    // words are handed over as they came, in the same order and with the spaces inside a word
    // kept, and the command's own word comes first. -old passes as the new key of a rename
    // although it begins with a dash.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt, false, {}},
        {{"--vault", "/v/db"}, "/v/db", std::nullopt, false, {}},
        {{"--password-fd", "0", "print"}, std::nullopt, 0, false, {"print"}},
        {{"--yes", "--password-fd", "3", "--vault", "db", "delete", "bank"}, "db", 3, true, {"delete", "bank"}},
        {{"--vault", "a", "--vault", "b", "show", "bank"}, "b", std::nullopt, false, {"show", "bank"}},
        {{"gen", "bank"}, std::nullopt, std::nullopt, false, {"gen", "bank"}},
        {{"gen", "bank", "20a"}, std::nullopt, std::nullopt, false, {"gen", "bank", "20a"}},
        {{"rename", "bank", "-old"}, std::nullopt, std::nullopt, false, {"rename", "bank", "-old"}},
        {{"seal"}, std::nullopt, std::nullopt, false, {"seal"}},
        {{"ssh-add", "github", "id_rsa (work)"}, std::nullopt, std::nullopt, false, {"ssh-add", "github", "id_rsa (work)"}},
        {{"ssh-add", "github", "--confirm", "id_rsa", "--lifetime", "8h"},
         std::nullopt,
         std::nullopt,
         false,
         {"ssh-add", "github", "--confirm", "id_rsa", "--lifetime", "8h"}},
        // A file name is taken whole.
        {{"merge", "vardeko_db (conflicted copy)"},
         std::nullopt,
         std::nullopt,
         false,
         {"merge", "vardeko_db (conflicted copy)"}},
        {{"import", "C:\\Users\\First Last\\x.csv"}, std::nullopt, std::nullopt, false,
         {"import", "C:\\Users\\First Last\\x.csv"}},
        // So is an attachment's name, and a list of tags; --version after
        // show names an earlier version.
        {{"attach", "bank", "My Scans/id card.pdf", "id card"}, std::nullopt, std::nullopt, false,
         {"attach", "bank", "My Scans/id card.pdf", "id card"}},
        {{"detach", "bank", "id card"}, std::nullopt, std::nullopt, false, {"detach", "bank", "id card"}},
        {{"show", "bank", "--attachment", "id card"}, std::nullopt, std::nullopt, false,
         {"show", "bank", "--attachment", "id card"}},
        {{"edit", "bank", "Tags", "mail work"}, std::nullopt, std::nullopt, false,
         {"edit", "bank", "Tags", "mail work"}},
        {{"show", "bank", "--version", "2"}, std::nullopt, std::nullopt, false, {"show", "bank", "--version", "2"}},
        {{"show", "bank", "--version", "2", "--attachment", "id card"}, std::nullopt, std::nullopt, false,
         {"show", "bank", "--version", "2", "--attachment", "id card"}},
        // git gives the driver and the text conversion paths in the working
        // tree, whatever they are named: a vault named like an option of
        // vardeko's is a path there, and git never sees a refusal.
        {{"git-merge", ".merge_file_a", ".merge_file_b", ".merge_file_c", "--yes"}, std::nullopt, std::nullopt, false,
         {"git-merge", ".merge_file_a", ".merge_file_b", ".merge_file_c", "--yes"}},
        {{"git-diff", "--vault"}, std::nullopt, std::nullopt, false, {"git-diff", "--vault"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // Descriptors other than 0 are refused on a system that gives a reason in
        // other_descriptors_refused. There the case with descriptor 3 is skipped; value_or(0) lets
        // the cases with none, or with 0 itself, run everywhere.
        if (c.password_fd.value_or(0) != 0 && !system_words().other_descriptors_refused.empty()) {
            continue;
        }
        std::ostringstream out;
        std::ostringstream errors;
        Options options;
        EXPECT_EQ(answer_arguments(c.arguments, out, errors, options), std::nullopt);
        // Nullopt alone would also fit a parser that dropped an option, so the fields are compared
        // one by one, including those the case leaves unset.
        EXPECT_EQ(options.vault, c.vault);
        EXPECT_EQ(options.password_fd, c.password_fd);
        EXPECT_EQ(options.yes, c.yes);
        EXPECT_EQ(options.command, c.command);
        EXPECT_EQ(out.str() + errors.str(), "");
    }
}

// The sources are taken away one after another: with an option the environment is ignored, without
// it the environment decides, and with neither the name vardeko_db is used, a relative path and
// therefore looked up in the working directory.
TEST(Arguments, TheVaultIsTheOptionsThenTheEnvironmentsThenTheWorkingDirectorys) {
    Options given;
    given.vault = "from-option";
    EXPECT_EQ(vault_path(given, "from-environment"), "from-option");
    EXPECT_EQ(vault_path(Options{}, "from-environment"), "from-environment");
    // A variable that is set but empty counts as not set; the nullptr after it is what std::getenv
    // returns for a variable that does not exist.
    EXPECT_EQ(vault_path(Options{}, ""), "vardeko_db");
    EXPECT_EQ(vault_path(Options{}, nullptr), "vardeko_db");
}

// Where the shell gives a program no descriptors but the standard ones
// (cmd, PowerShell), --password-fd takes 0 alone and says why.
TEST(Arguments, PasswordDescriptorsBeyondStandardInputOnlyWhereTheSystemHasThem) {
    // The same text decides both which branch to expect and what the refusal must say: empty where
    // other descriptors can be used, otherwise the reason to quote.
    const std::string_view refused = system_words().other_descriptors_refused;
    std::ostringstream out;
    std::ostringstream errors;
    Options options;
    const std::optional<int> answered = answer_arguments({"--password-fd", "3", "print"}, out, errors, options);
    if (refused.empty()) {
        EXPECT_EQ(answered, std::nullopt);
        EXPECT_EQ(options.password_fd, 3);
    } else {
        EXPECT_EQ(answered, 2);
        EXPECT_THAT(errors.str(), HasSubstr("vardeko: --password-fd 3: " + std::string(refused) + "\n"));
    }
    // Standard input is accepted on either kind of system. The streams and options of the first
    // call are used again, so only the returned value is checked here, not the text, which may
    // still hold the first refusal.
    EXPECT_EQ(answer_arguments({"--password-fd", "0", "print"}, out, errors, options), std::nullopt);
}

// cmd keeps the quotes of `set VARDEKO_VAULT="C:\v.db"`; one pair around
// the whole is taken off, nothing else.
TEST(Arguments, OnePairOfQuotesAroundTheEnvironmentsVaultIsTakenOff) {
    // Each pair is the variable's value and the path expected from it. Quotes go only when the
    // first and the last character are both quotes, and then once: ""v.db"" becomes "v.db". A lone
    // quote is both the first and the last character of its text, yet it is not a pair and stays,
    // so looking at the two ends is not enough.
    const std::pair<const char*, const char*> cases[] = {
        {"\"C:\\My vaults\\v.db\"", "C:\\My vaults\\v.db"},
        {"\"\"v.db\"\"", "\"v.db\""},
        {"\"v.db", "\"v.db"},
        {"v.db\"", "v.db\""},
        {"a\"b\"c", "a\"b\"c"},
        {"\"", "\""},
    };
    for (const auto& [named, path] : cases) {
        EXPECT_EQ(vault_path(Options{}, named), path) << named;
    }
    // The option's value is taken as it is; quotes are stripped from the environment's value
    // alone.
    Options given;
    given.vault = "\"quoted\"";
    EXPECT_EQ(vault_path(given, nullptr), "\"quoted\"");
}

// Scripts read the table; a password option would be a password in argv.
TEST(Arguments, HelpListsTheOneShotCommandsTheExitStatusesAndNoPasswordOption) {
    std::ostringstream help;
    std::ostringstream errors;
    Options options;
    ASSERT_EQ(answer_arguments({"--help"}, help, errors, options), 0);
    // The newline and indent before 5 and 6 tie them to the start of a row, so that a digit
    // elsewhere in the text does not count.
    for (const char* part : {"show KEY", "gen KEY [LENGTH|words [N]]", "rename KEY NEW", "--vault PATH", "VARDEKO_VAULT",
                             "--password-fd N", "--yes", "\n  5 ", "\n  6 ", "arguments and environment"}) {
        EXPECT_THAT(help.str(), HasSubstr(part));
    }
    // The space or the equals sign after the word keeps --password-fd, which the help must list,
    // from matching.
    for (const std::string& line : {std::string("--password "), std::string("--password=")}) {
        EXPECT_THAT(help.str(), ::testing::Not(HasSubstr(line)));
    }
}

TEST(Arguments, HelpPutsWhatACommandDoesAfterItsWordHoweverLong) {
    struct Case {
        std::string word;
        std::string line;
    };
    // A word is padded to eight columns, with at least one space after it: get takes five spaces
    // and unseal two, while eightchr already fills the width and gets one. Longer words push the
    // description to the right instead of being cut or running into it.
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
