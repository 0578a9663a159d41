// --json of the built vardeko, read back by an independent parser (Debian's
// python3 and its json module, strict about control characters and UTF-8):
// what each document holds, that a password or a secret field is in it only
// where the command asks for one, that bytes of any kind still make valid
// JSON, and that a screen is asked first.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "terminal_session.h"
#include "vault/entry_details.h"
#include "vault/sealed_format.h"

using namespace terminal;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string MASTER = "Master12";
const std::string ON_STDIN = "printf 'Master12\\n' | \"$VARDEKO\" --password-fd 0 ";
// 2027-01-02 12:00:00 UTC and a day later.
const std::int64_t NOON = 1798891200;
const std::int64_t NEXT_NOON = NOON + 24 * 3600;
const std::string OTP_SECRET = "JBSWY3DPEHPK3PXP";
const std::string KEY_BYTES = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n";

class Json : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        EntryDetails bank;
        bank.username = "First Last";
        bank.url = "https://bank.example/login";
        bank.notes = "line one\nline two";
        bank.group = "Finance";
        bank.otp = OTP_SECRET;
        bank.custom = {{"branch", Secret("Main St"), false}, {"pin", Secret("4711"), true}};
        bank.tags = {Secret("money"), Secret("work")};
        bank.expires = NEXT_NOON + 12 * 3600;
        bank.attachments = {{"id_ed25519", Secret(KEY_BYTES)}};
        bank.created = NOON;
        bank.modified = NEXT_NOON;
        EntryFields older;
        older.username = "Old Name";
        older.custom = {{"pin", Secret("1111"), true}};
        EntryFields old = bank;
        old.url = "http://bank.example";
        add_to_history(bank, "older", older, NOON - 3600);
        add_to_history(bank, "old", old, NOON);
        Database entries = {{"mail", "m41l"}};
        entries.set("bank", "s3cret", encode_details(bank));
        save(entries);
    }

    // Sealed with the cheapest derivation a reader takes.
    void save(const Database& entries) {
        const SealKey key = new_seal_key(MASTER, SealParameters{8 * 1024, 1, 1});
        ASSERT_TRUE(save_database(vault_, MASTER, entries, {}, real_system(), &key).ok());
    }

    Scripted script(const std::string& line) { return run_script(directory_, line); }

    // What python3 makes of `document`: `expression` over it as `d`, printed.
    std::string parsed(const std::string& document, const std::string& expression) {
        std::ofstream(directory_ / "elsewhere" / "document.json", std::ios::binary) << document;
        const Scripted python = script("/usr/bin/python3 -c 'import json; d = json.load(open(\"elsewhere/document.json\", "
                                       "encoding=\"utf-8\")); print(" +
                                       expression + ")'");
        EXPECT_EQ(python.status, 0) << python.err;
        return python.out;
    }

    // The whole document as python3 writes it back: keys sorted, ASCII.
    std::string canonical(const std::string& document) {
        return parsed(document, "json.dumps(d, sort_keys=True)");
    }
};

}  // namespace

TEST_F(Json, ShowGivesTheEntryWithItsPasswordAndNamesItsSecretsWithoutThem) {
    const std::string fields =
        "\"attachments\": [{\"name\": \"id_ed25519\", \"size\": 61}], \"created\": \"2027-01-02T12:00:00Z\", "
        "\"expires\": \"2027-01-04T00:00:00Z\", \"fields\": [{\"name\": \"branch\", \"secret\": false, \"value\": "
        "\"Main St\"}, {\"name\": \"pin\", \"secret\": true}], \"group\": \"Finance\", \"history\": 2, \"key\": "
        "\"bank\", \"modified\": \"2027-01-03T12:00:00Z\", \"notes\": \"line one\\nline two\", \"otp\": true, ";
    const std::string rest = "\"tags\": [\"money\", \"work\"], \"url\": \"https://bank.example/login\", "
                             "\"username\": \"First Last\"}\n";
    struct Case {
        std::string words;
        std::string document;
    };
    const Case cases[] = {
        {"show bank --json", "{" + fields + "\"password\": \"s3cret\", " + rest},
        {"show bank password --json", "{" + fields + "\"password\": \"s3cret\", " + rest},
        {"show bank --fields --json", "{" + fields + rest},
        {"show --json bank --fields", "{" + fields + rest},
        // One field asked for by name, secret or not, is given.
        {"show bank otp --json", "{\"field\": \"otp\", \"key\": \"bank\", \"value\": \"" + OTP_SECRET + "\"}\n"},
        // Named as the entry keeps it.
        {"show bank Branch --json", "{\"field\": \"branch\", \"key\": \"bank\", \"value\": \"Main St\"}\n"},
        {"show bank URL --json", "{\"field\": \"url\", \"key\": \"bank\", \"value\": \"https://bank.example/login\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const Scripted result = script(ON_STDIN + c.words);
        EXPECT_EQ(result.status, 0) << result.err;
        // One document, one line.
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
        EXPECT_EQ(canonical(result.out), c.document);
        EXPECT_THAT(result.err, Not(HasSubstr("s3cret")));
    }
    const Scripted fields_only = script(ON_STDIN + "show bank --fields --json");
    for (const std::string& secret :
         {std::string("s3cret"), std::string("4711"), std::string("old"), OTP_SECRET, std::string("b3BlbnNz")}) {
        EXPECT_THAT(fields_only.out, Not(HasSubstr(secret)));
    }
    const Scripted missing = script(ON_STDIN + "show nobank --json");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
}

// An entry without details (a legacy vault's, an import's) has the same
// shape, its times unknown.
TEST_F(Json, AnEntryWithoutFieldsHasTheSameShape) {
    const Scripted result = script(ON_STDIN + "show mail --json");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(canonical(result.out),
              "{\"attachments\": [], \"created\": null, \"expires\": null, \"fields\": [], \"group\": \"\", \"history\": 0, "
              "\"key\": \"mail\", \"modified\": null, \"notes\": \"\", \"otp\": false, \"password\": \"m41l\", \"tags\": [], "
              "\"url\": \"\", \"username\": \"\"}\n");
}

TEST_F(Json, PrintAndFindListTheKeysAndFindingNoneIsAnEmptyListWithStatusOne) {
    struct Case {
        std::string words;
        int status;
        std::string keys;
    };
    const Case cases[] = {
        {"print --json", 0, "['bank', 'mail']\n"},
        {"find A --json", 0, "['bank', 'mail']\n"},
        {"find --json user:first", 0, "['bank']\n"},
        {"find zzz --json", 1, "[]\n"},
        // Secrets are never searched, as without --json.
        {"find 4711 --json", 1, "[]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const Scripted result = script(ON_STDIN + c.words);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(parsed(result.out, "d[\"keys\"]"), c.keys);
    }
}

TEST_F(Json, HistoryListsWhenEachWasReplacedAndGivesTheOneAskedForWithItsPassword) {
    const Scripted listed = script(ON_STDIN + "history bank --json");
    EXPECT_EQ(listed.status, 0) << listed.err;
    // Which fields each replacement changed, as the lines name them.
    EXPECT_EQ(canonical(listed.out),
              "{\"history\": [{\"changed\": [\"password\", \"url\"], \"number\": 1, \"replaced\": "
              "\"2027-01-02T12:00:00Z\"}, {\"changed\": [\"password\", \"username\", \"url\", \"notes\", \"group\", "
              "\"otp\", \"branch\", \"pin\", \"tags\", \"expires\", \"attachment id_ed25519\"], \"number\": 2, "
              "\"replaced\": \"2027-01-02T11:00:00Z\"}], \"key\": \"bank\"}\n");
    EXPECT_THAT(listed.out, Not(HasSubstr("old")));
    // A version whole, as it stood: its password, which was asked for,
    // and its fields, the secret ones named alone.
    const Scripted second = script(ON_STDIN + "history bank 2 --json");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(canonical(second.out),
              "{\"attachments\": [], \"created\": null, \"expires\": null, \"fields\": [{\"name\": \"pin\", \"secret\": "
              "true}], \"group\": \"\", \"key\": \"bank\", \"modified\": null, \"notes\": \"\", \"number\": 2, \"otp\": "
              "false, \"password\": \"older\", \"replaced\": \"2027-01-02T11:00:00Z\", \"tags\": [], \"url\": \"\", "
              "\"username\": \"Old Name\"}\n");
    EXPECT_THAT(second.out, Not(HasSubstr("1111")));
    const Scripted first = script(ON_STDIN + "history bank 1 --json");
    EXPECT_EQ(parsed(first.out, "[d[\"password\"], d[\"url\"], d[\"tags\"], d[\"attachments\"]]"),
              "['old', 'http://bank.example', ['money', 'work'], [{'name': 'id_ed25519', 'size': 61}]]\n");
    EXPECT_THAT(first.out, Not(HasSubstr("b3BlbnNz")));
    // show KEY --version N gives the version with its secrets as ****, and
    // so without its password; an attachment's bytes are no JSON's.
    const Scripted version = script(ON_STDIN + "show bank --version 2 --json");
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(parsed(version.out, "[d[\"number\"], d[\"username\"], \"password\" in d]"), "[2, 'Old Name', False]\n");
    const Scripted bytes = script(ON_STDIN + "show bank --attachment id_ed25519 --json");
    EXPECT_EQ(bytes.status, 2);
    EXPECT_EQ(bytes.out, "");
    const Scripted none = script(ON_STDIN + "history mail --json");
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(canonical(none.out), "{\"history\": [], \"key\": \"mail\"}\n");
    const Scripted beyond = script(ON_STDIN + "history bank 3 --json");
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(beyond.out, "");
}

// A sealed vault's keys and fields hold any bytes: escapes for what would
// draw on a screen or end a line, U+FFFD for bytes that are not UTF-8.
TEST_F(Json, BytesOfAnyKindMakeValidJson) {
    EntryDetails odd;
    odd.username = "caf\xc3\xa9 \xff\xfe";
    odd.notes = "tab\there\r\nbell\x07 \xe2\x80\xa8 \"quoted\" back\\slash";
    Database entries;
    entries.set("a\x1b[2Jb", "p\x1b]52;c;eA==\x07", encode_details(odd));
    save(entries);
    const Scripted printed = script(ON_STDIN + "print --json");
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_THAT(printed.out, Not(HasSubstr("\x1b")));
    EXPECT_EQ(parsed(printed.out, "ascii(d[\"keys\"])"), "['a\\x1b[2Jb']\n");
    const Scripted shown = script(ON_STDIN + "show 'a\x1b[2Jb' --json");
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_THAT(shown.out, Not(HasSubstr("\x1b")));
    EXPECT_THAT(shown.out, Not(HasSubstr("\x07")));
    EXPECT_EQ(parsed(shown.out, "ascii([d[\"key\"], d[\"password\"], d[\"username\"], d[\"notes\"]])"),
              "['a\\x1b[2Jb', 'p\\x1b]52;c;eA==\\x07', 'caf\\xe9 \\ufffd\\ufffd', "
              "'tab\\there\\r\\nbell\\x07 \\u2028 \"quoted\" back\\\\slash']\n");
}

// On a screen the password is asked about first, as show KEY asks; the
// fields alone are not.
TEST_F(Json, OnAScreenTheDocumentWithThePasswordComesAfterAQuestion) {
    struct Case {
        std::vector<std::string> arguments;
        std::string answer;
        bool written;
    };
    const Case cases[] = {
        {{"show", "bank", "--json"}, "n", false},
        {{"show", "bank", "--json"}, "y", true},
        {{"show", "bank", "--fields", "--json"}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back() + " " + c.answer);
        session_ = PtySession{};
        ASSERT_TRUE(start_session(session_, VARDEKO_BINARY, directory_.string(), ENVIRONMENT, c.arguments));
        unlock(MASTER);
        if (!c.answer.empty()) {
            ASSERT_TRUE(expect(session_, "Show the password of <bank> on the screen?: "));
            send_keys(session_, c.answer + "\r");
        }
        EXPECT_EQ(wait_for_exit(session_), 0);
        const std::string after = session_.screen.substr(session_.matched);
        EXPECT_EQ(after.find("\"username\":\"First Last\"") != std::string::npos, c.written) << after;
        EXPECT_EQ(after.find("s3cret") != std::string::npos, c.written && c.answer == "y") << after;
    }
}
