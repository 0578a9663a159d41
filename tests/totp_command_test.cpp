// totp on a scripted console with its clock set: the code copied in the
// dialogue, written from the arguments, a counter moved on and saved; and
// edit refusing an otp field no code can be made from.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "console/one_shot.h"
#include "dialogue.h"
#include "vault/entry_details.h"

using namespace vardeko;
using namespace dialogue;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// RFC 6238's SHA1 seed, "12345678901234567890".
const std::string SEED = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
// 17 seconds before the step of RFC 6238's 1111111109 ends.
const std::int64_t SEVENTEEN_LEFT = 1111111093;

FileTime time_at(std::int64_t seconds) {
    return std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
}

Secret with_otp(const std::string& otp) {
    EntryDetails details;
    details.otp.assign(otp);
    return encode_details(details);
}

EntryDetails details_in(const Database& database, const std::string& key) {
    const std::optional<Database::Entry> entry = database.find_entry(key);
    EXPECT_TRUE(entry.has_value());
    const std::optional<EntryDetails> details = entry ? decode_details(entry->details) : std::nullopt;
    return details ? *details : EntryDetails();
}

struct Lines {
    std::string text;
    std::size_t next = 0;
    PasswordLines source{[this] { return next < text.size() ? static_cast<unsigned char>(text[next++]) : -1; },
                         "file descriptor 3"};
};

class Totp : public Dialogue {
protected:
    void given_entries(const std::string& site_otp) {
        const Secret details = with_otp(site_otp);
        given_sealed_vault("mp", {{"site", "pw", std::string_view(details)}, {"mail", "m"}});
    }

    struct Outcome {
        int status;
        std::string data;
        std::string messages;
    };

    Outcome one_shot(const std::vector<std::string>& words, std::int64_t now) {
        FakeSystem fake;
        fake.time = time_at(now);
        Lines master{"mp\n"};
        std::ostringstream data;
        Console console = fake.console();
        run_as_one_shot(console, data, false);
        OpenVault vault;
        vault.path = vault_;
        const int status = run_one_shot(console, vault, OneShot{words, false, &master.source, nullptr});
        return {status, data.str(), fake.out.str()};
    }
};

}  // namespace

TEST_F(Totp, CopiesTheCodeOfTheTimeAndSaysHowLongItHolds) {
    given_entries("otpauth://totp/ACME?digits=8&secret=" + SEED);
    FakeSystem fake("totp site totp mail totp nope exit");
    fake.time = time_at(SEVENTEEN_LEFT);
    fake.type("mp\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("(Totp) Enter Key: Code for <site> copied; valid for 17 more seconds\n"
                                          "The clipboard will be cleared in 45 seconds\n"
                                          "Enter Command: (Totp) Enter Key: Key <mail> has no one-time code\n"
                                          "Enter Command: (Totp) Enter Key: Key <nope> does not exist\n"));
    EXPECT_THAT(fake.copied, ElementsAre("07081804"));
    EXPECT_THAT(fake.to_clear, ElementsAre("07081804"));
    EXPECT_THAT(fake.out.str(), Not(HasSubstr("07081804")));
}

// With a second left, the code would expire before it is pasted: totp
// says so, waits on the system's clock and gives the next one (RFC 6238's
// codes of 1111111109 and 1111111111, which are of consecutive steps).
TEST_F(Totp, ACodeAboutToChangeIsNotGivenOutButTheNextOneIs) {
    given_entries("otpauth://totp/ACME?digits=8&secret=" + SEED);
    FakeSystem fake("totp site exit");
    fake.time = time_at(1111111109);
    fake.type("mp\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("(Totp) Enter Key: The code for <site> changes in 1 second; waiting for the "
                                          "next one\nCode for <site> copied; valid for 30 more seconds\n"));
    EXPECT_THAT(fake.pauses, ElementsAre(std::chrono::milliseconds(1000)));
    EXPECT_THAT(fake.copied, ElementsAre("14050471"));
    // From the arguments too: a script gets a code that holds.
    const Outcome written = one_shot({"totp", "site"}, 1111111109);
    EXPECT_EQ(written.status, 0) << written.messages;
    EXPECT_EQ(written.data, "14050471\n");
    EXPECT_THAT(written.messages, HasSubstr("changes in 1 second; waiting for the next one\n"));
}

TEST_F(Totp, ACounterCodeMovesTheCounterOnForTheNextOne) {
    given_entries("otpauth://hotp/ACME?secret=" + SEED + "&counter=3&issuer=ACME");
    FakeSystem fake("totp site totp site save exit");
    fake.time = time_at(SEVENTEEN_LEFT);
    fake.type("mp\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("(Totp) Enter Key: Code for <site> copied\nThe clipboard will be cleared"));
    // RFC 4226's codes for counters 3 and 4.
    EXPECT_THAT(fake.copied, ElementsAre("969429", "338314"));
    EXPECT_EQ(std::string_view(details_in(sealed_vault_contents("mp"), "site").otp),
              "otpauth://hotp/ACME?secret=" + SEED + "&counter=5&issuer=ACME");
}

// The last counter a field can hold makes no code: the counter after it
// would wrap to 0 and give the first codes out again.
TEST_F(Totp, ACounterAtItsEndMakesNoCode) {
    given_entries("otpauth://hotp/x?secret=" + SEED + "&counter=18446744073709551614");
    FakeSystem fake("totp site totp site save exit");
    fake.type("mp\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(),
                HasSubstr("(Totp) Enter Key: The one-time code of <site> cannot be made: its counter is at its end\n"));
    EXPECT_EQ(fake.copied.size(), 1u);
    EXPECT_EQ(std::string_view(details_in(sealed_vault_contents("mp"), "site").otp),
              "otpauth://hotp/x?secret=" + SEED + "&counter=18446744073709551615");
    EXPECT_EQ(one_shot({"totp", "site"}, 59).status, 2);
}

TEST_F(Totp, AStoredFieldNoCodeCanBeMadeFromIsNamedWithItsReason) {
    given_entries("otpauth://totp/ACME?secret=" + SEED + "&digits=12");
    FakeSystem fake("totp site exit");
    fake.type("mp\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("The one-time code of <site> cannot be made: digits must be 6 to 10\n"));
    EXPECT_TRUE(fake.copied.empty());
}

TEST_F(Totp, FromTheArgumentsWritesTheCodeAloneAndSavesOnlyAMovedCounter) {
    given_entries("JBSW Y3DP EHPK 3PXP");
    const Secret before = read_file(vault_);
    // Nine seconds before its step ends: the code is given at once.
    Outcome outcome = one_shot({"totp", "site"}, 50);
    EXPECT_EQ(outcome.status, 0);
    // The code of that secret for seconds 30 to 59, as Python's hmac makes it.
    EXPECT_EQ(outcome.data, "996554\n");
    EXPECT_THAT(outcome.messages, Not(HasSubstr("copied")));
    EXPECT_EQ(read_file(vault_), before);

    outcome = one_shot({"totp", "mail"}, 59);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.data, "");
    EXPECT_THAT(outcome.messages, HasSubstr("Key <mail> has no one-time code\n"));

    given_entries("otpauth://hotp/x?secret=" + SEED + "&counter=0");
    outcome = one_shot({"totp", "site"}, 59);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.data, "755224\n");
    EXPECT_EQ(std::string_view(details_in(sealed_vault_contents("mp"), "site").otp),
              "otpauth://hotp/x?secret=" + SEED + "&counter=1");
    EXPECT_EQ(one_shot({"totp", "site"}, 59).data, "287082\n");
}

// A counter moved on is no change of the user's: it keeps no earlier
// version, which would push the entry's earlier passwords out of its
// history after ten codes.
TEST_F(Totp, CodesOfACounterKeepTheEntrysEarlierVersions) {
    EntryDetails details;
    details.otp.assign("otpauth://hotp/x?secret=" + SEED + "&counter=0");
    add_to_history(details, "first-pw", EntryFields{}, 1000);
    add_to_history(details, "second-pw", EntryFields{}, 2000);
    const Secret encoded = encode_details(details);
    given_sealed_vault("mp", {{"site", "pw", std::string_view(encoded)}});
    for (std::size_t i = 0; i < HISTORY_KEPT + 1; ++i) {
        ASSERT_EQ(one_shot({"totp", "site"}, 59).status, 0);
    }
    const EntryDetails after = details_in(sealed_vault_contents("mp"), "site");
    EXPECT_EQ(std::string_view(after.otp), "otpauth://hotp/x?secret=" + SEED + "&counter=11");
    ASSERT_EQ(after.history.size(), 2u);
    EXPECT_EQ(std::string_view(after.history[0].password), "first-pw");
    EXPECT_EQ(std::string_view(after.history[1].password), "second-pw");
}

TEST_F(Totp, EditRefusesAnOtpFieldNoCodeCanBeMadeFrom) {
    const std::string stored = "otpauth://totp/ACME?secret=" + SEED;
    given_entries(stored);
    // Every field kept but the otp one, typed masked.
    FakeSystem fake("edit site\n\n\n\n\n\n\n\n\nexit\n");
    fake.type("mp\r" + stored + "&period=0\r");
    EXPECT_EQ(run(fake), 0);
    EXPECT_THAT(fake.out.str(), HasSubstr("The otp field was not set: the period must be 1 to 86400 seconds\n"));
    EXPECT_THAT(fake.out.str(), HasSubstr("Key <site> keeps its fields\n"));

    // From the arguments: refused with its status and the file as it was,
    // then a good one filed.
    const auto edit = [this](const std::string& typed) {
        FakeSystem given;
        Lines master{"mp\n"};
        Lines value{typed};
        Console console = given.console();
        OpenVault vault;
        vault.path = vault_;
        const int status =
            run_one_shot(console, vault, OneShot{{"edit", "site", "otp"}, false, &master.source, &value.source});
        return std::make_pair(status, given.out.str());
    };
    const Secret before = read_file(vault_);
    const auto [refused, said] = edit("not base32!\n");
    EXPECT_EQ(refused, EXIT_USAGE);
    EXPECT_THAT(said, HasSubstr("The otp field was not set: the secret is not base32\n"));
    EXPECT_EQ(read_file(vault_), before);
    EXPECT_EQ(edit("JBSWY3DPEHPK3PXP\n").first, 0);
    EXPECT_EQ(std::string_view(details_in(sealed_vault_contents("mp"), "site").otp), "JBSWY3DPEHPK3PXP");
}
