#include "console/one_shot.h"

#include "console/commands/commands.h"
#include "console/commands/gen.h"
#include "console/session.h"
#include "console/start_up.h"

namespace vardeko {

namespace {

using Kind = OneShotUse::Kind;


// The command's own outcome, before any save; nullopt when it went through.
std::optional<int> status_of(Console& console, const GivenWords& given, Step step) {
    if (step == Step::Cancelled || given.unanswered == WordEnd::Cancelled) {
        return EXIT_CANCELLED;
    }
    if (step == Step::Ended) {
        // Ctrl+D at a password prompt: stopped, as a question answered no.
        return EXIT_OK;
    }
    if (step == Step::NoTerminal) {
        return report_no_terminal(console);
    }
    if (given.unanswered == WordEnd::Closed) {
        say(console, "There is no terminal to answer the question on (--yes answers yes); nothing was changed");
        return EXIT_NO_TERMINAL;
    }
    switch (step) {
    case Step::NoSuchKey:
        return EXIT_NO_SUCH_KEY;
    case Step::Refused:
        return EXIT_USAGE;
    case Step::FileUnusable:
        return EXIT_VAULT_UNUSABLE;
    case Step::WrongOtherPassword:
        return EXIT_WRONG_PASSWORD;
    case Step::Findings:
        return EXIT_FINDINGS;
    case Step::NotMerged:
        return EXIT_NOT_MERGED;
    case Step::Continue:
    case Step::Quit:
    case Step::NoTerminal:
    case Step::Cancelled:
    case Step::Ended:
    case Step::NotDoneHere:
        break;
    }
    return std::nullopt;
}

}  // namespace

int run_one_shot(Console& console, OpenVault& vault, const OneShot& request) {
    const Command& command = *find_one_shot_command(request.words.at(0));
    const bool creates = command.one_shot->kind == Kind::CreatesVault;
    if (command.one_shot->kind == Kind::Sessions) {
        if (!request.vault_named) {
            vault.path.clear();
        }
        // Sessions that could not all be looked for.
        return command.run(console, vault) == Step::NotDoneHere ? EXIT_NOT_DONE_HERE : EXIT_OK;
    }
    if (command.one_shot->kind == Kind::Git) {
        GivenWords given;
        given.words.assign(request.words.begin() + 1, request.words.end());
        console.given = &given;
        const Step step = command.run(console, vault);
        console.given = nullptr;
        return status_of(console, given, step).value_or(step == Step::NotDoneHere ? EXIT_NOT_DONE_HERE : EXIT_OK);
    }
    // gen --print makes a password that is filed nowhere: no vault to open.
    if (command.word == "gen" && request.words.size() > 1 && request.words[1] == PRINT) {
        GivenWords given;
        given.words.assign(request.words.begin() + 1, request.words.end());
        given.answer_yes = request.answer_yes;
        console.given = &given;
        const Step step = command.run(console, vault);
        console.given = nullptr;
        return status_of(console, given, step).value_or(step == Step::NotDoneHere ? EXIT_NOT_DONE_HERE : EXIT_OK);
    }
    console.passwords = request.master_password;
    std::optional<HeldVault> held;
    if (request.use_session && command.one_shot->through_session) {
        held = ask_session(console.system, session_path(console, vault));
    }
    // A vault is made where none is: its master password is the new one.
    if (!creates) {
        if (held && open_from_session(console, vault, *held)) {
            held.reset();
        } else if (const std::optional<int> ended = start_up(console, vault, false)) {
            // 0 here means "Open it anyway?" went unanswered: nothing was
            // opened.
            return *ended == EXIT_OK ? EXIT_VAULT_UNUSABLE : *ended;
        }
        console.passwords = request.new_passwords;
        // merge says what it does with them itself.
        if (command.word != "merge") {
            name_conflict_copies(console, vault);
        }
    }
    GivenWords given;
    given.words.assign(request.words.begin() + 1, request.words.end());
    if (command.word == "gen" && given.words.size() == 1) {
        given.words.emplace_back(DEFAULT_GEN_LENGTH);
    }
    given.answer_yes = request.answer_yes;
    // Only the command's own prompts take the arguments and --yes: the
    // save's questions (overwrite a file that does not open) are always
    // the user's.
    console.given = &given;
    const Step step = command.run(console, vault);
    console.given = nullptr;
    if (const std::optional<int> status = status_of(console, given, step)) {
        return *status;
    }
    // gen files the password before it copies it: a failed copy still
    // leaves a change to save.
    const int done = step == Step::NotDoneHere ? EXIT_NOT_DONE_HERE : EXIT_OK;
    if (command.one_shot->kind == Kind::Reads) {
        return done;
    }
    if (creates) {
        if (step == Step::NotDoneHere) {
            return done;
        }
        const SaveResult saved = save_vault(console, vault);
        report_save(console, vault, saved);
        if (saved.ok()) {
            say(console, std::string("Created ") + (writes_sealed(vault) ? "the sealed vault " : "the vault ") +
                             console.system.absolute_path(vault.path));
        }
        return saved.ok() ? EXIT_OK : EXIT_SAVE_FAILED;
    }
    if (!has_unsaved_changes(vault)) {
        if (step == Step::NotDoneHere) {
            return done;
        }
        // Declined, or already so; otherwise the command refused a word
        // and said why.
        const bool declined = given.declined || given.already_so || given.unanswered == WordEnd::Ended;
        return declined || command.one_shot->kind == Kind::ChangesFormat ? EXIT_OK : EXIT_USAGE;
    }
    const SaveResult saved = save_vault(console, vault);
    report_save(console, vault, saved);
    if (saved.ok()) {
        // --yes answers this question too; without a terminal the copy stays.
        console.given = &given;
        offer_to_remove_merged_copies(console, vault);
        console.given = nullptr;
    }
    return saved.ok() ? done : EXIT_SAVE_FAILED;
}

}  // namespace vardeko
