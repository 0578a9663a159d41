// The vault in a git repository, with the real git: a bare repository and
// two clones of it, each set up with git-setup, both changing the vault
// and pulling the other's change, so that git itself runs the merge driver
// and the text conversion as a user's git does. The versions each clone
// commits are written with the vault's own code where their times matter,
// so that no test waits for the clock.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "terminal_session.h"
#include "vault/entry_details.h"
#include "vault/sealed_format.h"

using namespace terminal;

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string MASTER = "Master12";
// Times of the versions' changes: the later one wins a field both changed.
const std::int64_t EARLIER = 1'700'000'000;
const std::int64_t LATER = EARLIER + 60;

enum class Format { Sealed, Legacy };

// For the shell: any name, quotes and all.
std::string quoted(const std::string& word) {
    std::string text = "'";
    for (const char byte : word) {
        text += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
    }
    return text + "'";
}

class GitClones : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        const std::filesystem::path runtime = directory_ / "run";
        std::filesystem::create_directories(runtime);
        chmod(runtime.c_str(), 0700);
        std::filesystem::create_directories(directory_ / "home");
        environment_ = ENVIRONMENT;
        for (const std::string& variable :
             {"VARDEKO_RUNTIME_DIR=" + runtime.string(), "HOME=" + (directory_ / "home").string(),
              std::string("GIT_CONFIG_NOSYSTEM=1"), std::string("GIT_AUTHOR_NAME=A"),
              std::string("GIT_AUTHOR_EMAIL=a@example.org"), std::string("GIT_COMMITTER_NAME=A"),
              std::string("GIT_COMMITTER_EMAIL=a@example.org")}) {
            environment_.push_back(variable);
        }
        write_file("master", MASTER + "\n");
        ASSERT_EQ(run(".", "git init -q --bare remote.git && git clone -q remote.git a 2>/dev/null").status, 0);
    }

    void TearDown() override {
        run(".", "\"$VARDEKO\" lock");
        Terminal::TearDown();
    }

    Scripted run(const std::string& clone, const std::string& line) {
        return run_script(directory_ / clone, line, environment_);
    }

    std::string in(const std::string& clone, const std::string& name) const {
        return (directory_ / clone / name).string();
    }

    // A one-shot command on the clone's vault with the master password.
    std::string vardeko(const std::string& words) const {
        return "\"$VARDEKO\" --vault " + quoted(name_) + " --password-fd 3 " + words + " 3<../master";
    }

    // Clone a holds the first commit of the vault with `entries`, set up
    // and pushed; clone b is cloned from it and set up too.
    void start_with(Format format, const Database& entries, const std::string& name = DATABASE_FILE_NAME) {
        name_ = name;
        format_ = format;
        if (format == Format::Sealed) {
            // The cheapest derivation a reader takes, for the tests' speed.
            key_ = new_seal_key(MASTER, SealParameters{8 * 1024, 1, 1});
            const SealedStamp stamp{new_vault_id(), 1};
            ASSERT_TRUE(save_database(in("a", name), MASTER, entries, {}, real_system(), &key_, &stamp).ok());
        } else {
            ASSERT_TRUE(save_database(in("a", name), MASTER, entries).ok());
        }
        const Scripted set_up = run("a", "\"$VARDEKO\" --vault " + quoted(name) + " git-setup");
        ASSERT_EQ(set_up.status, 0) << set_up.err;
        ASSERT_EQ(run("a", "git add .gitattributes .gitignore " + quoted(name) + " && git commit -qm first && git push -q origin HEAD 2>/dev/null").status, 0);
        ASSERT_EQ(run(".", "git clone -q remote.git b").status, 0);
        ASSERT_EQ(run("b", "\"$VARDEKO\" --vault " + quoted(name) + " git-setup").status, 0);
        // Where run_script keeps what the shell line writes.
        for (const std::string clone : {"a", "b"}) {
            std::ofstream(directory_ / clone / ".git" / "info" / "exclude", std::ios::app) << "/elsewhere/\n";
        }
    }

    // The clone's vault as the vault's code reads it.
    Database opened(const std::string& clone) const {
        VaultFile file = load_database(in(clone, name_));
        Database table;
        SealKey key = key_;
        EXPECT_EQ(unlock_vault(MASTER, file.contents, table, key), LoadResult::Loaded);
        return table;
    }

    // Files `password` and `fields` under `key` in the clone's vault,
    // changed at `when`, as a save of that clone would, and commits it.
    void change(const std::string& clone, const std::string& key, const std::string& password,
                const std::vector<std::pair<std::string, std::string>>& fields, std::int64_t when) {
        VaultFile file = load_database(in(clone, name_));
        Database table;
        SealKey sealed_key = key_;
        SealedStamp stamp;
        ASSERT_EQ(unlock_vault(MASTER, file.contents, table, sealed_key, &stamp), LoadResult::Loaded);
        const std::optional<Database::Entry> before = table.find_entry(key);
        EntryDetails details = before ? merged_side(before->details) : EntryDetails{};
        if (before && before->password != password) {
            add_to_history(details, before->password, details, when);
        }
        for (const auto& [name, value] : fields) {
            set_field(details, name, value);
        }
        details.created = details.created == 0 ? when : details.created;
        details.modified = when;
        table.set(key, password, format_ == Format::Sealed ? std::string_view(encode_details(details)) : "");
        ++stamp.generation;
        const SaveResult saved = format_ == Format::Sealed
                                     ? save_database(in(clone, name_), MASTER, table, {}, real_system(), &key_, &stamp)
                                     : save_database(in(clone, name_), MASTER, table);
        ASSERT_TRUE(saved.ok());
        ASSERT_EQ(run(clone, "git commit -qam '" + clone + " changes " + key + "'").status, 0);
    }

    void push(const std::string& clone) { ASSERT_EQ(run(clone, "git push -q 2>/dev/null").status, 0); }

    Scripted unlock(const std::string& clone) { return run(clone, vardeko("unlock")); }

    Scripted pull(const std::string& clone) { return run(clone, "git pull --no-rebase --no-edit"); }

    std::vector<std::string> environment_;
    std::string name_ = DATABASE_FILE_NAME;
    Format format_ = Format::Sealed;
    SealKey key_;
};

EntryDetails details_of(const Database& table, const std::string& key) {
    const std::optional<Database::Entry> entry = table.find_entry(key);
    return entry ? merged_side(entry->details) : EntryDetails{};
}

// The three ways two clones change one vault, each pulled through a
// session of the vault: different entries, different fields of one
// entry, and one field of one entry, which the later change wins with the
// other password kept in the history.
TEST_F(GitClones, PullMergesWhatBothClonesChangedThroughTheSession) {
    start_with(Format::Sealed, {{"bank", "bank-0"}, {"mail", "mail-0"}});
    // Different entries, and different fields of bank.
    change("a", "mail", "mail-a", {}, EARLIER);
    change("a", "bank", "bank-0", {{"url", "https://bank.example"}}, EARLIER);
    push("a");
    change("b", "shop", "shop-b", {}, EARLIER);
    change("b", "bank", "bank-0", {{"username", "bob"}}, EARLIER);
    ASSERT_EQ(unlock("b").status, 0);
    const Scripted first = pull("b");
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_THAT(first.err, HasSubstr("vardeko merged vardeko_db, taking from the other branch mail (changed)\n"
                                     "  bank: the fields each branch changed are both kept\n"));
    Database merged = opened("b");
    EXPECT_EQ(merged.find("mail"), "mail-a");
    EXPECT_EQ(merged.find("shop"), "shop-b");
    EXPECT_EQ(details_of(merged, "bank").url, "https://bank.example");
    EXPECT_EQ(details_of(merged, "bank").username, "bob");

    // One field of one entry: a's later password wins, b's is kept.
    push("b");
    ASSERT_EQ(run("a", "git pull -q --no-rebase").status, 0);
    change("b", "bank", "bank-b", {}, EARLIER + 1);
    change("a", "bank", "bank-a", {}, LATER);
    push("a");
    const Scripted second = pull("b");
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_THAT(second.err, HasSubstr("bank: both branches changed password; the other branch's, the later, is kept"));
    merged = opened("b");
    EXPECT_EQ(merged.find("bank"), "bank-a");
    EXPECT_TRUE(holds_password(details_of(merged, "bank").history, "bank-b"));
    EXPECT_EQ(details_of(merged, "bank").username, "bob");
    // The merge is committed, and the working tree is clean.
    EXPECT_EQ(run("b", "git status --porcelain").out, "");
}

// A legacy vault merges entries changed on one side each; the same
// password changed on both has no times to decide by: git is told of a
// conflict and ours stays, byte for byte.
TEST_F(GitClones, LegacyVaultMergesEntriesAndLeavesABothWaysPasswordConflicted) {
    start_with(Format::Legacy, {{"bank", "bank-0"}, {"mail", "mail-0"}});
    change("a", "mail", "mail-a", {}, EARLIER);
    push("a");
    change("b", "shop", "shop-b", {}, EARLIER);
    ASSERT_EQ(unlock("b").status, 0);
    const Scripted merged = pull("b");
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(opened("b"), (Database{{"bank", "bank-0"}, {"mail", "mail-a"}, {"shop", "shop-b"}}));
    // The diff of a legacy vault: digests under a key stretched from the
    // session's password; without a session, what the file is.
    const Scripted shown = run("b", "git log -p");
    EXPECT_THAT(shown.out, AllOf(HasSubstr("+\"mail\" password #"), Not(HasSubstr("mail-a")), Not(HasSubstr("mail-0"))));
    ASSERT_EQ(run("b", "\"$VARDEKO\" lock").status, 0);
    EXPECT_THAT(run("b", "git log -p").out, HasSubstr("+A vardeko vault in the legacy format (obscured, not encrypted)"));

    push("b");
    ASSERT_EQ(run("a", "git pull -q --no-rebase").status, 0);
    change("a", "bank", "bank-a", {}, EARLIER);
    push("a");
    change("b", "bank", "bank-b", {}, EARLIER);
    const std::string ours = contents(in("b", name_));
    ASSERT_EQ(unlock("b").status, 0);
    const Scripted conflicted = pull("b");
    EXPECT_NE(conflicted.status, 0);
    EXPECT_THAT(conflicted.err, HasSubstr("both branches changed the password of bank, and the legacy format keeps "
                                          "no times"));
    EXPECT_THAT(conflicted.out, HasSubstr("CONFLICT"));
    EXPECT_EQ(contents(in("b", name_)), ours);
}

// Without a session and without a terminal the driver cannot open the
// vault: git marks it conflicted, and the file is ours whole. Once
// unlocked, git checkout -m runs the driver again.
TEST_F(GitClones, DriverWithoutTheKeyLeavesAConflictAndOursWhole) {
    start_with(Format::Sealed, {{"bank", "bank-0"}});
    change("a", "mail", "mail-a", {}, EARLIER);
    push("a");
    change("b", "shop", "shop-b", {}, EARLIER);
    const std::string ours = contents(in("b", name_));
    const Scripted conflicted = pull("b");
    EXPECT_NE(conflicted.status, 0);
    EXPECT_THAT(conflicted.err, AllOf(HasSubstr("vardeko could not merge vardeko_db"),
                                      HasSubstr("no session holds the vault and there is no terminal"),
                                      HasSubstr("run vardeko unlock")));
    EXPECT_THAT(run("b", "git status --porcelain").out, HasSubstr("UU vardeko_db"));
    EXPECT_EQ(contents(in("b", name_)), ours);
    // No temporary file of the driver's is left in the working tree.
    EXPECT_THAT(run("b", "git status --porcelain --ignored").out, Not(HasSubstr("??")));

    ASSERT_EQ(unlock("b").status, 0);
    const Scripted again = run("b", "git checkout -m -- vardeko_db && git add vardeko_db");
    ASSERT_EQ(again.status, 0) << again.err;
    const Database merged = opened("b");
    EXPECT_EQ(merged.find("mail"), "mail-a");
    EXPECT_EQ(merged.find("shop"), "shop-b");
}

// A side under another master password does not open with the key the
// session holds: a conflict that says which side, ours whole.
TEST_F(GitClones, SideUnderAnotherMasterPasswordIsAConflictNamingIt) {
    start_with(Format::Sealed, {{"bank", "bank-0"}});
    const SealKey other = new_seal_key("Other123", SealParameters{8 * 1024, 1, 1});
    const SealedStamp stamp{new_vault_id(), 5};
    ASSERT_TRUE(
        save_database(in("a", name_), "Other123", {{"bank", "bank-a"}}, {}, real_system(), &other, &stamp).ok());
    ASSERT_EQ(run("a", "git commit -qam reset && git push -q 2>/dev/null").status, 0);
    change("b", "shop", "shop-b", {}, EARLIER);
    const std::string ours = contents(in("b", name_));
    ASSERT_EQ(unlock("b").status, 0);
    const Scripted conflicted = pull("b");
    EXPECT_NE(conflicted.status, 0);
    EXPECT_THAT(conflicted.err, HasSubstr("the other branch's version does not open with the key the vault's "
                                          "session holds"));
    EXPECT_EQ(contents(in("b", name_)), ours);
}

// At the terminal git runs the driver with it: the master password is
// asked there, masked, and the merge goes on.
class AtTheTerminal : public GitClones, public ::testing::WithParamInterface<Format> {};

TEST_P(AtTheTerminal, DriverAsksForThePassword) {
    start_with(GetParam(), {{"bank", "bank-0"}});
    change("a", "mail", "mail-a", {}, EARLIER);
    push("a");
    change("b", "shop", "shop-b", {}, EARLIER);
    std::vector<std::string> environment = environment_;
    PtySession git;
    ASSERT_TRUE(start_session(git, "/usr/bin/git", (directory_ / "b").string(), environment,
                              {"pull", "--no-rebase", "--no-edit"}));
    ASSERT_TRUE(expect(git, "vardeko merges vardeko_db: enter its master password (Enter alone leaves it "
                            "conflicted)\r\n" +
                                PROMPT));
    send_keys(git, "wrong\r");
    ASSERT_TRUE(expect(git, "Invalid password...\r\n"));
    ASSERT_TRUE(expect(git, PROMPT));
    send_keys(git, MASTER + "\r");
    ASSERT_TRUE(expect(git, "vardeko merged vardeko_db, taking from the other branch mail (new)"));
    EXPECT_EQ(wait_for_exit(git), 0);
    EXPECT_THAT(git.screen, Not(HasSubstr(MASTER)));
    const Database merged = opened("b");
    EXPECT_TRUE(merged.contains("mail") && merged.contains("shop") && merged.contains("bank"));
}

INSTANTIATE_TEST_SUITE_P(Formats, AtTheTerminal, ::testing::Values(Format::Sealed, Format::Legacy),
                         [](const ::testing::TestParamInfo<Format>& format) {
                             return format.param == Format::Sealed ? std::string("Sealed") : std::string("Legacy");
                         });

// A clone that sealed the vault merges with one that kept the legacy
// format: the legacy session's password opens the sealed side, and the
// merge is sealed. The vault's name holds blanks and quotes, which git
// hands the driver as its shell needs them.
TEST_F(GitClones, LegacyAndSealedSidesMergeUnderOnePasswordWhateverTheVaultsName) {
    const std::string name = "my \"vault\" it's";
    start_with(Format::Legacy, {{"bank", "bank-0"}}, name);
    EXPECT_THAT(run("a", "git check-attr merge diff -- " + quoted(name)).out,
                AllOf(HasSubstr(": merge: vardeko\n"), HasSubstr(": diff: vardeko\n")));
    ASSERT_EQ(run("a", vardeko("--yes seal") + " && git commit -qam sealed && git push -q 2>/dev/null").status, 0);
    change("b", "shop", "shop-b", {}, EARLIER);
    ASSERT_EQ(unlock("b").status, 0);
    const Scripted merged = pull("b");
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_TRUE(file_is_sealed(in("b", name)));
    VaultFile file = load_database(in("b", name));
    Database table;
    SealKey key;
    ASSERT_EQ(unlock_vault(MASTER, file.contents, table, key), LoadResult::Loaded);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.find("shop"), "shop-b");
}

// git diff and git log -p name the entries and fields a commit changed,
// and never a password or a secret field's value; without a session they
// say what the file is, and git never fails for it.
TEST_F(GitClones, DiffShowsKeysAndFieldsButNoSecret) {
    start_with(Format::Sealed, {{"bank", "bank-secret-0"}});
    change("a", "bank", "bank-secret-1", {{"username", "alice"}}, EARLIER);
    VaultFile file = load_database(in("a", name_));
    Database table;
    SealKey key = key_;
    SealedStamp stamp;
    ASSERT_EQ(unlock_vault(MASTER, file.contents, table, key, &stamp), LoadResult::Loaded);
    EntryDetails details = details_of(table, "bank");
    details.custom.push_back({"pin", Secret("4711-secret"), true});
    details.otp = "JBSWY3DPEHPK3PXP";
    details.attachments.push_back({"id_ed25519", Secret("PRIVATE KEY 0xfeed")});
    details.tags = {Secret("money")};
    table.set("bank", "bank-secret-1", encode_details(details));
    // A key that would start a line of its own, passing for another entry.
    table.set("evil\n+\"bank\" password #00000000", "x");
    // A key that reorders what follows it, and a field that moves the
    // cursor where a terminal takes C1 controls in UTF-8.
    EntryDetails moving;
    moving.url = "https://x.example/\xc2\x9b" "2J";
    table.set("txt\xe2\x80\xaegpj.exe", "y", encode_details(moving));
    ++stamp.generation;
    ASSERT_TRUE(save_database(in("a", name_), MASTER, table, {}, real_system(), &key_, &stamp).ok());
    ASSERT_EQ(run("a", "git commit -qam pin").status, 0);

    const Scripted locked = run("a", "git log -p");
    ASSERT_EQ(locked.status, 0);
    EXPECT_THAT(locked.out, HasSubstr("+A sealed vardeko vault, saved 3 times: its entries are encrypted"));

    ASSERT_EQ(unlock("a").status, 0);
    const Scripted shown = run("a", "git log -p");
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_THAT(shown.out, AllOf(HasSubstr("-\"bank\" password #"), HasSubstr("+\"bank\" password #"),
                                 HasSubstr("username \"alice\""), HasSubstr("\"pin\" #"),
                                 HasSubstr("tags \"money\""), HasSubstr("attachment \"id_ed25519\" #")));
    EXPECT_THAT(shown.out, HasSubstr("+\"evil\\n+\\\"bank\\\" password #00000000\" password #"));
    EXPECT_THAT(shown.out, Not(HasSubstr("\n+\"bank\" password #00000000")));
    EXPECT_THAT(shown.out, AllOf(HasSubstr("+\"txt\\xe2\\x80\\xaegpj.exe\" password #"),
                                 HasSubstr("url \"https://x.example/\\xc2\\x9b2J\"")));
    EXPECT_THAT(shown.out, AllOf(Not(HasSubstr("\xe2\x80\xae")), Not(HasSubstr("\xc2\x9b"))));
    for (const std::string secret :
         {"bank-secret-0", "bank-secret-1", "4711-secret", "JBSWY3DPEHPK3PXP", "PRIVATE KEY 0xfeed"}) {
        EXPECT_THAT(shown.out, Not(HasSubstr(secret)));
    }
    // A password's digest stays while the password does: the last commit
    // added fields alone.
    const std::string last = run("a", "git show HEAD").out;
    const auto digest_after = [&last](const std::string& start) {
        const std::size_t at = last.find(start);
        return at == std::string::npos ? std::string() : last.substr(at + start.size(), 8);
    };
    EXPECT_EQ(digest_after("-\"bank\" password #").size(), 8u);
    EXPECT_EQ(digest_after("-\"bank\" password #"), digest_after("+\"bank\" password #"));
}

// git-setup writes the attributes and this clone's configuration once,
// says what it wrote, and leaves the cached text off.
TEST_F(GitClones, SetupWritesOnceAndLeavesTheTextUncached) {
    start_with(Format::Sealed, {{"bank", "bank-0"}});
    EXPECT_EQ(contents(in("b", ".gitattributes")), "/vardeko_db merge=vardeko diff=vardeko\n");
    EXPECT_EQ(contents(in("b", ".gitignore")), "/vardeko_db.check\n");
    const Scripted config = run("b", "git config --get-regexp 'vardeko'");
    const std::string program = std::string("'") + VARDEKO_BINARY + "'";
    EXPECT_EQ(config.out, "merge.vardeko.name vardeko vault merge\n"
                          "merge.vardeko.driver " + program + " git-merge %O %A %B %P\n"
                          "merge.vardeko.recursive binary\n"
                          "diff.vardeko.textconv " + program + " git-diff\n");
    const Scripted again = run("b", "\"$VARDEKO\" git-setup");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "git is set up for vardeko_db already; nothing was changed\n");
    EXPECT_EQ(run("b", "git config --get-regexp 'vardeko'").out, config.out);
    EXPECT_EQ(run("b", "git status --porcelain").out, "");

    ASSERT_EQ(run("b", "git config diff.vardeko.cachetextconv true").status, 0);
    const Scripted uncached = run("b", "\"$VARDEKO\" git-setup");
    EXPECT_THAT(uncached.err, HasSubstr("Unset diff.vardeko.cachetextconv"));
    EXPECT_NE(run("b", "git config --get diff.vardeko.cachetextconv").status, 0);

    // A name with a blank alone is quoted too: bare, the blank would end
    // the pattern.
    const Scripted spaced =
        run("b", "cp vardeko_db 'two words' && \"$VARDEKO\" --vault 'two words' git-setup && "
                 "git check-attr merge -- 'two words' && git check-attr merge -- two");
    EXPECT_EQ(spaced.status, 0) << spaced.err;
    EXPECT_THAT(spaced.out, AllOf(HasSubstr("two words: merge: vardeko"), HasSubstr("two: merge: unspecified")));

    const Scripted outside = run_script(directory_, "mkdir -p plain && cd plain && : > vardeko_db && \"$VARDEKO\" git-setup",
                                        environment_);
    EXPECT_EQ(outside.status, 2);
    EXPECT_THAT(outside.err, HasSubstr("vardeko_db is not in a git working tree"));
    const Scripted without_git = run("b", "PATH=/nonexistent \"$VARDEKO\" git-setup");
    EXPECT_EQ(without_git.status, 7);
    EXPECT_EQ(without_git.err, "git-setup needs git: git is not installed (it is not on the PATH)\n");
}

}  // namespace
