// The sealed format where the crypto library refuses its cipher, through
// the built program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_vaults.h"
#include "terminal_session.h"

using namespace vardeko;
using namespace terminal;

using ::testing::HasSubstr;
using ::testing::Not;

// With the crypto library in FIPS mode (Debian's libgcrypt honours the
// variable as a host booted so), the sealed format's cipher is refused: a
// good sealed vault is said to be unopenable here, never damaged, and seal
// says why it cannot, before anything is changed.
class TerminalInFipsMode : public Terminal {
protected:
    void start_in_fips_mode() {
        std::vector<std::string> environment = ENVIRONMENT;
        environment.push_back("LIBGCRYPT_FORCE_FIPS_MODE=1");
        // The leak checker of the sanitized build would fail the run at its
        // end over what libgcrypt keeps in FIPS mode.
        environment.push_back("LSAN_OPTIONS=suppressions=" VARDEKO_SOURCE_DIR "/tests/lsan-libgcrypt-fips.supp");
        session_ = PtySession{};
        ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory_.string(), environment));
    }
};

TEST_F(TerminalInFipsMode, AGoodSealedVaultIsNotCalledDamaged) {
    const Secret sealed = bytes_of(PINNED_V2);
    write_file(vault_, sealed);
    start_in_fips_mode();
    ASSERT_TRUE(expect(session_, "The database file vardeko_db is sealed and cannot be opened here: the crypto "
                                 "library runs in FIPS mode, which refuses the sealed format's algorithms "
                                 "(ChaCha20-Poly1305); it was left as it is\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 3);
    EXPECT_THAT(session_.screen, Not(HasSubstr("damaged")));
    EXPECT_THAT(session_.screen, Not(HasSubstr(PROMPT)));
    EXPECT_EQ(read_file(vault_), sealed);
}

TEST_F(TerminalInFipsMode, SealSaysWhyItCannotAndTheLegacyVaultStaysAsItWas) {
    ASSERT_TRUE(save_database(vault_, "Summer2023!", {{"bank", "1"}}).ok());
    start_in_fips_mode();
    unlock("Summer2023!");
    command("seal");
    ASSERT_TRUE(expect(session_, "The database file cannot be sealed here: the crypto library runs in FIPS mode, "
                                 "which refuses the sealed format's algorithms (ChaCha20-Poly1305); nothing was "
                                 "changed\r\n"));
    command("set mail");
    type_new_password("m");
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_FALSE(file_is_sealed(vault_));
    EXPECT_EQ(contents_of(vault_, "Summer2023!"), (Database{{"bank", "1"}, {"mail", "m"}}));
}
