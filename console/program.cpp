// The program: its arguments answered, then the dialogue or one command,
// on the system's console.

#include "console/console.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>

#include "console/command_line.h"
#include "console/dialogue.h"
#include "console/one_shot.h"
#include "console/program.h"
#include "console/password.h"
#include "console/prompts.h"
#include "crypto/crypto.h"
#include "platform/process.h"

namespace vardeko {

namespace {

// The console shows the UTF-8 that vardeko writes for as long as the
// program runs, and the user's setting again on every way out.
class Utf8Output {
public:
    explicit Utf8Output(System& system) : system_(system) { system_.show_output_as_utf8(); }
    ~Utf8Output() { system_.restore_output(); }
    Utf8Output(const Utf8Output&) = delete;
    Utf8Output& operator=(const Utf8Output&) = delete;

private:
    System& system_;
};

PasswordLines lines_of(System& system, int descriptor) {
    return PasswordLines{[&system, descriptor] { return system.read_descriptor_byte(descriptor); },
                         descriptor == 0 ? "standard input" : "file descriptor " + std::to_string(descriptor)};
}

int run_program(const Options& options, Console& console) {
    OpenVault vault;
    const std::optional<std::string> named = console.system.environment_value("VARDEKO_VAULT");
    vault.path = vault_path(options, named ? named->c_str() : nullptr);
    vault.announce_path = file_path(vault.path).lexically_normal() != DATABASE_FILE_NAME;
    std::optional<PasswordLines> master;
    // At the terminal the password is typed, masked, as without the option:
    // read as a line there it would echo nothing and take no Enter.
    if (options.password_fd && !console.system.is_keyboard(*options.password_fd)) {
        master = lines_of(console.system, *options.password_fd);
    }
    std::optional<PasswordLines> other;
    if (options.other_password_fd && !console.system.is_keyboard(*options.other_password_fd)) {
        other = lines_of(console.system, *options.other_password_fd);
        console.other_passwords = &*other;
    }
    console.key_file = options.key_file.value_or("");
    if (options.command.empty()) {
        console.passwords = master ? &*master : nullptr;
        console.lock_after = options.lock_after;
        return run_console(console, vault);
    }
    std::optional<PasswordLines> new_passwords;
    if (!console.system.input_is_terminal()) {
        new_passwords = lines_of(console.system, 0);
        new_passwords->only_line = true;
    }
    const std::optional<std::string> no_session = console.system.environment_value("VARDEKO_NO_SESSION");
    const OneShot request{options.command,
                          options.yes,
                          master ? &*master : nullptr,
                          new_passwords ? &*new_passwords : nullptr,
                          !options.no_session && no_session != "1",
                          options.vault.has_value()};
    return run_one_shot(console, vault, request);
}

// The run whose messages go to `messages`: standard output in the
// dialogue, standard error for a command.
int run_arguments(const std::vector<std::string>& arguments, System& system, std::istream& in, std::ostream& out,
                  std::ostream& errors, std::ostream*& messages) {
    const Utf8Output shown(system);
    Options options;
    if (const std::optional<int> answered = answer_arguments(arguments, out, errors, options)) {
        return *answered;
    }
    // Read from, a descriptor that is not open ends at once, and the empty
    // password would be refused as a wrong one, after its wait.
    if (options.password_fd && !system.descriptor_open(*options.password_fd)) {
        const std::string descriptor = std::to_string(*options.password_fd);
        errors << "vardeko: --password-fd " << descriptor << ": descriptor " << descriptor << " is not open"
               << std::endl;
        return EXIT_USAGE;
    }
    // The dialogue writes everything to standard output; a one-shot command
    // only what was asked for, and the rest to standard error. Questions are
    // answered at the terminal whatever standard input is.
    const bool dialogue = options.command.empty();
    messages = dialogue ? &out : &errors;
    TypedKeys keys(system);
    LineEditor editor(keys, dialogue ? out : errors, system);
    Console console{in, dialogue ? out : errors, system, editor, options.clipboard_lifetime,
                    !dialogue || system.input_is_terminal(), options.clipboard_choice};
    if (!dialogue) {
        run_as_one_shot(console, out, system.output_is_terminal());
    }
    if (!crypto::initialise()) {
        const char* const version = crypto::library_version();
        say(console, std::string("vardeko needs libgcrypt ") + crypto::MINIMUM_LIBRARY_VERSION +
                         " or later; this system has " + (version != nullptr ? version : "an unknown version"));
        return EXIT_VAULT_UNUSABLE;
    }
    // A vault larger than the memory vardeko may use: the holds above have
    // given the terminal back by the time this is caught.
    try {
        return run_program(options, console);
    } catch (const std::bad_alloc&) {
        say(console, "vardeko ran out of memory; nothing was saved");
        return EXIT_OUT_OF_MEMORY;
    }
}

// Keys typed before the question (Enter pressed again and again while the
// vault would not open) must not close the window before it is read.
void wait_for_a_key(System& system, std::ostream& messages) {
    messages << "Press any key to close this window." << std::flush;
    if (system.open_keyboard()) {
        while (system.key_waiting() && system.read_key() != KEY_NONE) {
        }
        system.read_key();
        system.close_keyboard();
    }
    messages << std::endl;
}

}  // namespace

int run_console(const std::vector<std::string>& arguments, System& system, std::istream& in, std::ostream& out,
                std::ostream& errors) {
    std::ostream* messages = &errors;
    const int status = run_arguments(arguments, system, in, out, errors, messages);
    // Started by a double-click, vardeko's window closes as it ends: what
    // went wrong stays until a key is pressed. Not after Ctrl+C, which the
    // user pressed to leave.
    if (status != EXIT_OK && status != EXIT_CANCELLED && system.console_is_own()) {
        wait_for_a_key(system, *messages);
    }
    return status;
}

int run_console(const std::vector<std::string>& arguments) {
    protect_process();
    prepare_process();
    return run_console(arguments, real_system(), std::cin, std::cout, std::cerr);
}

}  // namespace vardeko
