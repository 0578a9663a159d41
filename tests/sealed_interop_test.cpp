// Sealed files between vardeko and a second implementation of the format
// (tests/sealed_reference.py, Debian's python3 with python3-argon2 and
// python3-cryptography), both ways.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "printers.h"
#include "temp_directory.h"
#include "vault/vault_file.h"

using namespace vardeko;

namespace {

const SealParameters CHEAP{8 * 1024, 1, 1};

class SealedInterop : public InTempDirectory {
protected:
    void SetUp() override {
        InTempDirectory::SetUp();
        if (std::system("/usr/bin/python3 -c 'import argon2, cryptography' 2>/dev/null") != 0) {
            if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
                FAIL() << "Debian's python3 with python3-argon2 and python3-cryptography is needed";
            }
            GTEST_SKIP() << "python3-argon2 or python3-cryptography is not installed";
        }
    }

    // The script's exit status, and what it printed.
    int reference(const std::string& arguments, std::string& output) {
        const std::string command =
            "/usr/bin/python3 " + std::string(VARDEKO_SOURCE_DIR) + "/tests/sealed_reference.py " + arguments;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return -1;
        }
        char buffer[256];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, got);
        }
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace

TEST_F(SealedInterop, AFileTheOtherImplementationWroteOpensHere) {
    std::string output;
    ASSERT_EQ(reference("write " + vault_ + " 'two words' 8192 1 1 'bank=pass word' 'mail=' 'web=x!y'", output), 0);
    VaultFile file = load_database(vault_);
    ASSERT_EQ(file.state, FileState::Read);
    Database database;
    SealKey key;
    EXPECT_EQ(unlock_vault("two words", file.contents, database, key), LoadResult::Loaded);
    EXPECT_EQ(database, (Database{{"bank", "pass word"}, {"mail", ""}, {"web", "x!y"}}));
}

TEST_F(SealedInterop, AFileVardekoWroteOpensInTheOtherImplementation) {
    const SealKey key = new_seal_key("two words", CHEAP);
    ASSERT_TRUE(save_database(vault_, "two words", {{"web", "x!y"}, {"bank", "pass word"}, {"mail", ""}}, {},
                              real_system(), &key)
                    .ok());
    std::string output;
    EXPECT_EQ(reference("read " + vault_ + " 'two words'", output), 0);
    EXPECT_EQ(output, "bank=pass word\nmail=\nweb=x!y\n");
    std::string refused;
    EXPECT_EQ(reference("read " + vault_ + " 'two wordz'", refused), 3);
}
