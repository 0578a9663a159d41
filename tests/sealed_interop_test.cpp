// Sealed files between vardeko and a second implementation of the format
// (tests/sealed_reference.py, Debian's python3 with python3-argon2 and
// python3-cryptography), both ways.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "printers.h"
#include "temp_directory.h"
#include "vault/vault_file.h"

using namespace vardeko;
using namespace std::string_literals;

namespace {

// The same settings as the "8192 1 1" in the script's commands (8 * 1024 = 8192), so files go both
// ways at one key-derivation cost.
const SealParameters CHEAP{8 * 1024, 1, 1};

// Checks for the script's Python modules before each test; reference() then runs the script with
// the same /usr/bin/python3, so the check holds for the interpreter that is used.
class SealedInterop : public InTempDirectory {
protected:
    void SetUp() override {
        InTempDirectory::SetUp();
        if (std::system("/usr/bin/python3 -c 'import argon2, cryptography' 2>/dev/null") != 0) {
            // Being set is enough, even to an empty value: a missing module is then a failure
            // instead of a skip. Either way GoogleTest does not run the test's body.
            if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
                FAIL() << "Debian's python3 with python3-argon2 and python3-cryptography is needed";
            }
            GTEST_SKIP() << "python3-argon2 or python3-cryptography is not installed";
        }
    }

    // The script's exit status, and what it printed.
    int reference(const std::string& arguments, std::string& output) {
        // The line goes through a shell, so callers put quotes around words that hold blanks, such
        // as 'two words'.
        const std::string command =
            "/usr/bin/python3 " + std::string(VARDEKO_SOURCE_DIR) + "/tests/sealed_reference.py " + arguments;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return -1;
        }
        // Output is appended, so callers pass an empty string. Reading goes on to the end of the
        // pipe before pclose, or the script could be cut off while still writing.
        char buffer[256];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, got);
        }
        // pclose waits for the script and returns a wait status, not an exit code. A script ended
        // by a signal gives -1, which no real exit code (0 to 255) can equal.
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace

TEST_F(SealedInterop, FilesTheOtherImplementationWroteOpenHere) {
    struct Case {
        std::string command;
        Database table;
        std::optional<SealedStamp> stamp;
    };
    // The version 1 case expects a default stamp, the version 2 case the very id and generation
    // given to the script. Plain "write" is given no id, so its stamp is nullopt here and only the
    // id's length is checked. The s suffix matters: the id begins with a zero byte, at which an
    // ordinary C string would end. 'k:=,' is split at its equals sign into the key "k:" and the
    // password ",".
    const Case cases[] = {
        {"write1 " + vault_ + " 'two words' 8192 1 1 'bank=pass word' 'mail=' 'web=x!y'",
         {{"bank", "pass word"}, {"mail", ""}, {"web", "x!y"}},
         SealedStamp{}},
        {"write2 " + vault_ + " 'two words' 8192 1 1 000102030405060708090a0b0c0d0e0f 42 'a,b=c:d' 'k:=,' 'mail='",
         {{"a,b", "c:d"}, {"k:", ","}, {"mail", ""}},
         SealedStamp{"\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"s, 42}},
        {"write " + vault_ + " 'two words' 8192 1 1", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string output;
        // Each case writes to the same path, so a failed write has to stop the test here;
        // otherwise the file of the case before would be read.
        ASSERT_EQ(reference(c.command, output), 0);
        VaultFile file = load_database(vault_);
        ASSERT_EQ(file.state, FileState::Read);
        Database database;
        SealKey key;
        SealedStamp stamp;
        EXPECT_EQ(unlock_vault("two words", file.contents, database, key, &stamp), LoadResult::Loaded);
        EXPECT_EQ(database, c.table);
        if (c.stamp) {
            EXPECT_EQ(stamp, *c.stamp);
        } else {
            EXPECT_EQ(stamp.vault_id.size(), VAULT_ID_SIZE);
        }
    }
}

// Version 1's records cannot hold the separators: a writer that put them
// there made records that do not parse, and the file is refused as
// damaged rather than opened with entries cut or lost.
TEST_F(SealedInterop, AVersion1FileWithSeparatorsInsideIsDamaged) {
    // Each of the two separators is tried once in the key and once in the password.
    for (const std::string entry : {"'a:b=c'", "'a,b=c'", "'a=b,c'", "'a=b:c'"}) {
        SCOPED_TRACE(entry);
        std::string output;
        ASSERT_EQ(reference("write1 " + vault_ + " 'two words' 8192 1 1 'bank=1' " + entry, output), 0);
        VaultFile file = load_database(vault_);
        Database database;
        SealKey key;
        // The password is the right one, so the refusal comes from the records and not from the
        // key.
        EXPECT_EQ(unlock_vault("two words", file.contents, database, key), LoadResult::Damaged);
        // The well-formed bank=1 in the same file must not come through either: a damaged file
        // yields no entries at all.
        EXPECT_TRUE(database.empty());
    }
}

TEST_F(SealedInterop, AFileVardekoWroteOpensInTheOtherImplementation) {
    const SealKey key = new_seal_key("two words", CHEAP);
    // The generation is above 4294967295, so a writer or reader that kept only 32 bits of it would
    // be caught.
    const SealedStamp stamp{"\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf"s, 1234567890123};
    // The key "a:b" and password "c,d" hold both separators, which a version 2 file has to carry
    // unchanged. The entries are given out of order; the script prints them sorted.
    ASSERT_TRUE(save_database(vault_, "two words",
                              {{"web", "x!y"}, {"bank", "pass word"}, {"mail", ""}, {"a:b", "c,d"}}, {},
                              real_system(), &key, &stamp)
                    .ok());
    std::string output;
    EXPECT_EQ(reference("read " + vault_ + " 'two words'", output), 0);
    EXPECT_EQ(output, "a:b=c,d\nbank=pass word\nmail=\nweb=x!y\n");
    std::string stamp_output;
    EXPECT_EQ(reference("stamp " + vault_ + " 'two words'", stamp_output), 0);
    EXPECT_EQ(stamp_output, "version 2\nidentity a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\ngeneration 1234567890123\n");
    std::string refused;
    // A wrong password has an exit status of its own. An uncaught Python exception would exit with
    // 1, so a crash cannot pass for a refusal.
    EXPECT_EQ(reference("read " + vault_ + " 'two wordz'", refused), 3);
}
