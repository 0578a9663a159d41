// KeePass databases: the published composite keys, every kind of key file,
// a literal database the peer wrote, hostile and damaged files, and a
// vault written out and read back in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "keepassxc_kdbx4.h"
#include "crypto/kdbx_crypto.h"
#include "vault/copy_merge.h"
#include "vault/gzip.h"
#include "vault/kdbx_file.h"
#include "vault/kdbx_keys.h"
#include "vault/kdbx_xml.h"
#include "vault/keepass_entries.h"

using namespace vardeko;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Each byte goes through unsigned char first. A plain char may be signed, and 0xff would then
// shift to a negative index instead of giving 15 and 15, "ff".
std::string hex(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (const char byte : bytes) {
        out += DIGITS[static_cast<unsigned char>(byte) >> 4];
        out += DIGITS[static_cast<unsigned char>(byte) & 15];
    }
    return out;
}

// The null second argument means that there is no key file. That is not the same as an empty part:
// an empty password still goes into the key, as the second case of PublishedCompositeKeys shows.
Secret password_key(std::string_view password) {
    const Secret typed(password);
    return composite_key(&typed, nullptr);
}

// The bytes 0 to 31 in order: the one key that the key files below hold as hex, as base64 and as
// raw bytes, so all of those kinds can be compared with it.
const std::string KEY_BYTES = [] {
    std::string bytes;
    for (int i = 0; i < 32; ++i) {
        bytes += static_cast<char>(i);
    }
    return bytes;
}();

TEST(KdbxKeys, PublishedCompositeKeys) {
    const Secret test("test");
    const Secret empty;
    const Secret ones(32, '\x01');
    std::string fault;
    // "boo" is neither XML, nor 32 bytes, nor 64 hex digits, so its key is a hash of the contents.
    // It goes through key_of_key_file, while `ones` stands for 32 key bytes already taken out of a
    // file.
    const Secret boo = *key_of_key_file("boo", fault);
    struct Case {
        const Secret* password;
        const Secret* key_file;
        std::string expected;
    };
    // A null pointer leaves that part out of the composite, so the rows cover a password alone, an
    // empty password, a key file alone, and both together.
    const Case cases[] = {
        {&test, nullptr, "954d5a49fd70d9b8bcdb35d252267829957f7ef7fa6c74f88419bdc5e82209f4"},
        {&empty, nullptr, "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456"},
        {nullptr, &ones, "72cd6e8422c407fb6d098690f1130b7ded7ec2f7f5e1d30bd9d521f015363793"},
        {&test, &ones, "e37a11dc890fae6114bbc310a22a5b9bef0d253d4843679b4d76501bb849600e"},
        {nullptr, &boo, "3ab83b7980ccad2dca61dd5f60d306c71d80f2d9856a72e2743d17cbb1c3cbf6"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(hex(composite_key(each.password, each.key_file)), each.expected);
    }
}

TEST(KdbxKeys, KeyFilesOfEveryKind) {
    const std::string version2 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KeyFile><Meta><Version>2.0</Version>"
                                 "</Meta><Key><Data Hash=\"630DCD29\">\n00010203 04050607 08090A0B 0C0D0E0F\n"
                                 "10111213 14151617 18191A1B 1C1D1E1F\n</Data></Key></KeyFile>\n";
    // One digit changes, which makes byte 29 of the key 1E instead of 1D, while the Hash attribute
    // stays as it was. The data is still 32 bytes of good hex, so the hash alone can tell that it
    // is damaged.
    std::string damaged = version2;
    damaged.replace(damaged.find("1C1D"), 4, "1C1E");
    struct Case {
        std::string contents;
        // The key in hex, or the fault.
        std::string expected;
    };
    // The same 32 bytes must come out of the two XML versions, the raw file and the 64 hex digits.
    // XML that is a key file but a bad one gives a fault; it does not fall back to being hashed as
    // an ordinary file, which would give a wrong key without a word.
    const Case cases[] = {
        {version2, hex(KEY_BYTES)},
        {damaged, "its key does not match its hash (the file is damaged)"},
        {"<KeyFile><Meta><Version>1.00</Version></Meta><Key><Data>AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="
         "</Data></Key></KeyFile>",
         hex(KEY_BYTES)},
        {"<KeyFile><Meta><Version>1.0</Version></Meta><Key><Data>AAEC</Data></Key></KeyFile>",
         "its key is not 32 bytes in base64"},
        {"<KeyFile><Meta><Version>3.0</Version></Meta></KeyFile>",
         "it is a key file of version 3.0, which vardeko does not know"},
        {KEY_BYTES, hex(KEY_BYTES)},
        {hex(KEY_BYTES), hex(KEY_BYTES)},
        // 64 characters that are not all hex digits: hashed.
        {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
        // Other XML is a file like any other.
        {"<note>hi</note>", "09c1e113c4d696c601f4d58a491d8b9ded2314badb3226c4d0169fafb08c8183"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.contents);
        std::string fault;
        const std::optional<Secret> key = key_of_key_file(each.contents, fault);
        // When there is no key the fault is compared in its place, so a refusal where a key was
        // due shows its reason in the failure message.
        EXPECT_EQ(key ? hex(*key) : fault, each.expected);
    }
}

// A string the entry has not got reads as "(none)", which keeps it apart from one that is there
// but empty. The text is copied out, so the result does not depend on the entry living on.
std::string value(const KeePassEntry& entry, std::string_view key) {
    const KeePassString* field = entry.string(key);
    return field == nullptr ? "(none)" : std::string(field->value);
}

TEST(KdbxFile, OpensALiteralDatabaseThePeerWrote) {
    KeePassDatabase database;
    const KdbxProblem problem = read_kdbx(KEEPASSXC_KDBX4, password_key("test"), database);
    // An ASSERT, since the lines below index into the groups and entries, which a failed read
    // would not have filled.
    ASSERT_EQ(problem.fault, KdbxFault::None) << problem.why;
    EXPECT_EQ(database.name, "literal");
    ASSERT_EQ(database.root.entries.size(), 1U);
    EXPECT_EQ(value(database.root.entries[0], "Title"), "Bank");
    EXPECT_EQ(value(database.root.entries[0], "Password"), "b4nk");
    ASSERT_EQ(database.root.groups.size(), 1U);
    EXPECT_EQ(database.root.groups[0].name, "Home");
    const KeePassEntry& router = database.root.groups[0].entries.at(0);
    EXPECT_EQ(value(router, "Title"), "Router");
    EXPECT_EQ(value(router, "UserName"), "admin");
    EXPECT_EQ(value(router, "Password"), "h1");
    EXPECT_EQ(value(router, "URL"), "http://gw.home");
    EXPECT_EQ(value(router, "PIN"), "0000");
    EXPECT_TRUE(router.string("PIN")->protect);
    // The file keeps its times in KDBX 4's own count, from the year 1; they must come out as Unix
    // seconds. 1704164645 is 2024-01-02 03:04:05 UTC and 1709251200 is 2024-03-01 00:00:00 UTC.
    EXPECT_EQ(router.times.created, 1704164645);
    EXPECT_EQ(router.times.modified, 1709251200);

    // The second step, from the tree of groups to the rows of an import. The group's name becomes
    // the entry's group without "Root" before it, and PIN, which is no standard string, becomes a
    // custom field that keeps its protection.
    const ImportPlan plan = plan_keepass_import(database, Database(), true, "a KeePass database");
    ASSERT_EQ(plan.rows.size(), 2U);
    EXPECT_EQ(plan.key_of(plan.rows[0]), "Bank");
    EXPECT_EQ(plan.key_of(plan.rows[1]), "Router");
    const EntryDetails details = decode_details(plan.details_of(plan.rows[1])).value();
    EXPECT_EQ(details.username, "admin");
    EXPECT_EQ(details.group, "Home");
    ASSERT_EQ(details.custom.size(), 1U);
    EXPECT_EQ(details.custom[0], (CustomField{"PIN", Secret("0000"), true}));

    // One letter's case differs. This read comes last because it is handed the same `database`
    // that the checks above rely on.
    EXPECT_EQ(read_kdbx(KEEPASSXC_KDBX4, password_key("Test"), database).fault, KdbxFault::WrongKey);
}

// Replaces the value of a VariantDictionary item named `name` of `size`
// bytes in the header.
std::string with_parameter(std::string file, std::string_view name, std::string value) {
    // An item is its name's length in four bytes, the name, the value's length in four bytes, then
    // the value. For "R" with 8 bytes the search is for 01 00 00 00 'R' 08 00 00 00, since a lone
    // letter could turn up anywhere in the file. Lengths are written in their lowest byte alone,
    // so they must stay below 128.
    const std::string item = std::string(1, static_cast<char>(name.size())) + std::string(3, '\0') + std::string(name) +
                             static_cast<char>(value.size()) + std::string(3, '\0');
    const std::size_t at = file.find(item);
    EXPECT_NE(at, std::string::npos) << name;
    // The new value is as long as the old one, so every later field stays where it was. The
    // header's hash is not made again: the cases that use this expect the costly or unknown
    // parameter to be reported, not a damaged header.
    return file.replace(at + item.size(), value.size(), value);
}

// Lowest byte first, as the header keeps its numbers: 1 << 40 becomes 00 00 00 00 00 01 00 00.
std::string le64(std::uint64_t number) {
    std::string out;
    for (int i = 0; i < 8; ++i) {
        out += static_cast<char>((number >> (8 * i)) & 0xff);
    }
    return out;
}

// The costs are kept tiny because each opening derives the key anew, and the damage test alone
// opens a file ten times.
Secret small_database(const KeePassDatabase& database, const Secret& key) {
    Secret out;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot
    // stand in a function that returns one.
    EXPECT_TRUE(write_kdbx(database, key, KdbxSettings{64 * 1024, 2, 1}, out));
    return out;
}

TEST(KdbxFile, RefusesHostileHeadersBeforeRunningTheKeyDerivation) {
    // Two files are needed: the peer's derives its key with AES-KDF and has the rounds "R", while
    // vardeko's uses Argon2 and has the memory "M", the passes "I" and the version "V".
    const std::string peer(KEEPASSXC_KDBX4);
    const std::string ours(small_database(KeePassDatabase(), password_key("test")));
    std::string twofish = peer;
    // The cipher is named by a 16-byte id in the header. It is found by its first four bytes and
    // overwritten at the same length, so nothing after it moves.
    twofish.replace(twofish.find("\x31\xc1\xf2\xe6"), 16, "\xad\x68\xf2\x9f\x57\x6f\x4b\xb9\xa3\x6a\xd4\x7a\xf9\x65\x34\x6c");
    std::string version5 = peer;
    // The version follows eight bytes of signatures, its minor half first, so the major number
    // begins at byte 10.
    version5[10] = 5;
    std::string kdb = peer;
    // Byte 4 begins the second signature, which is where a KDB file differs from a KDBX one.
    kdb[4] = '\x65';
    struct Case {
        std::string file;
        KdbxFault fault;
        std::string why;
    };
    // The password is right for both files, so no refusal here can come from the key. 1 << 40
    // bytes are the 1048576 MiB of the message; the next row passes 1 GiB by a single KiB. 1 << 32
    // passes would become 0 if the number were cut to 32 bits before it was checked.
    const Case cases[] = {
        {with_parameter(peer, "R", le64(1ULL << 40)), KdbxFault::TooCostly, "rounds, more than"},
        {with_parameter(ours, "M", le64(1ULL << 40)), KdbxFault::TooCostly, "1048576 MiB"},
        {with_parameter(ours, "M", le64((1ULL << 30) + 1024)), KdbxFault::TooCostly, "more than any real database"},
        {with_parameter(ours, "I", le64(1ULL << 32)), KdbxFault::TooCostly, "4294967296 passes"},
        {with_parameter(ours, "V", std::string("\x10\0\0\0", 4)), KdbxFault::Unsupported, "Argon2 of version 16"},
        {twofish, KdbxFault::Unsupported, "Twofish"},
        {version5, KdbxFault::Unsupported, "KDBX 5"},
        {kdb, KdbxFault::Unsupported, "KeePass 1 database (KDB)"},
        {peer.substr(0, 40), KdbxFault::Damaged, "its header is cut short"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.why);
        KeePassDatabase database;
        const KdbxProblem problem = read_kdbx(each.file, password_key("test"), database);
        EXPECT_EQ(problem.fault, each.fault);
        EXPECT_THAT(problem.why, HasSubstr(each.why));
    }
}

TEST(KdbxFile, TellsADamagedFileFromAWrongPassword) {
    KeePassDatabase one;
    one.root.name = "Root";
    // The id is 16 characters because a KeePass UUID is 16 bytes.
    one.root.entries.push_back({"0123456789abcdef", {{"Title", Secret("t"), false}}, "", {}, {}, {}, false, false});
    const std::string file(small_database(one, password_key("test")));
    // The header's closing field holds "\r\n\r\n", so `header` is the first byte after it. From
    // there come 32 bytes of the header's SHA-256, 32 bytes of its HMAC, then the blocks, each an
    // HMAC of 32 bytes, a length of 4 and its data.
    const std::size_t header = file.find("\r\n\r\n") + 4;
    struct Case {
        std::size_t at;
        KdbxFault fault;
        std::string why;
    };
    // The HMAC at header + 40 depends on the key, so a change there looks just like a wrong
    // password; the plain hash before it does not, and so tells of damage. The file ends with the
    // empty block 1, 36 bytes long: size - 40 is still block 0's data, size - 10 is block 1's
    // HMAC, and size - 1 is the top byte of its length, which becomes 16777216, far past the
    // file's end.
    const Case cases[] = {
        // In the master seed.
        {50, KdbxFault::Damaged, "its header was changed or damaged"},
        {header + 1, KdbxFault::Damaged, "its header was changed or damaged"},
        {header + 40, KdbxFault::WrongKey, "the password or key file is wrong"},
        {header + 64 + 1, KdbxFault::Damaged, "block 0 was changed or damaged"},
        {file.size() - 40, KdbxFault::Damaged, "block 0 was changed or damaged"},
        {file.size() - 10, KdbxFault::Damaged, "block 1 was changed or damaged"},
        {file.size() - 1, KdbxFault::Damaged, "block 1 is cut short"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.at);
        std::string changed = file;
        // A single flipped bit, in a fresh copy each time, so that each case has one damaged place
        // and no more.
        changed[each.at] = static_cast<char>(changed[each.at] ^ 0x01);
        KeePassDatabase database;
        const KdbxProblem problem = read_kdbx(changed, password_key("test"), database);
        EXPECT_EQ(problem.fault, each.fault);
        EXPECT_THAT(problem.why, HasSubstr(each.why));
    }
    KeePassDatabase database;
    // Ten bytes fewer leave 26 of the last block's 36. The missing end must be noticed although
    // all the data, in block 0, is whole.
    EXPECT_EQ(read_kdbx(file.substr(0, file.size() - 10), password_key("test"), database).why, "block 1 is cut short");
    EXPECT_EQ(read_kdbx(file, password_key("tesT"), database).fault, KdbxFault::WrongKey);
    // The untouched file opens, which shows that the faults above came from the changes and not
    // from how the file was written.
    EXPECT_EQ(read_kdbx(file, password_key("test"), database).fault, KdbxFault::None);
}

// Each cipher and key derivation the reader takes, in KDBX 4.0 and 4.1,
// written and read back
// (the peer's files cover AES-256 with AES-KDF, vardeko's own export
// ChaCha20 with Argon2id).
TEST(KdbxFile, ReadsEveryCipherAndKeyDerivation) {
    KeePassDatabase one;
    one.root.name = "Root";
    one.root.entries.push_back(
        {"0123456789abcdef", {{"Title", Secret("t"), false}, {"Password", Secret("p"), true}}, "", {}, {}, {}, false,
         false});
    for (const KdbxCipher cipher : {KdbxCipher::ChaCha20, KdbxCipher::Aes256}) {
        for (const KdbxKdf::Kind kind : {KdbxKdf::Kind::Argon2d, KdbxKdf::Kind::Argon2id, KdbxKdf::Kind::AesKdf}) {
            // The cipher is the tens and the derivation the units, so a failure's number names one
            // of the six pairs.
            SCOPED_TRACE(static_cast<int>(cipher) * 10 + static_cast<int>(kind));
            Secret file;
            // KDBX 4.1 differs in what the XML may hold, not in how it is kept.
            const std::uint32_t version = kind == KdbxKdf::Kind::Argon2d ? 0x00040001 : 0x00040000;
            ASSERT_TRUE(
                write_kdbx(one, password_key("test"), KdbxSettings{64 * 1024, 2, 1, kind, cipher, version}, file));
            KeePassDatabase read;
            EXPECT_EQ(read_kdbx(file, password_key("test"), read).fault, KdbxFault::None);
            ASSERT_EQ(read.root.entries.size(), 1U);
            EXPECT_EQ(value(read.root.entries[0], "Password"), "p");
            // A wrong password is tried for every pair too: a derivation that left the password
            // out would pass the round trip above but fail here.
            EXPECT_EQ(read_kdbx(file, password_key("tesT"), read).fault, KdbxFault::WrongKey);
        }
    }
}

// Argon2d and Argon2id as argon2-cffi (the reference implementation)
// derives them, 64 KiB, 2 passes.
TEST(KdbxCrypto, Argon2AsTheReferenceDerivesIt) {
    struct Case {
        crypto::Argon2Type type;
        std::uint32_t lanes;
        std::string expected;
    };
    // The third row differs from the first in its lanes alone. The lanes share the same 64 KiB but
    // change how it is filled, so the result is another one, and a build that ignored them would
    // be caught.
    const Case cases[] = {
        {crypto::Argon2Type::D, 1, "8806e404ec00a60464685941e8e702fb21c483e4e0a259e863ee3136b7e1ac58"},
        {crypto::Argon2Type::ID, 1, "ac09230651f4855141b3cdfca3e77a7ab1a70d300bbd4a78cf9bb658333e4abe"},
        {crypto::Argon2Type::D, 2, "0e00c958257b25a7e1df0972491e6409b4043405b4a0d0a552b8e222cd91ef11"},
    };
    for (const Case& each : cases) {
        crypto::Argon2Settings settings;
        settings.type = each.type;
        settings.memory_bytes = 64 * 1024;
        settings.iterations = 2;
        settings.lanes = each.lanes;
        settings.salt = "somesalt16bytes!";
        unsigned char out[32];
        // An ASSERT, because `out` has no contents of its own to compare if the derivation fails.
        ASSERT_TRUE(crypto::argon2("password", settings, out, sizeof out));
        EXPECT_EQ(hex(std::string_view(reinterpret_cast<const char*>(out), sizeof out)), each.expected);
    }
}

TEST(Gzip, OutputIsBounded) {
    // A megabyte of zeros packs to about a thousandth of its size, the shape of a file meant to
    // fill memory when it is unpacked.
    const Secret zeros(1024 * 1024, '\0');
    Secret packed;
    ASSERT_TRUE(gzip(zeros, packed));
    EXPECT_LT(packed.size(), 2048U);
    Secret out;
    // The bound is inclusive: output of exactly 1048576 bytes is done, and a bound one byte lower
    // is TooLarge. Half the packed data is Damaged even though the bound would allow its output,
    // so a cut file is not taken for a short one.
    EXPECT_EQ(gunzip(packed, 1024 * 1024, out), Gunzipped::Done);
    EXPECT_EQ(out, zeros);
    EXPECT_EQ(gunzip(packed, 1024 * 1024 - 1, out), Gunzipped::TooLarge);
    EXPECT_EQ(gunzip(packed.substr(0, packed.size() / 2), 1024 * 1024, out), Gunzipped::Damaged);
}

TEST(KdbxXml, ReadsNoDocumentTypeAndExpandsNoEntityOfTheFile) {
    const std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE KeePassFile [<!ENTITY big \"xxxxxxxxxx\">"
                            "<!ENTITY file SYSTEM \"/etc/passwd\">]>\n<KeePassFile><Root><Group><Name>Root</Name>"
                            "<Entry><String><Key>Title</Key><Value>&big;&file;&amp;&#65;</Value></String></Entry>"
                            "</Group></Root></KeePassFile>";
    KeePassDatabase database;
    std::string why;
    ASSERT_TRUE(read_keepass_xml(xml, nullptr, database, why)) << why;
    // XML's own &amp; and the numbered &#65; are decoded to & and A. The two entities the document
    // declares stay as the text they were written as, so neither the text of `big` nor any file's
    // contents get into the title.
    EXPECT_EQ(value(database.root.entries.at(0), "Title"), "&big;&file;&A");
}

TEST(KeePassEntries, AVaultWrittenOutAndReadBackIsTheSameVault) {
    EntryDetails full;
    full.username = "alice";
    full.url = "https://mail.example.com";
    full.notes = "two\nlines";
    full.group = "Internet/Mail";
    full.otp = "JBFHX9CSUMMI2IFV";
    // One named as a KeePass standard string must not be taken for it.
    full.custom = {{"PIN", Secret("1234"), true}, {"Recovery words", Secret("plain"), false},
                   {"Title", Secret("not the title"), false}};
    full.created = 1700000000;
    full.modified = 1700000900;
    // Each of these knows only the old password and when it was replaced; the versions pushed
    // further down carry a whole set of fields besides.
    full.history = {{Secret("one"), 1700000100}, {Secret("two"), 1700000500}};
    // Tags, an expiry, attachments of any bytes (one kept through its
    // versions), and whole versions between ones that know a password
    // alone, replaced at times that are not when the next was made.
    full.tags = {Secret("mail"), Secret("work")};
    full.expires = 1900000000;
    // The length is given because the bytes begin with a zero, where a plain literal would end and
    // leave the attachment empty. With the empty one beside it, both ends are covered: any bytes,
    // and none.
    const Attachment key_file{"id_ed25519", Secret(std::string("\0\xff key\n", 7))};
    full.attachments = {key_file, {"empty.txt", Secret()}};
    // A version starts as a copy of the entry's present fields and is then changed. It is copied
    // into the history at each push_back, so changing `then` afterwards leaves the version already
    // pushed alone.
    EntryFields then = full;
    then.username = "al";
    then.tags = {Secret("old")};
    then.expires = 0;
    then.attachments = {key_file};
    then.created = 1700000000;
    then.modified = 1700000200;
    full.history.push_back({Secret("two"), 1700000700, then});
    then.url = "https://old.example.com";
    then.modified = 1700000700;
    // This version was replaced at 1700000800, but the entry itself says it was modified at
    // 1700000900. The time of replacement cannot be worked out from the next version, so the file
    // has to carry it.
    full.history.push_back({Secret("three"), 1700000800, then});
    EntryDetails uri;
    // A whole address with digits, period and algorithm other than the usual ones, where the entry
    // above has a bare secret. Each form must come back as it was written.
    uri.otp = "otpauth://totp/Bank:me?secret=JBFHX9CSUMMI2IFV&digits=8&period=60&algorithm=SHA256";
    uri.created = 1600000000;
    uri.modified = 1600000000;
    uri.history = {{Secret("old"), 1600000000}};
    const Secret full_details = encode_details(full);
    const Secret uri_details = encode_details(uri);
    const Database vault{{"Web_Mail", "three", full_details},
                         {"Bank", "b:4,nk", uri_details},
                         {"Plain", "p", ""},
                         {"Ümlaut_ключ", "pässwörd", ""}};

    // The second argument is the time of the export, which entries without times of their own are
    // given.
    const KeePassDatabase written = keepass_of_vault(vault, 1800000000);
    // The attachment kept through two versions is one binary of the file.
    EXPECT_EQ(written.binaries.size(), 2U);
    const Secret file = small_database(written, password_key("test"));
    KeePassDatabase read;
    ASSERT_EQ(read_kdbx(file, password_key("test"), read).fault, KdbxFault::None);
    const ImportPlan plan = plan_keepass_import(read, Database(), true, "a KeePass database");
    EXPECT_TRUE(plan.skipped.empty());
    // gtest evaluates what is streamed only when the check fails, so partly_kept[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(plan.partly_kept.empty()) << plan.partly_kept[0].why;
    Database back;
    for (const ImportPlan::Row& row : plan.rows) {
        back.set(plan.key_of(row), plan.password_of(row), plan.details_of(row));
    }
    // The loop below looks up the vault's entries alone, so the size is what shows that nothing
    // was added.
    ASSERT_EQ(back.size(), vault.size());
    for (const Database::Entry& entry : vault) {
        SCOPED_TRACE(entry.key);
        const std::optional<Database::Entry> same = back.find_entry(entry.key);
        ASSERT_TRUE(same);
        EXPECT_EQ(same->password, entry.password);
        EntryDetails expected = decode_details(entry.details).value();
        // Times an entry has not got are the export's.
        if (expected.created == 0) {
            expected.created = expected.modified = 1800000000;
        }
        // The details are compared decoded, field by field, so the test does not depend on how
        // their encoding lays them out.
        EXPECT_EQ(decode_details(same->details).value(), expected);
    }
}

TEST(KeePassEntries, TheImportNamesPerEntryWhatItCannotKeep) {
    const std::string xml = R"(<KeePassFile><Meta><RecycleBinEnabled>True</RecycleBinEnabled>
<RecycleBinUUID>AAAAAAAAAAAAAAAAAAAABQ==</RecycleBinUUID></Meta><Root><Group><Name>Root</Name>
<Entry><String><Key>Title</Key><Value>Tagged</Value></String><String><Key>Password</Key><Value>p</Value></String>
<Tags>a,b</Tags><Times><ExpiryTime>2030-01-01T00:00:00Z</ExpiryTime><Expires>True</Expires></Times>
<Binary><Key>scan.pdf</Key><Value Ref="0"/></Binary><IconID>12</IconID></Entry>
<Entry><String><Key>Title</Key><Value>Codes</Value></String><String><Key>Password</Key><Value>c</Value></String>
<String><Key>TimeOtp-Secret-Base32</Key><Value>JBSW Y3DP</Value></String>
<String><Key>TimeOtp-Period</Key><Value>60</Value></String>
<String><Key>TimeOtp-Algorithm</Key><Value>HMAC-SHA-256</Value></String></Entry>
<Entry><String><Key>Title</Key><Value>Counter</Value></String><String><Key>Password</Key><Value>c</Value></String>
<String><Key>HmacOtp-Secret-Hex</Key><Value>48656c6c6f</Value></String>
<String><Key>HmacOtp-Counter</Key><Value>7</Value></String></Entry>
<Entry><String><Key>URL</Key><Value>https://untitled.example.com/x</Value></String></Entry>
<Entry><String><Key>Notes</Key><Value>nothing to file it under</Value></String></Entry>
<Group><UUID>AAAAAAAAAAAAAAAAAAAABQ==</UUID><Name>Recycle Bin</Name>
<Entry><String><Key>Title</Key><Value>Gone</Value></String></Entry></Group>
</Group></Root></KeePassFile>)";
    KeePassDatabase database;
    std::string why;
    ASSERT_TRUE(read_keepass_xml(xml, nullptr, database, why)) << why;
    const ImportPlan plan = plan_keepass_import(database, Database(), true, "a KeePass XML export");
    // "Gone" is counted as recycled, because its group has the id that Meta names as the recycle
    // bin, and is neither imported nor listed as skipped.
    EXPECT_EQ(plan.recycled, 1U);
    ASSERT_EQ(plan.skipped.size(), 1U);
    // For a KeePass file `line` is the entry's place among the entries, counted from 1: the one
    // with notes alone is the fifth.
    EXPECT_EQ(plan.skipped[0].line, 5U);
    EXPECT_EQ(plan.skipped[0].why, "it has neither a title nor an address to file it under");
    // Tags and expiry are not named, since the plan is for a sealed vault (the `true` above),
    // which keeps them.
    ASSERT_EQ(plan.partly_kept.size(), 1U);
    EXPECT_EQ(plan.partly_kept[0].key, "Tagged");
    // An XML export names its attachments but holds none of their bytes.
    EXPECT_EQ(plan.partly_kept[0].why, "the contents of its attachment (scan.pdf), which the file does not hold; and "
                                       "its icon, which vardeko does not keep");
    std::vector<std::string> keys;
    std::vector<std::string> codes;
    for (const ImportPlan::Row& row : plan.rows) {
        keys.emplace_back(plan.key_of(row));
        const EntryDetails details = decode_details(plan.details_of(row)).value();
        codes.emplace_back(details.otp);
        if (plan.key_of(row) == "Tagged") {
            EXPECT_EQ(details.tags, (Tags{Secret("a"), Secret("b")}));
            // 2030-01-01 00:00:00 UTC in Unix seconds.
            EXPECT_EQ(details.expires, 1893456000);
            EXPECT_THAT(details.attachments, IsEmpty());
        }
    }
    // The rows come sorted by key, capitals first, and not in the file's order, where Tagged
    // leads. The untitled entry takes the host of its address without the path, and it is imported
    // without a password, which a legacy vault's import would skip.
    EXPECT_THAT(keys, ElementsAre("Codes", "Counter", "Tagged", "untitled.example.com"));
    // Other programs' code fields are gathered into one address: the space leaves the secret, and
    // HMAC-SHA-256 becomes SHA256. The hex secret is turned into base32, its five bytes, 40 bits,
    // making the eight characters JBSWY3DP. `codes` runs in the order of `keys`.
    EXPECT_THAT(codes, ElementsAre("otpauth://totp/Codes?secret=JBSWY3DP&period=60&algorithm=SHA256",
                                   "otpauth://hotp/Counter?secret=JBSWY3DP&counter=7", "", ""));
}

// Entries of one title are told apart by their user names, which gives
// each a key of its own; what they cannot keep is still named under that
// key. Once the import looked such an entry up by its first key, and a
// file the fuzzer made ended the program.
TEST(KeePassEntries, EntriesToldApartStillHaveWhatTheyCannotKeepNamed) {
    const std::string xml = R"(<KeePassFile><Root><Group><Name>Root</Name>
<Entry><String><Key>Title</Key><Value>Mail</Value></String><String><Key>UserName</Key><Value>alice</Value></String>
<String><Key>Password</Key><Value>a</Value></String><IconID>12</IconID></Entry>
<Entry><String><Key>Title</Key><Value>Mail</Value></String><String><Key>UserName</Key><Value>bob</Value></String>
<String><Key>Password</Key><Value>b</Value></String><IconID>12</IconID></Entry>
</Group></Root></KeePassFile>)";
    KeePassDatabase database;
    std::string why;
    ASSERT_TRUE(read_keepass_xml(xml, nullptr, database, why)) << why;
    const ImportPlan plan = plan_keepass_import(database, Database(), true, "a KeePass XML export");
    std::vector<std::string> keys;
    for (const ImportPlan::Row& row : plan.rows) {
        keys.emplace_back(plan.key_of(row));
    }
    // Both entries are renamed, not just the second, so neither is left as plain "Mail".
    EXPECT_THAT(keys, ElementsAre("Mail_(alice)", "Mail_(bob)"));
    ASSERT_EQ(plan.partly_kept.size(), 2U);
    EXPECT_EQ(plan.partly_kept[0].key, "Mail_(alice)");
    EXPECT_EQ(plan.partly_kept[1].key, "Mail_(bob)");
}

}  // namespace

namespace {

// Into a legacy vault keys and passwords alone go, as from a CSV file: the
// plan counts the fields lost and skips what the format cannot store.
TEST(KeePassEntries, IntoALegacyVaultKeysAndPasswordsAlone) {
    const std::string xml = R"(<KeePassFile><Root><Group><Name>Root</Name>
<Entry><String><Key>Title</Key><Value>Mail</Value></String><String><Key>Password</Key><Value>m</Value></String>
<String><Key>UserName</Key><Value>me</Value></String><String><Key>PIN</Key><Value>1</Value></String></Entry>
<Entry><String><Key>Title</Key><Value>Colon</Value></String><String><Key>Password</Key><Value>a:b</Value></String></Entry>
<Entry><String><Key>Title</Key><Value>Empty</Value></String></Entry>
</Group></Root></KeePassFile>)";
    KeePassDatabase database;
    std::string why;
    ASSERT_TRUE(read_keepass_xml(xml, nullptr, database, why)) << why;
    // The `false` marks the vault as legacy, where the tests above pass `true` for a sealed one.
    const ImportPlan plan = plan_keepass_import(database, Database(), false, "a KeePass XML export");
    ASSERT_EQ(plan.rows.size(), 1U);
    EXPECT_EQ(plan.key_of(plan.rows[0]), "Mail");
    EXPECT_TRUE(plan.details_of(plan.rows[0]).empty());
    // The two fields are UserName and PIN, both of the one entry that is imported, hence a single
    // row below. Entries that are skipped add nothing to either count.
    EXPECT_EQ(plan.lost, (DetailsLeftOut{2, 0, 0, 0, 0}));
    EXPECT_EQ(plan.lost_field_rows, 1U);
    ASSERT_EQ(plan.skipped.size(), 2U);
    EXPECT_EQ(plan.skipped[0].line, 2U);
    // ':' and ',' separate entries and their parts in the legacy format, so "a:b" could not be
    // read back as one password.
    EXPECT_EQ(plan.skipped[0].why, "its password holds ':' or ',', which a vault in the legacy format cannot");
    EXPECT_EQ(plan.skipped[1].why, "it has no password");
}

}  // namespace

namespace {

// The peer's recycle bin deletes an entry when it moved there: after the
// vault changed it, the deletion stands; before, the change does.
TEST(KeePassEntries, ACopysRecycleBinDeletesByWhenTheEntryMovedThere) {
    EntryDetails changed;
    // The vault's change at 2000 is the time that both moves are measured against.
    changed.modified = 2000;
    const Secret details = encode_details(changed);
    const Database vault{{"bank", "b", details}, {"mail", "m", details}};
    KeePassDatabase copy = keepass_of_vault(vault, 1000);
    KeePassGroup bin;
    bin.uuid = std::string(15, '\0') + "\x09";
    bin.name = "Recycle Bin";
    // The bin is known by this id and not by its name, so it must be the same as the group's uuid.
    copy.recycle_bin = bin.uuid;
    copy.recycle_bin_enabled = true;
    for (KeePassEntry& entry : copy.root.entries) {
        entry.times.modified = 1000;
        // Only the time of the move differs: bank went to the bin at 3000, after the change at
        // 2000, and mail at 1500, before it. Both were last modified at 1000, so deciding by that
        // time would treat them alike.
        entry.times.location_changed = value(entry, "Title") == "bank" ? 3000 : 1500;
        bin.entries.push_back(entry);
    }
    // Cleared after the loop, which walks these same entries. The bin is added only once it is
    // full, since push_back stores a copy of it.
    copy.root.entries.clear();
    copy.root.groups.push_back(bin);
    const Database theirs = keepass_as_copy(copy, vault, true);
    // Entries in the bin do not count as entries of the copy. Their deletions still have to travel
    // in `theirs`, since the merge below is given nothing else of the KeePass file.
    EXPECT_TRUE(theirs.empty());
    const CopyMerge plan = plan_copy_merge(vault, theirs, CopyMergeRules{true, 4000});
    ASSERT_EQ(plan.deleted.size(), 1U);
    // The deletion keeps the time of the move to the bin, 3000, and not the 4000 given to the
    // merge.
    EXPECT_EQ(plan.deleted[0], (std::pair<std::string, std::int64_t>{"bank", 3000}));
    EXPECT_THAT(plan.kept, ElementsAre("mail"));
}

}  // namespace
