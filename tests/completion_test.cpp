// The bash completion, sourced and asked as bash asks it.

#include <gtest/gtest.h>

#include <string>

#include "terminal_session.h"

using namespace terminal;

// Each case pairs a command line typed so far with the words the script should offer for its last
// word. The line is spliced into a bash command that sources the script, fills COMP_WORDS and
// COMP_CWORD as bash does before it calls a completion function, calls _vardeko and prints
// COMPREPLY. The output is compared whole, so the order of the offers counts too. Every case
// starts its own bash, so nothing one case sets in the shell reaches the next.
TEST(Completion, CompletesOptionsCommandsFileNamesAfterVaultAndClipboardChoices) {
    struct Case {
        // Bash source, pasted between the parentheses of an array assignment and split there by
        // bash. A closing '' makes an empty last word, as when the cursor stands after a space:
        // without it, "vardeko get" would ask for completions of get itself.
        std::string words;
        std::string offered;
    };
    // Values of options must not be taken for the command: in "vardeko --yes --vault db un", db
    // belongs to --vault, so un is still completed as a command. An option already given takes its
    // opposite away with it: after --bom, only --format is left.
    const Case cases[] = {
        {"vardeko ''", "get show edit history totp attach detach print find set gen delete rename import export merge seal unseal create unlock lock status health git-setup git-merge git-diff ssh-add"},
        {"vardeko s", "show set seal status ssh-add"},
        {"vardeko h", "history health"},
        {"vardeko d", "detach delete"},
        {"vardeko --yes --vault db un", "unseal unlock"},
        {"vardeko --pa", "--password-fd"},
        {"vardeko --ot", "--other-password-fd"},
        {"vardeko --key-file vardeko.b", "vardeko.bash"},
        {"vardeko --other-password-fd 4 --key-file k imp", "import"},
        {"vardeko export --f", "--format"},
        {"vardeko export --format ''", "csv kdbx"},
        {"vardeko export --format kdbx vard", "vardeko.bash"},
        {"vardeko export --", "--format --bom --no-bom"},
        {"vardeko export --bom --", "--format"},
        {"vardeko export --no-bom --format csv ''", "vardeko.bash -"},
        {"vardeko --password-fd 3 ''", "get show edit history totp attach detach print find set gen delete rename import export merge seal unseal create unlock lock status health git-setup git-merge git-diff ssh-add"},
        {"vardeko show bank ''", "username url notes group otp password tags expires --fields --attachment --version"},
        {"vardeko edit bank e", "expires"},
        {"vardeko attach bank vard", "vardeko.bash"},
        {"vardeko attach bank vardeko.bash ''", ""},
        {"vardeko find ''", "--expired tag: user: url: notes: group:"},
        {"vardeko find --e", "--expired"},
        {"vardeko get bank u", "username url"},
        {"vardeko edit bank notes ''", ""},
        {"vardeko --vault ''", "vardeko.bash"},
        {"vardeko --cl", "--clear-after --clipboard"},
        {"vardeko --clipboard ''", "terminal system"},
        {"vardeko --clipboard s", "system"},
        {"vardeko --clipboard terminal s", "show set seal status ssh-add"},
        {"vardeko --clipboard system --yes get ''", ""},
        // The arguments are login keys, which only the unlocked vault knows.
        {"vardeko show ''", ""},
        {"vardeko rename bank ''", ""},
        {"vardeko import vard", "vardeko.bash"},
        {"vardeko import ''", "vardeko.bash -"},
        {"vardeko --password-fd 3 import -", "-"},
        {"vardeko merge vard", "vardeko.bash"},
        {"vardeko merge copy ''", ""},
        {"vardeko merge --c", "--conflicts"},
        {"vardeko m", "merge"},
        {"vardeko cr", "create"},
        {"vardeko create ''", "--sealed"},
        {"vardeko create --sealed ''", ""},
        {"vardeko unlock ''", "--for"},
        {"vardeko unlock --for ''", ""},
        {"vardeko --lock-after ''", ""},
        {"vardeko gen shop ''", "words"},
        {"vardeko gen w", ""},
        {"vardeko gen --p", "--print"},
        {"vardeko gen --print ''", "words"},
        {"vardeko gen shop words ''", ""},
        {"vardeko export out.csv ''", ""},
        {"vardeko health ''", "--pwned --older-than --json"},
        {"vardeko health --pwned vard", "vardeko.bash"},
        {"vardeko health --older-than ''", ""},
        {"vardeko ssh-add ''", ""},
        {"vardeko ssh-add github ''", "--lifetime --confirm --remove"},
        {"vardeko ssh-add github id_ed25519 --c", "--confirm"},
        {"vardeko ssh-add github --lifetime ''", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // The last word's index is the count less one: "vardeko s" has two elements, so COMP_CWORD
        // is 1. The shell moves to the completion folder first, so the file names offered come
        // from there, and another file added to it can change those cases.
        const std::string line = "cd '" VARDEKO_SOURCE_DIR "/completion' && source ./vardeko.bash && COMP_WORDS=(" +
                                 c.words + ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _vardeko && "
                                 "echo \"${COMPREPLY[*]}\"";
        const Finished finished = run_without_terminal({"/bin/bash", "-c", line}, ENVIRONMENT);
        EXPECT_EQ(finished.status, 0);
        // When nothing is offered, echo still prints its newline. That tells an empty offer from a
        // line that stopped at a failed step, which prints nothing because && keeps echo from
        // running.
        EXPECT_EQ(finished.output, c.offered + "\n");
    }
}
