// Sealed files between vardeko and a second implementation of the format
// (tests/sealed_reference.py, Debian's python3 with python3-argon2 and
// python3-cryptography), both ways.

#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "printers.h"
#include "temp_directory.h"
#include "vault/entry_details.h"
#include "vault/vault_file.h"

using namespace vardeko;
using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// 8 MiB of memory, one pass, one lane. The script's write commands below pass the same three as
// "8192 1 1", so both sides derive at this cost.
const SealParameters CHEAP{8 * 1024, 1, 1};

// A value as the reference script writes it in a table's description: no
// space inside, so that one parts the values of a line.
std::string escaped(std::string_view bytes) {
    std::string out;
    for (const char byte : bytes) {
        // char may be signed: a byte such as 0xc3 would then be negative, fail the range test for
        // the wrong reason and index HEX below its start.
        const auto code = static_cast<unsigned char>(byte);
        // The backslash is tested before the printable range, which holds it too. Left single, the
        // four characters \x20 in a value would read the same as an escaped space.
        if (byte == '\\') {
            out += "\\\\";
        } else if (code >= 0x21 && code <= 0x7e) {
            out += byte;
        } else {
            // Two digits even for small codes, so that the text after them stays apart: a space
            // gives \x20, a zero byte \x00, and 0xe9 gives 'e' (0xe9 >> 4 is 14) and '9'.
            const char* const HEX = "0123456789abcdef";
            out += "\\x";
            out += HEX[code >> 4];
            out += HEX[code & 0xf];
        }
    }
    return out;
}

// An entry's or an earlier version's fields, a line each, as the script's
// `dump` prints them.
std::string described_fields(const EntryFields& fields, const std::string& indent) {
    std::string out;
    // Each row pairs the script's word for a field with a pointer to the member holding it. The
    // dump is compared as text, so the order of the rows, and of the blocks after them, has to be
    // the script's order.
    for (const FieldRow& row : STANDARD_FIELDS) {
        const Secret& value = fields.*row.value;
        // An empty standard field gets no line, so the description does not tell it from an absent
        // one.
        if (!value.empty()) {
            out += indent + std::string(row.name) + " " + escaped(value) + "\n";
        }
    }
    // Zero stands for a time that is not set. The test is for nonzero, not for positive, because
    // times before 1970 are negative and must be written: -86400 gives "created -86400".
    if (fields.created != 0) {
        out += indent + "created " + std::to_string(fields.created) + "\n";
    }
    if (fields.modified != 0) {
        out += indent + "modified " + std::to_string(fields.modified) + "\n";
    }
    if (fields.expires != 0) {
        out += indent + "expires " + std::to_string(fields.expires) + "\n";
    }
    for (const CustomField& field : fields.custom) {
        out += indent + "field " + (field.secret ? "1 " : "0 ") + escaped(field.name) + " " + escaped(field.value) +
               "\n";
    }
    for (const Secret& tag : fields.tags) {
        out += indent + "tag " + escaped(tag) + "\n";
    }
    // Unlike the standard fields, a list's items are written even when empty: an attachment of no
    // bytes named "empty file" gives "attachment empty\x20file " with the space at its end.
    for (const Attachment& attachment : fields.attachments) {
        out += indent + "attachment " + escaped(attachment.name) + " " + escaped(attachment.bytes) + "\n";
    }
    return out;
}

// What a change time names, as the script writes it.
std::string described_field(const FieldTime& time) {
    // Custom fields and attachments are many to an entry, so their change times carry a name; the
    // other kinds are told by the field alone.
    switch (time.field) {
    case TimedField::Password: return "password";
    case TimedField::Custom: return "field " + escaped(time.name);
    case TimedField::TagWords: return "tags";
    case TimedField::ExpiryDate: return "expires";
    case TimedField::Attachment: return "attachment " + escaped(time.name);
    }
    // What is left is a standard field, whose enumerator has the value of its tag. Tags count from
    // 1 in the order of STANDARD_FIELDS, so tag 1 is row 0; reordering that table without its tags
    // would put wrong names here.
    return std::string(STANDARD_FIELDS[static_cast<unsigned char>(time.field) - 1].name);
}

// The table as the script's `dump` prints it and its `write3` and
// `write4` read it.
std::string described(const Database& database) {
    std::string out;
    for (const Database::Entry entry : database) {
        out += "entry " + escaped(entry.key) + " " + escaped(entry.password) + "\n";
        const std::optional<EntryDetails> details = decode_details(entry.details);
        if (!details) {
            // The message replaces the whole description, entries already written included, so a
            // comparison with the script's dump fails and shows the key at fault.
            return "details that do not parse under " + std::string(entry.key);
        }
        out += described_fields(*details, "");
        for (const EarlierVersion& earlier : details->history) {
            // An earlier version with a password and no fields takes the short form, as {"first",
            // 1610000000} gives "earlier 1610000000 first". One with fields, or with an empty
            // password, takes the "version" form; its fields follow indented by two spaces, which
            // keeps them apart from the entry's own.
            if (earlier.fields == EntryFields() && !earlier.password.empty()) {
                out += "earlier " + std::to_string(earlier.replaced_at) + " " + escaped(earlier.password) + "\n";
            } else {
                out += "version " + std::to_string(earlier.replaced_at) + " " + escaped(earlier.password) + "\n";
                out += described_fields(earlier.fields, "  ");
            }
        }
        for (const FieldTime& time : details->field_times) {
            out += "changed " + std::to_string(time.at) + " " + described_field(time) + "\n";
        }
    }
    // Deletions belong to the table, not to an entry, so they come after all entries. A deleted
    // key may be empty: {"", 5} gives "deleted", two spaces and 5.
    for (const auto& [key, when] : database.deletions()) {
        out += "deleted " + escaped(key) + " " + std::to_string(when) + "\n";
    }
    return out;
}

// Every kind of detail, in bytes the description must carry: line ends,
// spaces, backslashes, bytes above ASCII, a time before 1970.
Database table_with_details() {
    // This table is also given to the script's write3, so it must hold nothing that only version 4
    // can: no tags, expiry, attachments, change times or fields in earlier versions.
    EntryDetails bank;
    bank.username = "joe@example.com";
    bank.url = "https://bank.example/log in?a=1&b=\\";
    bank.notes = "first line\r\nsecond line\n\ttabbed, caf\xc3\xa9\n";
    bank.group = "Finance/Bank";
    bank.otp = "otpauth://totp/Bank:joe?secret=JBFHX9CSUMMI2IFV&issuer=Bank";
    bank.created = 1600000000;
    bank.modified = 1700000000;
    // The sv suffix keeps the length of the literal; taken as a C string, the value would end at
    // "Rex".
    bank.custom = {{"PIN", "12 34", true}, {"security answer", Secret("Rex\0the dog"sv), true}, {"branch", "north", false}};
    for (int i = 0; i < 10; ++i) {
        bank.history.push_back({Secret("earlier pass " + std::to_string(i)), 1600000000 + 1000 * i});
    }
    // Edge times: created a day before 1970, and a password replaced at 0. The zero is still
    // written there, as "earlier 0 x", while a created of 0 would get no line.
    EntryDetails old;
    old.created = -86400;
    old.history = {{Secret("x"), 0}};
    Database table = {{"bank", "s3cret pass", encode_details(bank)},
                      {"mail", ""},
                      {"old \\ one", "o", encode_details(old)},
                      {std::string("k\xff\n", 3), "\x89VDKSEAL"}};
    table.set_deletions({{"", 5}, {"gone", 1700000001}, {"gone too", -1}});
    return table;
}

// What version 4 added, in bytes the description must carry: tags and
// attachment names with spaces and bytes above ASCII, attachments of any
// bytes (none at all, a zero, 0xff), an expiry before 1970, earlier
// versions of both kinds, and a change time of every kind of field,
// one of a field the entry no longer holds.
Database table_of_version_4() {
    EntryDetails bank;
    bank.username = "joe";
    bank.created = 1600000000;
    bank.modified = 1700000000;
    bank.custom = {{"PIN", "1234", true}};
    bank.tags = {"work", "caf\xc3\xa9 bar", "a\\b"};
    bank.expires = 1893456000;
    // A zero byte and 0xff inside, then no bytes at all, then 300 bytes, a length that does not
    // fit in one byte.
    bank.attachments = {{"id_ed25519", Secret("-----BEGIN\0\xff\n"sv)},
                        {"empty file", ""},
                        {"r\xc3\xa9sum\xc3\xa9.pdf", Secret(std::string(300, '\x89'))}};
    EntryFields then;
    then.username = "jo";
    then.tags = {"work"};
    then.attachments = {{"id_ed25519", "old key"}};
    then.custom = {{"PIN", "0000", true}};
    then.modified = 1650000000;
    // One earlier version for each way described() can go: a password alone, a password with
    // fields, and fields with an empty password, which must not be taken for the short form.
    bank.history = {{"first", 1610000000}, {"second", 1650000000, then}, {"", 1660000000, then}};
    // The second is a standard field, named by its tag as described_field() expects. "gone field"
    // is not among bank.custom: its change time must survive without the field.
    bank.field_times = {{TimedField::Password, "", 1690000000},
                        {static_cast<TimedField>(STANDARD_FIELDS[0].tag), "", 1660000000},
                        {TimedField::Custom, "PIN", 1670000000},
                        {TimedField::Custom, "gone field", 1680000000},
                        {TimedField::TagWords, "", 1695000000},
                        {TimedField::ExpiryDate, "", -5},
                        {TimedField::Attachment, "r\xc3\xa9sum\xc3\xa9.pdf", 1700000000}};
    EntryDetails soon;
    soon.expires = -86400;
    // One zero byte, not an empty attachment; without the suffix the literal would give no bytes.
    soon.attachments = {{"a", Secret("\0"sv)}};
    Database table = {{"bank", "s3cret", encode_details(bank)}, {"soon", "x", encode_details(soon)}, {"plain", "p"}};
    table.set_deletions({{"gone", 1700000001}});
    return table;
}

// Runs the reference script on files in a temporary directory. A test here either has a working
// script or does not reach its body.
class SealedInterop : public InTempDirectory {
protected:
    void SetUp() override {
        InTempDirectory::SetUp();
        if (std::system("/usr/bin/python3 -c 'import argon2, cryptography' 2>/dev/null") != 0) {
            // A skip is easily overlooked, so a run that must cover the second implementation sets
            // this variable and a missing tool then fails the test. Either way the test's body
            // does not run.
            if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
                FAIL() << "Debian's python3 with python3-argon2 and python3-cryptography is needed";
            }
            GTEST_SKIP() << "python3-argon2 or python3-cryptography is not installed";
        }
    }

    // The script's exit status, and what it printed.
    int reference(const std::string& arguments, std::string& output) {
        // The command goes through a shell, so callers quote arguments with spaces or characters
        // special to it, such as 'web=x!y'. Only standard output is captured.
        const std::string command =
            "/usr/bin/python3 " + std::string(VARDEKO_SOURCE_DIR) + "/tests/sealed_reference.py " + arguments;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return -1;
        }
        char buffer[256];
        // Reads to the end before pclose() waits, so that the script is not stopped by a full
        // pipe. Output is appended, not replaced: a caller that compares it passes an empty
        // string.
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, got);
        }
        const int status = pclose(pipe);
        // pclose() gives a wait status, not an exit code. A script ended by a signal gives -1,
        // which no test takes for success or for the code 3 of a wrong password.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace

TEST_F(SealedInterop, FilesTheOtherImplementationWroteOpenHere) {
    struct Case {
        std::string command;
        Database table;
        // Empty where the command names no identity, so that the test cannot know it beforehand
        // and checks its size alone.
        std::optional<SealedStamp> stamp;
    };
    // Entries are given as key=password: 'k:=,' is the key "k:" with the password ",". The version
    // 1 case expects an empty stamp; write2 is given its identity in hex, then generation 42. That
    // identity starts with a zero byte, hence the s suffix.
    const Case cases[] = {
        {"write1 " + vault_ + " 'two words' 8192 1 1 'bank=pass word' 'mail=' 'web=x!y'",
         {{"bank", "pass word"}, {"mail", ""}, {"web", "x!y"}},
         SealedStamp{}},
        {"write2 " + vault_ + " 'two words' 8192 1 1 000102030405060708090a0b0c0d0e0f 42 'a,b=c:d' 'k:=,' 'mail='",
         {{"a,b", "c:d"}, {"k:", ","}, {"mail", ""}},
         SealedStamp{"\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"s, 42}},
        {"write " + vault_ + " 'two words' 8192 1 1", {}, std::nullopt},
        {"write " + vault_ + " 'two words' 8192 1 1 'a,b=c:d' 'bank=pass word'", {{"a,b", "c:d"}, {"bank", "pass word"}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string output;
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
    // Each separator once in the key and once in the password. The sound record 'bank=1' stands
    // before them, so the empty database shows that records read before the bad one are not kept.
    for (const std::string entry : {"'a:b=c'", "'a,b=c'", "'a=b,c'", "'a=b:c'"}) {
        SCOPED_TRACE(entry);
        std::string output;
        ASSERT_EQ(reference("write1 " + vault_ + " 'two words' 8192 1 1 'bank=1' " + entry, output), 0);
        VaultFile file = load_database(vault_);
        Database database;
        SealKey key;
        // The password is right and the script reported success, so the refusal comes from the
        // records: Damaged, not WrongPassword.
        EXPECT_EQ(unlock_vault("two words", file.contents, database, key), LoadResult::Damaged);
        EXPECT_TRUE(database.empty());
    }
}

TEST_F(SealedInterop, AFileVardekoWroteOpensInTheOtherImplementation) {
    const SealKey key = new_seal_key("two words", CHEAP);
    // An identity of bytes above ASCII, and a generation above 4294967295, so that neither side
    // can pass while keeping it in 32 bits.
    const SealedStamp stamp{"\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf"s, 1234567890123};
    ASSERT_TRUE(save_database(vault_, "two words",
                              {{"web", "x!y"}, {"bank", "pass word"}, {"mail", ""}, {"a:b", "c,d"}}, {},
                              real_system(), &key, &stamp)
                    .ok());
    std::string output;
    EXPECT_EQ(reference("read " + vault_ + " 'two words'", output), 0);
    // The entries come out in order of key, not in the order given above, and "a:b" with "c,d" is
    // whole: the file is version 4, free of version 1's limits on separators.
    EXPECT_EQ(output, "a:b=c,d\nbank=pass word\nmail=\nweb=x!y\n");
    std::string stamp_output;
    EXPECT_EQ(reference("stamp " + vault_ + " 'two words'", stamp_output), 0);
    EXPECT_EQ(stamp_output, "version 4\nidentity a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\ngeneration 1234567890123\n");
    std::string refused;
    EXPECT_EQ(reference("read " + vault_ + " 'two wordz'", refused), 3);
}

// Details and deletions, written by each side, read by the other with
// every field as it was.
TEST_F(SealedInterop, DetailsAndDeletionsOpenInTheOtherImplementationBothWays) {
    const Database table = table_with_details();
    const std::string description = described(table);
    // Checks the description itself first: if an entry's details did not parse, or escaping broke,
    // the comparisons below would be of little use.
    ASSERT_THAT(description, ::testing::HasSubstr("\nfield 1 security\\x20answer Rex\\x00the\\x20dog\n"));

    const SealKey key = new_seal_key("two words", CHEAP);
    ASSERT_TRUE(save_database(vault_, "two words", table, {}, real_system(), &key).ok());
    std::string dumped;
    EXPECT_EQ(reference("dump " + vault_ + " 'two words'", dumped), 0);
    EXPECT_EQ(dumped, description);

    const std::string described_file = vault_ + ".table";
    {
        std::FILE* out = std::fopen(described_file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(description.data(), 1, description.size(), out);
        // Closed before the script runs, since buffered text may reach the file only now.
        std::fclose(out);
    }
    std::string written;
    // Replaces the vault saved above, so what is loaded next is the script's work and not
    // vardeko's own file read back.
    ASSERT_EQ(reference("write3 " + vault_ + " 'two words' 8192 1 1 0f0e0d0c0b0a09080706050403020100 9 " +
                            described_file,
                        written),
              0);
    VaultFile file = load_database(vault_);
    ASSERT_EQ(file.state, FileState::Read);
    Database database;
    SealKey opened;
    SealedStamp stamp;
    ASSERT_EQ(unlock_vault("two words", file.contents, database, opened, &stamp), LoadResult::Loaded);
    // The text is compared first because a failure there shows which field differs; the tables are
    // then compared as stored.
    EXPECT_EQ(described(database), description);
    EXPECT_EQ(database, table);
    EXPECT_EQ(database.deletions(), table.deletions());
    EXPECT_EQ(stamp, (SealedStamp{"\x0f\x0e\x0d\x0c\x0b\x0a\x09\x08\x07\x06\x05\x04\x03\x02\x01\x00"s, 9}));
}

// Version 4's details, written by each side, read by the other with every
// field as it was.
TEST_F(SealedInterop, Version4DetailsOpenInTheOtherImplementationBothWays) {
    const Database table = table_of_version_4();
    const std::string description = described(table);
    // The two spaces matter: they show that the attachment belongs to an earlier version, not to
    // the entry.
    ASSERT_THAT(description, ::testing::HasSubstr("\n  attachment id_ed25519 old\\x20key\n"));
    ASSERT_THAT(description, ::testing::HasSubstr("\nchanged 1680000000 field gone\\x20field\n"));

    const SealKey key = new_seal_key("two words", CHEAP);
    ASSERT_TRUE(save_database(vault_, "two words", table, {}, real_system(), &key).ok());
    std::string dumped;
    EXPECT_EQ(reference("dump " + vault_ + " 'two words'", dumped), 0);
    EXPECT_EQ(dumped, description);

    const std::string described_file = vault_ + ".table";
    {
        std::FILE* out = std::fopen(described_file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(description.data(), 1, description.size(), out);
        std::fclose(out);
    }
    std::string written;
    ASSERT_EQ(reference("write4 " + vault_ + " 'two words' 8192 1 1 0f0e0d0c0b0a09080706050403020100 9 " +
                            described_file,
                        written),
              0);
    VaultFile file = load_database(vault_);
    ASSERT_EQ(file.state, FileState::Read);
    Database database;
    SealKey opened;
    ASSERT_EQ(unlock_vault("two words", file.contents, database, opened), LoadResult::Loaded);
    EXPECT_EQ(described(database), description);
    EXPECT_EQ(database, table);

    // What version 4 added is no part of version 3: a file of that
    // version holding it was made wrong, and is refused as damaged.
    ASSERT_EQ(reference("write3 " + vault_ + " 'two words' 8192 1 1 0f0e0d0c0b0a09080706050403020100 9 " +
                            described_file,
                        written),
              0);
    // Loaded again because write3 has replaced the vault; the contents read before are those of
    // the version 4 file.
    file = load_database(vault_);
    Database refused;
    EXPECT_EQ(unlock_vault("two words", file.contents, refused, opened), LoadResult::Damaged);
}
