// The session's own logic on a scripted system: the durations it is told,
// what it hands over, and how long and for what it answers.

#include "console/session.h"

#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <deque>

#include "console/one_shot.h"
#include "fake_system.h"
#include "temp_directory.h"
#include "vault/little_endian.h"
#include "vault/vault_file.h"

using namespace vardeko;
using namespace std::chrono_literals;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string MASTER = "Master12";
const Database VAULT = {{"bank", "s3cret"}};
// The cheapest derivation a reader takes, so that the tests do not wait.
const SealParameters CHEAP{8 * 1024, 1, 1};

TEST(SessionDuration, ReadsAWholeNumberAndOneUnitUpToADay) {
    struct Case {
        std::string text;
        bool zero_allowed;
        // No value means that the text is refused.
        std::optional<std::chrono::seconds> seconds;
    };
    // The bound is a day in each unit: 1440m is 1440 * 60 = 86400 seconds and passes, while 25h,
    // 90000 seconds, and 86401s do not. A bare 0 needs the caller's leave, and other numbers need
    // a unit. The last number is beyond 64 bits and has to be refused rather than wrapped into
    // range.
    const Case cases[] = {
        {"30s", false, 30s},  {"10m", false, 600s},  {"2h", false, 7200s},        {"24h", false, 86400s},
        {"1440m", false, 86400s}, {"25h", false, {}},  {"86401s", false, {}},      {"0", true, 0s},
        {"0", false, {}},     {"0s", false, {}},     {"10", false, {}},           {"m", false, {}},
        {"-5m", false, {}},   {"5 m", false, {}},    {"1h30m", false, {}},        {"5d", false, {}},
        {"99999999999999999999h", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_duration(c.text, c.zero_allowed), c.seconds);
    }
    // Units of zero are left out, 900 being 15 * 60 exactly, but a duration of nothing still says
    // 0s.
    EXPECT_EQ(duration_text(900s), "15m");
    EXPECT_EQ(duration_text(3661s), "1h 1m 1s");
    EXPECT_EQ(duration_text(0s), "0s");
}

TEST(SessionHandover, GivesBackWhatWasHeldAndRefusesWhatIsNot) {
    // The password stays empty, as a key and a password together are refused further down.
    HeldVault held;
    held.path = std::filesystem::absolute("vardeko_db").string();
    held.key = new_seal_key(MASTER, CHEAP);
    held.vault_id = std::string(VAULT_ID_SIZE, '\x07');
    held.idle = 600s;
    const std::optional<HeldVault> back = held_from_bytes(held_bytes(held));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, held.path);
    EXPECT_TRUE(back->password.empty());
    EXPECT_EQ(back->key.key, held.key.key);
    EXPECT_EQ(back->key.salt, held.key.salt);
    EXPECT_EQ(back->key.parameters, CHEAP);
    EXPECT_EQ(back->vault_id, held.vault_id);
    EXPECT_EQ(back->idle, 600s);

    const Secret bytes = held_bytes(held);
    // The length has to fit exactly: one byte too few and one too many are both refused.
    EXPECT_FALSE(held_from_bytes(std::string_view(bytes).substr(0, bytes.size() - 1)));
    EXPECT_FALSE(held_from_bytes(Secret(bytes) + "x"));
    HeldVault both = held;
    both.password = MASTER;
    EXPECT_FALSE(held_from_bytes(held_bytes(both)));
    HeldVault relative = held;
    relative.path = "vardeko_db";
    EXPECT_FALSE(held_from_bytes(held_bytes(relative)));
}

// One end of a connection that a client scripted: what it asks, and the
// kind of answer it got, noted when the session lets it go.
struct ScriptedConnection : SessionConnection {
    std::string asked;
    std::string answered;
    // Belongs to the listener, which therefore has to outlive its connections.
    std::vector<std::string>& answers;

    ScriptedConnection(std::string request, std::vector<std::string>& all) : asked(std::move(request)), answers(all) {}
    // Only the first byte, the kind of the answer, is kept. A connection let go without an answer
    // adds an empty string, so requests and answers stay paired by position.
    ~ScriptedConnection() override { answers.push_back(answered.substr(0, 1)); }

    bool write(std::string_view bytes) override {
        answered += bytes;
        return true;
    }
    // All or nothing: with fewer bytes left than asked for, it fails and takes none of them.
    bool read(char* bytes, std::size_t size) override {
        if (asked.size() < size) {
            return false;
        }
        asked.copy(bytes, size);
        asked.erase(0, size);
        return true;
    }
};

// Connections that come after a while on the fake clock, which the waits
// in between move on.
struct ScriptedListener : SessionListener {
    struct Arrival {
        std::chrono::milliseconds after;
        char kind;
        std::string body;
        // What happens to the vault file just before.
        std::function<void()> before = nullptr;
    };
    FakeSystem& fake;
    std::deque<Arrival> arrivals;
    std::vector<std::string> answers;
    std::chrono::milliseconds longest_wait{0};

    explicit ScriptedListener(FakeSystem& system) : fake(system) {}

    // Plays the passing of time as well as the clients. When the next arrival lies beyond the
    // patience, the clock moves by the patience, the arrival comes that much nearer and nothing is
    // returned: at 9 minutes with a patience of 1, eight calls return nothing and the ninth the
    // connection. With no arrivals left the clock still moves, which lets a session reach its end.
    std::unique_ptr<SessionConnection> accept(std::chrono::milliseconds patience) override {
        longest_wait = std::max(longest_wait, patience);
        if (arrivals.empty() || arrivals.front().after > patience) {
            if (!arrivals.empty()) {
                arrivals.front().after -= patience;
            }
            *fake.time += patience;
            return nullptr;
        }
        const Arrival arrival = arrivals.front();
        arrivals.pop_front();
        *fake.time += arrival.after;
        // Runs once the clock has moved and before the session sees the request, so the request
        // meets the changed file.
        if (arrival.before) {
            arrival.before();
        }
        // A request is sent as its kind, the body's length in four little-endian bytes and the
        // body.
        char length[4];
        write_u32(length, static_cast<std::uint32_t>(arrival.body.size()));
        return std::make_unique<ScriptedConnection>(
            std::string(1, arrival.kind) + std::string(length, 4) + arrival.body, answers);
    }
};

// A sealed vault on disk and a HeldVault that fits it, with the same key, id and path, which a
// test then serves on a fake clock.
class Session : public InTempDirectory {
protected:
    void SetUp() override {
        InTempDirectory::SetUp();
        fake_.time = FileTime{};
        start_ = *fake_.time;
        held_.path = std::filesystem::absolute(vault_).string();
        held_.idle = 10min;
        held_.key = new_seal_key(MASTER, CHEAP);
        held_.vault_id = std::string(VAULT_ID_SIZE, '\x01');
        stamp_ = SealedStamp{held_.vault_id, 1};
        // Saved with the held key rather than one derived anew, so that the session's key opens
        // the file.
        ASSERT_TRUE(save_database(vault_, MASTER, VAULT, {}, real_system(), &held_.key, &stamp_).ok());
    }

    // Serves until the session ends; how long it ran on the fake clock.
    std::chrono::milliseconds serve(ScriptedListener& listener) {
        serve_session(fake_, listener, held_);
        return std::chrono::duration_cast<std::chrono::milliseconds>(*fake_.time - start_);
    }

    FakeSystem fake_;
    FileTime start_;
    HeldVault held_;
    SealedStamp stamp_;
};

TEST_F(Session, EndsWhenUnusedForItsLifetimeCountedFromTheLastAnswer) {
    ScriptedListener listener(fake_);
    listener.arrivals = {{9min, ASK_FOR_VAULT, held_.path},
                         {9min, ASK_FOR_VAULT, held_.path},
                         // Asking how long it lasts is no use of it.
                         {5min, ASK_STATE, ""}};
    // Requests come at 9, 18 and 23 minutes. The one at 18 is the last use, so the end is 18 + 10
    // = 28; had the question about the state counted, it would be 33.
    EXPECT_EQ(serve(listener), 28min);
    EXPECT_EQ(listener.answers, (std::vector<std::string>{"H", "H", "T"}));
    // It never sleeps past its end, and wakes now and then.
    EXPECT_LE(listener.longest_wait, 1min);
}

TEST_F(Session, AnswersForItsVaultAloneAndEndsWhenAsked) {
    ScriptedListener listener(fake_);
    // Another path is answered N and an unknown kind gets no answer, and neither ends the session.
    // The lock at 3 seconds does, so the fourth request is never accepted and leaves no entry.
    listener.arrivals = {{1s, ASK_FOR_VAULT, held_.path + "2"}, {1s, 'x', ""}, {1s, ASK_TO_LOCK, ""},
                         {1s, ASK_FOR_VAULT, held_.path}};
    EXPECT_EQ(serve(listener), 3s);
    EXPECT_EQ(listener.answers, (std::vector<std::string>{"N", "", "K"}));
}

TEST_F(Session, TakesAnotherRunsSaveButEndsForAVaultMovedReplacedOrResealed) {
    const std::string OTHER_ID(VAULT_ID_SIZE, '\x02');
    struct Case {
        const char* what;
        std::function<void()> change;
        bool still_answers;
    };
    // What the file must keep is its id and its key. The save by another run changes the table and
    // the number in the stamp, from 1 to 2, and is taken; another id, another key, an unsealed
    // file or none at all ends the session.
    const Case cases[] = {
        {"saved by another run",
         [this] {
             const SealedStamp next{held_.vault_id, 2};
             ASSERT_TRUE(save_database(vault_, MASTER, {{"web", "w3b"}}, {}, real_system(), &held_.key, &next).ok());
         },
         true},
        {"moved away", [this] { std::filesystem::rename(vault_, vault_ + ".old"); }, false},
        {"another vault under the same key",
         [this, &OTHER_ID] {
             const SealedStamp other{OTHER_ID, 1};
             ASSERT_TRUE(save_database(vault_, MASTER, VAULT, {}, real_system(), &held_.key, &other).ok());
         },
         false},
        {"sealed under another master password",
         [this] {
             const SealKey key = new_seal_key("Another1", CHEAP);
             ASSERT_TRUE(save_database(vault_, "Another1", VAULT, {}, real_system(), &key, &stamp_).ok());
         },
         false},
        {"unsealed", [this] { ASSERT_TRUE(save_database(vault_, MASTER, VAULT).ok()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same file, whatever the one before did to it, and from the
        // same time.
        ASSERT_TRUE(save_database(vault_, MASTER, VAULT, {}, real_system(), &held_.key, &stamp_).ok());
        *fake_.time = start_;
        ScriptedListener listener(fake_);
        listener.arrivals = {{1s, ASK_FOR_VAULT, held_.path},
                             {1s, ASK_FOR_VAULT, held_.path, c.change},
                             {1s, ASK_FOR_VAULT, held_.path}};
        const std::chrono::milliseconds served = serve(listener);
        if (c.still_answers) {
            EXPECT_EQ(listener.answers, (std::vector<std::string>{"H", "H", "H"}));
            EXPECT_EQ(served, 3s + held_.idle);
        } else {
            EXPECT_EQ(listener.answers, (std::vector<std::string>{"H", "N"}));
            // The refusal at 2 seconds ends the session at once, so the third request is not
            // taken.
            EXPECT_EQ(served, 2s);
        }
        // Does nothing in the cases that made no such file, as remove reports a missing file by
        // its return value.
        std::filesystem::remove(vault_ + ".old");
    }
}

TEST_F(Session, AOneShotCommandOpensTheVaultWithWhatWasHeld) {
    FakeSystem fake;
    Console console = fake.console();
    OpenVault vault;
    vault.path = vault_;
    // Opens without a master password; the key held is enough, and is handed on for the save
    // below.
    ASSERT_TRUE(open_from_session(console, vault, held_));
    EXPECT_EQ(vault.table.entries(), VAULT);
    EXPECT_TRUE(vault.master_password.empty());
    EXPECT_EQ(vault.seal_key.key, held_.key.key);
    EXPECT_EQ(session_path(console, vault), held_.path);
    // A save needs nothing more than the key.
    vault.table.set("web", "w3b");
    const SaveResult saved = save_database(vault_, vault.master_password, vault.table.entries(), {}, real_system(),
                                           &vault.seal_key, &stamp_);
    EXPECT_TRUE(saved.ok()) << saved.problem;

    // Holds a password and no key, which does not open a sealed file through the session.
    HeldVault legacy;
    legacy.path = held_.path;
    legacy.password = MASTER;
    OpenVault sealed_one;
    sealed_one.path = vault_;
    EXPECT_FALSE(open_from_session(console, sealed_one, legacy));
}

// unlock, lock, status and gen as one-shot commands on the scripted
// system, whose sessions answer in this process on its clock.
class SessionCommands : public InTempDirectory {
protected:
    struct Outcome {
        int status;
        std::string data;
        std::string messages;
    };

    void SetUp() override {
        InTempDirectory::SetUp();
        fake_.time = FileTime{};
        const SealKey key = new_seal_key(MASTER, CHEAP);
        const SealedStamp stamp{new_vault_id(), 1};
        ASSERT_TRUE(save_database(vault_, MASTER, VAULT, {}, real_system(), &key, &stamp).ok());
        // The canonical path can be had only of an existing file, so this comes after the save.
        path_ = std::filesystem::canonical(vault_).string();
    }

    // `words` as a one-shot command, the master password (when asked for)
    // on a line of `master`, a new one on a line of `new_password`.
    Outcome run(const std::vector<std::string>& words, const std::string& master = MASTER + "\n",
                const std::string& new_password = "") {
        std::size_t next_master = 0;
        std::size_t next_new = 0;
        // The lines are fed byte by byte, with -1 at their end. An empty master therefore means
        // that a command which asks for the master password gets none, so its success shows that
        // the session was used.
        PasswordLines master_lines{[&] { return next_master < master.size() ? master[next_master++] : -1; },
                                   "file descriptor 3"};
        PasswordLines new_lines{[&] { return next_new < new_password.size() ? new_password[next_new++] : -1; },
                                "standard input"};
        // Only the messages start afresh; sessions and clock stay in the fake from one command to
        // the next.
        fake_.out.str("");
        std::ostringstream data;
        Console console = fake_.console();
        console.data = &data;
        OpenVault vault;
        vault.path = vault_;
        const OneShot request{words, true, &master_lines, &new_lines, true, false};
        const int status = run_one_shot(console, vault, request);
        return {status, data.str(), fake_.out.str()};
    }

    FakeSystem fake_;
    std::string path_;
};

TEST_F(SessionCommands, ASecondUnlockReplacesTheFirstAndItsDuration) {
    ASSERT_EQ(run({"unlock", "--for", "10m"}).status, EXIT_OK);
    // No password line is given: the first session opens the vault for the second unlock.
    const Outcome again = run({"unlock", "--for", "2h"}, "");
    ASSERT_EQ(again.status, EXIT_OK) << again.messages;
    EXPECT_THAT(again.messages, HasSubstr("stays unlocked until it goes unused for 2h"));
    EXPECT_EQ(run({"status"}).data, path_ + ": unlocked, locks in 2h if unused\n");
    EXPECT_EQ(fake_.sessions.size(), 1u);
    // Past the first one's end, the second still opens the vault.
    *fake_.time += 11min;
    // At 11 minutes the first duration of 10 is over, and showing an entry starts the 2 hours
    // again.
    const Outcome shown = run({"show", "bank"}, "");
    EXPECT_EQ(shown.status, EXIT_OK) << shown.messages;
    EXPECT_EQ(shown.data, "s3cret\n");
    EXPECT_EQ(run({"status"}).data, path_ + ": unlocked, locks in 2h if unused\n");
    *fake_.time += 2h;
    EXPECT_EQ(run({"status"}).messages, "No vault is unlocked\n");
}

TEST_F(SessionCommands, LockAndStatusSayWhereTheyCouldNotLook) {
    ASSERT_EQ(run({"unlock"}).status, EXIT_OK);
    const Result unusable = Result::failure(Result::Code::Failed, "/home/someone/.local/state/vardeko",
                                            "/home/someone/.local/state/vardeko cannot be used: its mode is 0755");
    struct Case {
        const char* what;
        bool unreachable;
        bool listing_fails;
        // What status lists all the same.
        std::string listed;
    };
    // Where sessions cannot be reached, nothing is listed. With only the listing broken, the vault
    // of this run is still found, and the data shows it with the 15 minutes of an unlock without a
    // duration.
    const Case cases[] = {
        {"where sessions live cannot be used", true, false, ""},
        {"the listing failed: the vault here is found still", false, true, path_ + ": unlocked, locks in 15m if unused\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_.sessions_unreachable = c.unreachable ? std::optional<Result>(unusable) : std::nullopt;
        fake_.listing_fails = c.listing_fails ? std::optional<Result>(unusable) : std::nullopt;
        const Outcome state = run({"status"});
        EXPECT_EQ(state.status, EXIT_NOT_DONE_HERE);
        EXPECT_EQ(state.data, c.listed);
        EXPECT_EQ(state.messages, "Cannot look for every session: " + unusable.problem +
                                      "; a vault unlocked there is not listed\n");
    }
    fake_.listing_fails.reset();
    fake_.sessions_unreachable = unusable;
    const Outcome locked = run({"lock"});
    EXPECT_EQ(locked.status, EXIT_NOT_DONE_HERE);
    EXPECT_THAT(locked.messages, Not(HasSubstr("No vault was unlocked")));
    EXPECT_THAT(locked.messages, HasSubstr("a vault unlocked there stays unlocked"));
    fake_.sessions_unreachable.reset();
    EXPECT_EQ(run({"status"}).status, EXIT_OK);
    // The session has outlived the failed lock, so it is there to be ended now, and the lock after
    // this finds none.
    const Outcome all_locked = run({"lock"});
    EXPECT_EQ(all_locked.status, EXIT_OK);
    EXPECT_EQ(all_locked.messages, "Locked " + path_ + "\n");
    EXPECT_EQ(run({"lock"}).messages, "No vault was unlocked\n");
}

TEST_F(SessionCommands, StatusLooksAtTheVaultBeforeItShowsItsSession) {
    ASSERT_EQ(run({"unlock"}).status, EXIT_OK);
    // Unsealed by a run that did not go through the session.
    ASSERT_TRUE(save_database(vault_, MASTER, VAULT).ok());
    // The file no longer fits what the session holds, so the session is not only left out of the
    // list but gone, as the last check shows. That is no failure: the status is EXIT_OK.
    const Outcome state = run({"status"});
    EXPECT_EQ(state.status, EXIT_OK);
    EXPECT_EQ(state.data, "");
    EXPECT_EQ(state.messages, "No vault is unlocked\n");
    EXPECT_TRUE(fake_.running(path_) == nullptr);
}

TEST_F(SessionCommands, ASaveThroughTheSessionRaisesAWeakKeyDerivation) {
    const Outcome unlocked = run({"unlock"});
    ASSERT_EQ(unlocked.status, EXIT_OK);
    EXPECT_THAT(unlocked.messages, HasSubstr("the next save seals it with 65536 KiB, 3 passes"));
    // The empty master leaves the save to raise the cost without asking; the only line given is
    // the new entry's password.
    const Outcome set = run({"set", "web"}, "", "w3b\n");
    ASSERT_EQ(set.status, EXIT_OK) << set.messages;
    EXPECT_THAT(set.messages, Not(HasSubstr("Prompting")));
    VaultFile file = load_database(vault_, real_system());
    Database database;
    SealKey key;
    ASSERT_EQ(open_vault(MASTER, file, database, key).result, LoadResult::Loaded);
    EXPECT_EQ(key.parameters, SealParameters{});
    // The session goes on with the file so sealed, and saves keep it so.
    const Outcome shown = run({"show", "web"}, "");
    EXPECT_EQ(shown.data, "w3b\n") << shown.messages;
    EXPECT_EQ(run({"rename", "web", "site"}, "").status, EXIT_OK);
    file = load_database(vault_, real_system());
    // The key still holds what the first open put there, so an empty password is enough as long as
    // the rename kept the file's key.
    ASSERT_EQ(open_vault("", file, database, key).result, LoadResult::Loaded);
    EXPECT_TRUE(database.find("site"));
}

TEST_F(SessionCommands, GenDrawsFromTheSystemsRandomBytes) {
    unsigned char next = 0;
    fake_.random_byte = [&next] { return next++; };
    const Outcome made = run({"gen", "web", "8a"});
    ASSERT_EQ(made.status, EXIT_OK) << made.messages;
    VaultFile file = load_database(vault_, real_system());
    Database database;
    SealKey key;
    ASSERT_EQ(open_vault(MASTER, file, database, key).result, LoadResult::Loaded);
    // Bytes counted up from 0 give letters in order, 0 as A up to 7 as H.
    EXPECT_EQ(database.find("web"), std::optional<std::string_view>("ABCDEFGH"));
}

}  // namespace
