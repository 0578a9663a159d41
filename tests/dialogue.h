#pragma once

// The dialogue run on a scripted console, with its vault in a temporary
// directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/commands/commands.h"
#include "console/console.h"
#include "console/open_vault.h"
#include "console/outcome.h"
#include "console/prompts.h"
#include "fake_system.h"
#include "printers.h"
#include "temp_directory.h"
#include "vault/vault_file.h"

namespace dialogue {

using namespace vardeko;

inline const std::string BANNER = "Welcome to vardeko!\nvardeko - a console password keeper\nWritten in 2026\n\n";
// gen's prompt for the length.
inline const std::string GEN_LENGTH = "(Gen) Password length (8 to 128, or words [4 to 20], Enter for 16): ";
// A command ended by Ctrl+C or Ctrl+D at one of its prompts.
inline const std::string CANCELLED = "Cancelled; nothing was changed\n";

inline const std::string SHORT_MASTER =
    "A copy of the database file gives away a master password of 7 characters or fewer; seal protects the file\n";
// The save's choices when the file is under a master password this run
// does not know.
inline const std::string CHOICES =
    "Answer p to type the master password it is under now and keep the entries of both runs, y to overwrite it with "
    "what this run holds, anything else to leave it\n";
inline const std::string MENU =
    "Main Menu - Commands\n"
    "save   - Outputs (and overrwrites) the database file\n"
    "get    - Copies a database key's value (password) to the clipboard\n"
    "set    - Enters a new key pair into the database\n"
    "print  - Prints all the keys that exist in the database\n"
    "reset  - Resets the master password\n"
    "menu   - Shows this menu\n"
    "exit   - Exits the program (does NOT save)\n"
    "seal   - Protects the database file with strong encryption\n"
    "unseal - Writes the database file in the legacy format at the next save\n"
    "delete - Deletes a key pair from the database\n"
    "rename - Renames a database key\n"
    "find   - Prints the keys that contain a text\n"
    "gen    - Generates a new random password for a key\n"
    "import - Adds the entries of another keeper's CSV export or KeePass database\n"
    "export - Writes every entry to a CSV file (plain text) or a KeePass database\n"
    "show   - Shows every field of an entry, the password after a question\n"
    "edit   - Changes the fields of an entry (user name, URL, notes...)\n"
    "history- Lists an entry's earlier versions and what changed in each\n"
    "merge  - Merges another copy of the vault, or a KeePass database\n"
    "totp   - Copies an entry's one-time code to the clipboard\n"
    "attach - Keeps a file in an entry (a key file, a scan...)\n"
    "detach - Removes a file kept in an entry\n";

// What the screen shows for a password typed in one go: the prompt, one
// redraw per key and the line end.
inline std::string entry(const std::string& password) {
    std::string shown = "Enter password: ";
    for (std::size_t i = 1; i <= password.size(); ++i) {
        shown += "\x1b[2K\rEnter password: " + std::string(i, '*');
    }
    return shown + "\n";
}

inline std::string verified_entry(const std::string& password) {
    return entry(password) + "For verification, please re-enter the password\n" + entry(password);
}

class Dialogue : public InTempDirectory {
protected:
    int run(FakeSystem& fake) {
        Console console = fake.console();
        OpenVault vault;
        vault.path = vault_;
        return run_console(console, vault);
    }

    // Opens a vault holding `database` under "mp", runs `words`, saves and
    // leaves; the screen.
    std::string save_after(const Database& database, const std::string& words) {
        given_vault("mp", database);
        FakeSystem fake(words + " save exit");
        fake.type("mp\r");
        EXPECT_EQ(run(fake), 0);
        return fake.out.str();
    }

    // A vault holding `database` under `master`, as an earlier run saved it.
    void given_vault(const std::string& master, const Database& database) {
        ASSERT_TRUE(save_database(vault_, master, database).ok());
    }

    // The same vault without the check record vardeko keeps beside it: a
    // copy from elsewhere, or from a vardeko that wrote none.
    void given_vault_from_elsewhere(const std::string& master, const Database& database) {
        given_vault(master, database);
        std::filesystem::remove(vault_ + ".check");
    }

    Database vault_contents(const std::string& master) {
        Database database;
        EXPECT_EQ(unlock_database(master, read_file(vault_), database), LoadResult::Loaded);
        return database;
    }

    // The same, sealed under vardeko's own derivation parameters (so that
    // opening it does not derive a stronger key).
    void given_sealed_vault(const std::string& master, const Database& database) {
        const SealKey key = new_seal_key(master);
        ASSERT_TRUE(save_database(vault_, master, database, {}, real_system(), &key).ok());
    }

    Database sealed_vault_contents(const std::string& master) {
        Database database;
        SealKey key;
        Secret contents = read_file(vault_);
        EXPECT_EQ(unlock_vault(master, contents, database, key), LoadResult::Loaded);
        return database;
    }
};


// Runs beside each other on one vault, each as it stands after unlocking.
class SaveBeside : public Dialogue {
protected:
    // This run, as it stands after unlocking the file under `master`.
    OpenVault opened(const std::string& master) {
        OpenVault vault;
        vault.path = vault_;
        VaultFile file = load_database(vault_);
        Database database;
        EXPECT_EQ(unlock_database(master, file.contents, database), LoadResult::Loaded);
        vault.table = TrackedTable(std::move(database));
        vault.master_password = master;
        know_file(vault, file.stamp, file.identity, std::nullopt, false);
        return vault;
    }

    static void set(OpenVault& vault, const std::string& key, const std::string& password) {
        vault.table.set(key, password);
    }

    // Runs one command of the loop on `vault` with its words and keys.
    static std::string command(Step (*run)(Console&, OpenVault&), OpenVault& vault, const std::string& words,
                               const std::string& keys = "") {
        FakeSystem fake(words);
        fake.type(keys);
        Console console = fake.console();
        EXPECT_EQ(run(console, vault), Step::Continue);
        return fake.out.str();
    }

    std::string save(OpenVault& vault, const std::string& answers = "", const std::string& keys = "") {
        FakeSystem fake(answers);
        fake.type(keys);
        Console console = fake.console();
        EXPECT_EQ(run_save(console, vault), Step::Continue);
        return fake.out.str();
    }
};

}  // namespace dialogue
