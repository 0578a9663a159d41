// The program: its arguments answered, then the dialogue or one command,
// on the system's console.

#include "console/console.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>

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

// The dialogue's console: one source of keys for words and passwords
// alike, for the whole run.
Console dialogue_console(System& system, std::chrono::seconds clipboard_lifetime,
                         ClipboardChoice clipboard_choice) {
    static TypedKeys keys(system);
    static LineEditor editor(keys, std::cout, system);
    return Console{std::cin, std::cout, system, editor, clipboard_lifetime, system.input_is_terminal(),
                   clipboard_choice};
}

// A one-shot command's console: standard output for what was asked for,
// standard error for everything else, questions answered at the terminal
// whatever standard input is.
Console one_shot_console(System& system, std::chrono::seconds clipboard_lifetime,
                         ClipboardChoice clipboard_choice) {
    static TypedKeys keys(system);
    static LineEditor editor(keys, std::cerr, system);
    Console console{std::cin, std::cerr, system, editor, clipboard_lifetime, true, clipboard_choice};
    console.data = &std::cout;
    console.data_on_screen = system.output_is_terminal();
    return console;
}

PasswordLines lines_of(System& system, int descriptor) {
    return PasswordLines{[&system, descriptor] { return system.read_descriptor_byte(descriptor); },
                         descriptor == 0 ? "standard input" : "file descriptor " + std::to_string(descriptor)};
}

int run_program(const Options& options, Console& console) {
    OpenVault vault;
    vault.path = vault_path(options, std::getenv("VARDEKO_VAULT"));
    vault.announce_path = std::filesystem::path(vault.path).lexically_normal() != DATABASE_FILE_NAME;
    std::optional<PasswordLines> master;
    // At the terminal the password is typed, masked, as without the option:
    // read as a line there it would echo nothing and take no Enter.
    if (options.password_fd && !console.system.is_keyboard(*options.password_fd)) {
        master = lines_of(console.system, *options.password_fd);
    }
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
    const char* const no_session = std::getenv("VARDEKO_NO_SESSION");
    const OneShot request{options.command,
                          options.yes,
                          master ? &*master : nullptr,
                          new_passwords ? &*new_passwords : nullptr,
                          !options.no_session && (no_session == nullptr || std::string_view(no_session) != "1"),
                          options.vault.has_value()};
    return run_one_shot(console, vault, request);
}

}  // namespace

int run_console(const std::vector<std::string>& arguments) {
    Options options;
    if (const std::optional<int> answered = answer_arguments(arguments, std::cout, std::cerr, options)) {
        return *answered;
    }
    protect_process();
    prepare_process();
    System& system = real_system();
    Console console = options.command.empty()
                          ? dialogue_console(system, options.clipboard_lifetime, options.clipboard_choice)
                          : one_shot_console(system, options.clipboard_lifetime, options.clipboard_choice);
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

}  // namespace vardeko
