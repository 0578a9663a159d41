// Sealing a vault through the built program: seal, save, reopen; unseal;
// two runs on a sealed vault; files it cannot or must not open.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sample_vaults.h"
#include "terminal_session.h"

using namespace vardeko;
using namespace terminal;

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

namespace {

Database sealed_contents(const std::string& path, const std::string& master, SealedStamp* stamp = nullptr) {
    VaultFile file = load_database(path);
    Database database;
    SealKey key;
    EXPECT_EQ(unlock_vault(master, file.contents, database, key, stamp), LoadResult::Loaded);
    return database;
}

}  // namespace

TEST_F(Terminal, SealSaveReopenThenUnsealSaveReopen) {
    ASSERT_TRUE(save_database(vault_, "Summer2023!", {{"bank", "1"}}).ok());
    start();
    unlock("Summer2023!");
    command("seal");
    ASSERT_TRUE(
        expect(session_, "The database file will be sealed at the next save; it then opens only with vardeko\r\n"));
    command("seal");
    ASSERT_TRUE(expect(session_, "The database file is already sealed\r\n"));
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_TRUE(file_is_sealed(vault_));
    EXPECT_EQ(without_details(sealed_contents(vault_, "Summer2023!")), (Database{{"bank", "1"}}));

    // Reopened: the same dialogue, the same growing wait after a typo.
    start();
    ASSERT_TRUE(expect(session_, "Database file exists. Prompting for password...\r\n" + PROMPT));
    send_keys(session_, "Summer2024!\r");
    ASSERT_TRUE(expect(session_, "Invalid password...\r\n"));
    unlock("Summer2023!");
    command("set mail");
    type_new_password("m");
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    EXPECT_TRUE(file_is_sealed(vault_));
    command("unseal");
    ASSERT_TRUE(expect(session_, "The legacy format gives the passwords away to anyone with a copy of the file. "
                                 "Unseal it?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, "The database file will be written in the legacy format at the next save\r\n"));
    command("unseal");
    ASSERT_TRUE(expect(session_, "The database file is not sealed\r\n"));
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_FALSE(file_is_sealed(vault_));
    EXPECT_EQ(contents_of(vault_, "Summer2023!"), (Database{{"bank", "1"}, {"mail", "m"}}));
}

// A run that opened the vault in the legacy format while another sealed
// it keeps both runs' entries and does not write the legacy format back.
TEST_F(Terminal, TwoRunsOnASealedVaultKeepBothSidesAndTheSeal) {
    ASSERT_TRUE(save_database(vault_, "mp-long-enough", {{"old", "1"}}).ok());
    PtySession& a = session_;
    start();
    unlock("mp-long-enough");
    PtySession b;
    ASSERT_NO_FATAL_FAILURE(start_beside(b, "mp-long-enough"));
    command(a, "seal");
    command(a, "set alpha");
    type_new_password(a, "a");
    command(a, "save");
    ASSERT_TRUE(expect(a, "Save successful: true\r\n"));
    command(b, "set beta");
    type_new_password(b, "b");
    command(b, "save");
    EXPECT_THAT(expect(b, "Save successful: true\r\n"),
                Optional(EndsWith("Took from another save of vardeko_db: alpha (new)\r\n"
                                  "vardeko_db was sealed by another run; it is saved sealed\r\n"
                                  "Save successful: true\r\n")));
    EXPECT_TRUE(file_is_sealed(vault_));
    EXPECT_EQ(without_details(sealed_contents(vault_, "mp-long-enough")), (Database{{"alpha", "a"}, {"beta", "b"}, {"old", "1"}}));
    // And the sealing run takes in the other's next save as any merge.
    command(b, "set gamma");
    type_new_password(b, "g");
    command(b, "save");
    ASSERT_TRUE(expect(b, "Save successful: true\r\n"));
    command(a, "save");
    EXPECT_THAT(expect(a, "Save successful: true\r\n"),
                Optional(HasSubstr("Took from another save of vardeko_db: beta (new), gamma (new)\r\n")));
    EXPECT_EQ(without_details(sealed_contents(vault_, "mp-long-enough")),
              (Database{{"alpha", "a"}, {"beta", "b"}, {"gamma", "g"}, {"old", "1"}}));
    end_session(b);
}

// A sealed file whose contents were changed after sealing: the password is
// right, so the file is damaged, and that is said once.
TEST_F(Terminal, ADamagedSealedFileIsReportedNotRetried) {
    const SealKey key = new_seal_key("mp-long-enough", {8 * 1024, 1, 1});
    ASSERT_TRUE(save_database(vault_, "mp-long-enough", {{"bank", "1"}}, {}, real_system(), &key).ok());
    Secret file = read_file(vault_);
    file[file.size() - 20] = static_cast<char>(file[file.size() - 20] ^ 0x40);
    write_file(vault_, file);
    start();
    ASSERT_TRUE(expect(session_, PROMPT));
    send_keys(session_, "mp-long-enough\r");
    ASSERT_TRUE(expect(session_, "The database file vardeko_db is damaged: the password is right, but its contents "
                                 "are not what vardeko sealed; it was left as it is\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 3);
    EXPECT_EQ(read_file(vault_), file);

    // A later version's file: said without asking for a password.
    file[8] = 5;
    write_file(vault_, file);
    start();
    ASSERT_TRUE(expect(session_, "The database file vardeko_db is sealed in a way this vardeko cannot read (format "
                                 "version 5, this vardeko reads versions 1 to 4); it was left as it is\r\n"));
    EXPECT_EQ(wait_for_exit(session_), 3);
    EXPECT_THAT(session_.screen, Not(HasSubstr(PROMPT)));
}

// A legacy run whose save finds what another run sealed, in a form this
// version cannot open (a later version, a damaged header, a cut file), may
// overwrite it after yes, but never with the legacy format: only unseal
// writes that over a sealed file.
TEST_F(Terminal, OverwritingWhatWasSealedElsewhereKeepsTheSeal) {
    struct Case {
        std::string what;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"a later version", [](std::string& bytes) { bytes[8] = 0x7f; }},
        {"a damaged header", [](std::string& bytes) { bytes[3] ^= 0x01; }},
        {"a file cut to 6 bytes", [](std::string& bytes) { bytes.resize(6); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(save_database(vault_, "mp-long-enough", {{"old", "1"}}).ok());
        start();
        unlock("mp-long-enough");
        const SealKey key = new_seal_key("mp-long-enough");
        ASSERT_TRUE(save_database(vault_, "mp-long-enough", {{"old", "1"}}, {}, real_system(), &key).ok());
        const Secret sealed = read_file(vault_);
        std::string bytes(sealed.data(), sealed.size());
        c.damage(bytes);
        write_file(vault_, bytes);
        command("set mine");
        type_new_password("m");
        command("save");
        ASSERT_TRUE(expect(session_, "Overwrite it?: "));
        send_keys(session_, "y\r");
        EXPECT_TRUE(expect(session_, "vardeko_db was sealed by another run; it is saved sealed\r\n"
                                     "Save successful: true\r\n"));
        end_session(session_);
        EXPECT_TRUE(file_is_sealed(vault_));
        EXPECT_EQ(without_details(sealed_contents(vault_, "mp-long-enough")), (Database{{"mine", "m"}, {"old", "1"}}));
    }
}

// A sealed file of every version opens, and its next save writes the
// current version: a version 1 file with an identity of its own, the later
// ones with theirs and the next count, the details and deletions of
// versions 3 and 4 kept.
TEST_F(Terminal, ASealedFileOfEachVersionOpensAndIsSavedAsTheCurrentOne) {
    const Database pinned_v3 = pinned_v3_table();
    const Database pinned_v4 = pinned_v4_table();
    struct Case {
        std::string_view file;
        const Database& table;
        std::string printed;
        std::optional<SealedStamp> stamp;
    };
    const Case cases[] = {
        {PINNED, PINNED_TABLE, "bank\r\nmail\r\nzeta\r\n", std::nullopt},
        {PINNED_V2, PINNED_V2_TABLE, "a:b\r\nbank,home\r\nmail\r\nzeta\r\n",
         SealedStamp{PINNED_V2_STAMP.vault_id, PINNED_V2_STAMP.generation + 1}},
        {PINNED_V3, pinned_v3, "a:b\r\nbank\r\nmail\r\n",
         SealedStamp{PINNED_V3_STAMP.vault_id, PINNED_V3_STAMP.generation + 1}},
        {PINNED_V4, pinned_v4, "bank\r\nmail\r\nnotes\r\n",
         SealedStamp{PINNED_V4_STAMP.vault_id, PINNED_V4_STAMP.generation + 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        write_file(vault_, bytes_of(c.file));
        start();
        unlock("pinned-master");
        // Sealed with the format's cheapest derivation: written with vardeko's.
        ASSERT_TRUE(expect(session_, "vardeko_db was sealed with a weaker key derivation (8192 KiB, 1 pass) than "
                                     "vardeko's own; the next save seals it with 65536 KiB, 3 passes\r\n"));
        command("print");
        ASSERT_TRUE(expect(session_, c.printed));
        command("save");
        ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
        command("exit");
        EXPECT_EQ(wait_for_exit(session_), 0);
        const Secret file = read_file(vault_);
        ASSERT_GT(file.size(), 22u);
        EXPECT_EQ(file[8], SEALED_VERSION);
        EXPECT_EQ(std::string_view(file).substr(10, 12),
                  std::string_view("\x00\x00\x01\x00\x03\x00\x00\x00\x01\x00\x00\x00", 12));
        SealedStamp stamp;
        const Database saved = sealed_contents(vault_, "pinned-master", &stamp);
        EXPECT_EQ(saved, c.table);
        EXPECT_EQ(saved.deletions(), c.table.deletions());
        if (c.stamp) {
            EXPECT_EQ(stamp, *c.stamp);
        } else {
            EXPECT_EQ(stamp.vault_id.size(), VAULT_ID_SIZE);
        }
    }
}

// A first byte of 0x80 or above cannot start a legacy file, nor can the
// magic's seven bytes after it: a sealed file whose magic took a flipped
// bit, or that was cut short, is damaged, and said so without a password
// being asked for (read as a legacy file, the right password would be
// "Invalid password..." for ever).
TEST_F(Terminal, ADamagedMagicIsReportedAsDamagedNotReadAsLegacy) {
    const Secret sealed = bytes_of(PINNED_V2);
    struct Case {
        std::string why;
        Secret file;
        std::string problem;
        std::string marked = "its first byte marks a sealed vault";
    };
    std::vector<Case> cases;
    for (const std::size_t at : {std::size_t{1}, std::size_t{4}, std::size_t{7}}) {
        Secret file = sealed;
        file[at] = static_cast<char>(file[at] ^ 0x04);
        cases.push_back({"a bit flipped in byte " + std::to_string(at), file, "its first 8 bytes are not the sealed "
                                                                              "format's"});
    }
    cases.push_back({"cut to 7 bytes", sealed.substr(0, 7), "it ends after 7 bytes"});
    cases.push_back({"cut to 1 byte", sealed.substr(0, 1), "it ends after 1 byte"});
    // The first byte's top bit lost: the seven after it tell.
    Secret first_damaged = sealed;
    first_damaged[0] = '\x09';
    const std::string rest_marks = "the bytes after its first mark a sealed vault";
    cases.push_back({"the first byte 0x09", first_damaged, "its first 8 bytes are not the sealed format's", rest_marks});
    cases.push_back({"the first byte 0x09, cut to 7 bytes", first_damaged.substr(0, 7), "it ends after 7 bytes",
                     rest_marks});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        write_file(vault_, c.file);
        start();
        ASSERT_TRUE(expect(session_, "The database file vardeko_db is damaged: " + c.marked + ", but " + c.problem +
                                         "; it was left as it is\r\n"));
        EXPECT_EQ(wait_for_exit(session_), 3);
        EXPECT_THAT(session_.screen, Not(HasSubstr(PROMPT)));
        EXPECT_EQ(read_file(vault_), c.file);
    }
}

// A sync client or a restore puts an older copy of the sealed vault back
// while a run is open: the run's save says so and asks, rather than taking
// the old passwords in as another run's news.
TEST_F(Terminal, AnOlderCopyPutBackIsNotTakenForNews) {
    ASSERT_TRUE(save_database(vault_, "mp-long-enough", {{"bank", "bank-OLD"}}).ok());
    start();
    unlock("mp-long-enough");
    command("seal");
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    const Secret old_copy = read_file(vault_);
    command("set bank");
    ASSERT_TRUE(expect(session_, "do you want to reset?: "));
    send_keys(session_, "y\r");
    type_new_password("bank-NEW");
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    command("exit");
    ASSERT_EQ(wait_for_exit(session_), 0);

    start();
    unlock("mp-long-enough");
    write_file(vault_, old_copy);
    command("set mail");
    type_new_password("m");
    for (const std::string answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        command("save");
        ASSERT_TRUE(expect(session_, "vardeko_db holds an older copy of this vault than the one this run opened\r\n"
                                     "1 entry of the file would be lost\r\nOverwrite it?: "));
        send_keys(session_, answer + "\r");
        if (answer == "n") {
            ASSERT_TRUE(expect(session_, "Save successful: false\r\n"));
            EXPECT_EQ(read_file(vault_), old_copy);
        } else {
            ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
        }
    }
    EXPECT_EQ(without_details(sealed_contents(vault_, "mp-long-enough")), (Database{{"bank", "bank-NEW"}, {"mail", "m"}}));
}

// A copy of the sealed vault that was changed beside it (a sync client's
// conflict copy put back) has the count this run saw, or no count at all
// (the first sealed version, or the legacy file from before sealing): none
// is a later save of the vault, so none is merged as if it were, which
// would take this run's own keys for deleted ones.
TEST_F(Terminal, AForkOrACopyWithoutTheCountIsAskedAboutNotMerged) {
    const std::string master = "mp-long-enough";
    ASSERT_TRUE(save_database(vault_, master, {{"a", "1"}}).ok());
    const Secret legacy_copy = read_file(vault_);
    start();
    unlock(master);
    command("seal");
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    const Secret fork_base = read_file(vault_);
    command("set b");
    type_new_password("2");
    command("save");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));

    // Another run saved the copy once, as this run saved the vault.
    Database base;
    SealKey key;
    SealedStamp stamp;
    Secret copy = fork_base;
    ASSERT_EQ(unlock_vault(master, copy, base, key, &stamp), LoadResult::Loaded);
    ASSERT_EQ(stamp.generation, 1u);
    const SealedStamp forked{stamp.vault_id, 2};
    const std::string elsewhere = (directory_ / "fork").string();
    ASSERT_TRUE(save_database(elsewhere, master, {{"a", "1"}, {"c", "3"}}, {}, real_system(), &key, &forked).ok());
    const Secret fork = read_file(elsewhere);
    ASSERT_EQ(run_without_terminal({"/usr/bin/python3", VARDEKO_SOURCE_DIR "/tests/sealed_reference.py", "write1",
                                    elsewhere, master, "8192", "1", "1", "a=1", "x=9"},
                                   ENVIRONMENT)
                  .status,
              0);
    const Secret version_1_copy = read_file(elsewhere);

    command("set d");
    type_new_password("4");
    const std::string without_count = "vardeko_db holds this vault without the save count of the sealed file this run "
                                      "opened (an older copy, or another run unsealed it)\r\n";
    struct Case {
        const char* name;
        const Secret& file;
        std::string found;
    };
    const Case cases[] = {
        {"a fork", fork,
         "vardeko_db holds a copy of this vault that was changed apart from the one this run opened, not a later save "
         "of it\r\n1 entry of the file would be lost\r\n"},
        {"the first sealed version", version_1_copy, without_count + "1 entry of the file would be lost\r\n"},
        {"the legacy file from before sealing", legacy_copy, without_count + "0 entries of the file would be lost\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(vault_, c.file);
        command("save");
        ASSERT_TRUE(expect(session_, c.found + "Overwrite it?: "));
        send_keys(session_, "n\r");
        ASSERT_TRUE(expect(session_, "Save successful: false\r\n"));
        EXPECT_EQ(read_file(vault_), c.file);
    }
    write_file(vault_, fork);
    command("save");
    ASSERT_TRUE(expect(session_, "Overwrite it?: "));
    send_keys(session_, "y\r");
    ASSERT_TRUE(expect(session_, "Save successful: true\r\n"));
    command("exit");
    EXPECT_EQ(wait_for_exit(session_), 0);
    EXPECT_EQ(without_details(sealed_contents(vault_, master)), (Database{{"a", "1"}, {"b", "2"}, {"d", "4"}}));
}
