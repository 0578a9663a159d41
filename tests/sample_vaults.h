/*
 * Supplies the fixed data that vault tests compare against: a small table, a builder for check
 * records, and one sealed file for each of the format versions 1 to 4. Each sealed file is kept as
 * hex, which bytes_of turns into the bytes to open, and stands beside the table it should open to;
 * from version 2 on there is also the stamp it should give. A hex text and its table and stamp
 * describe the same file, so a change to one needs the others changed with it. The tables of
 * versions 3 and 4 come from functions, because their entries carry details that are filled in
 * field by field and then encoded. Everything is inline, so several test files can include the
 * header.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/crypto.h"
#include "vault/digest.h"
#include "vault/entry_details.h"
#include "vault/vault_file.h"

// A vault of the size where a typo'd master password garbles enough to be
// noticed: 17 entries with plain keys and passwords.
inline vardeko::Database seventeen_entries() {
    vardeko::Database database;
    for (int i = 0; i < 17; ++i) {
        // Counting from 100 keeps the keys at one length, login100 to login116, so their order as
        // text is the order they are set in; the passwords run from password-0 to password-16.
        database.set("login" + std::to_string(100 + i), "password-" + std::to_string(i));
    }
    return database;
}

// A check record for the vault file `vault` as someone other than vardeko
// would write it: the record's layout with the file's size and digest, a
// salt of their choosing and the digest of `password`, which need not be
// the master password.
inline std::string forged_check_record(std::string_view vault, std::string_view password) {
    // The length is given so that exactly the eight letters and the version byte go in, without
    // the literal's closing zero. The parts follow with no separators, so their order and widths
    // are the layout: 9 bytes here, 8 for the size, 8 for the digest, 16 of salt and 32 of HMAC,
    // 73 in all.
    std::string record("VDKCHECK\x01", 9);
    for (const std::uint64_t number : {static_cast<std::uint64_t>(vault.size()),
                                       static_cast<std::uint64_t>(vardeko::digest_of(vault))}) {
        for (int byte = 0; byte < 8; ++byte) {
            // Lowest byte first, whatever the machine's own byte order: a size of 300 (0x12c)
            // becomes 2c 01 and six zero bytes.
            record += static_cast<char>((number >> (8 * byte)) & 0xff);
        }
    }
    const std::string salt = "forged-salt-1234";
    record += salt;
    unsigned char digest[vardeko::crypto::HMAC_SIZE];
    vardeko::crypto::hmac_sha256(salt, password, digest);
    // The digest may contain zero bytes, so it is appended by its size and not as a C string.
    record.append(reinterpret_cast<const char*>(digest), sizeof digest);
    return record;
}

// Takes two digits at a time, so "2aff" gives the bytes 0x2a and 0xff. An odd last digit is
// dropped and an empty text gives no bytes; a pair that does not start with a number makes stoi
// throw. The constants therefore need an even count of digits and no spaces between their pieces.
inline vardeko::Secret bytes_of(std::string_view hex) {
    vardeko::Secret bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Sealed files written by tests/sealed_reference.py (an implementation of
// its own, from the format's description) under "pinned-master", 8 MiB,
// 1 pass, 1 lane.

// Version 1, holding bank = "s3cret pass", mail = "m4il" and zeta = "".
inline constexpr std::string_view PINNED =
    "8956444b5345414c010100200000010000000100000020951cbb29a3646634ae9662b2acb4352dc92ecc3f63a586561ff201c8746a3a"
    "d0018f9cc33550426ffe3491527907a5373364e60eebc6b49ff829603ce69bf7ef3f1bcb55d4fa9fe54a44ef8fd4305f5a70ae9f7824"
    "4348d9477cb1b62e52943e5f92ca9e3ef29704ac0ab2dd8aa54b5c905e14b9990eb56461c02cef9883d0ab7936cf45";

// zeta has an empty password and must still come back as an entry, not be dropped as missing.
inline const vardeko::Database PINNED_TABLE = {{"bank", "s3cret pass"}, {"mail", "m4il"}, {"zeta", ""}};

// Version 2 (identity 00112233...ff, generation 7), with the separators of
// version 1 inside keys and passwords.
inline constexpr std::string_view PINNED_V2 =
    "8956444b5345414c020100200000010000000100000020be2c366dd0bbe2fdbcf1951e2ba37ecb4311fcca917decfeab057f06bbac2c"
    "0201eec57c913bd3ee2a5d09e81300112233445566778899aabbccddeeff07000000000000007e067e2456434feac5cdbdafa7aaf7b7"
    "4e7d71f5f0bdb6fbb50e0e5dace9f5fcbaafab3b8e48c774fe2f7f15493441d0a2bf2220b8d1121cf33dc1326cf223a359c64a393d4f"
    "ca7c535e061c411fe9742d720911b5d9f775979666e52894df8791a5b6374fafb33dcd44407fe8d2dbdcf8c5485fd40cd07353e60fa8"
    "75";

// Joined with plain separators, "a:b" and "c" would read the same as "a" and "b:c"; this table
// shows that keys and passwords come back whole.
inline const vardeko::Database PINNED_V2_TABLE = {
    {"a:b", "c"}, {"bank,home", "s3cret:pass"}, {"mail", "m4il,x"}, {"zeta", ""}};

// The identity is the 16 raw bytes, not their 32 hex digits. Identity and generation differ in
// each of the pinned files, so a stamp taken from the wrong one does not match.
inline const vardeko::SealedStamp PINNED_V2_STAMP = {std::string(bytes_of("00112233445566778899aabbccddeeff")), 7};

// Version 3 (identity ffeedd...00, generation 12): entries with details
// and two deletions.
inline constexpr std::string_view PINNED_V3 =
    "8956444b5345414c030100200000010000000100000020c84b9a7cd2f1cb2c58b99dd56da6a68b4b6d9ea306c6e33722dc869510811e"
    "0f013a96b7128c104f67757d0260ffeeddccbbaa998877665544332211000c0000000000000077812e10ba3b6667c9771856049b78b7"
    "97b1e934e3d1e9e8cff1239d83e247d7cc8dd5f27c14dc309d5a67c70e4395f33f65d37e1cc9ac43d9cfd2f10bcac6cee7f76fab5a9c"
    "140b9d8e0ac6e78f0387960d8da05ce94ccd7311cd6d0e38be9f53f27be8f91bde2640a5adf17c869093316e9c2ffb5c8173345dc6d3"
    "2b58182e1b363bab5d5b5a67df3657ba7ddda8a2b4cc598f70426b763a5722efe33bbb8a7d8ea4bcf94df07629fc4486ac5e58a57866"
    "9f086788464df90247a95be58fecfa99782e1adb95bbe839f33f4989c7c3ac7b2ed9594098839a7c8a3301924bc837f474efec7ec9ec"
    "5ab83102f08f659752141e676ce33d9a2b37c10dc1d5719012755bca24b14e2279278f4bea01f0ee5a1cf12f6148fd17c540366210a6"
    "54e03759ed0d03526c8876e0d845366ad9ca04354875b0f9c7ecc87b5e21952e7e3ea35bd85dfede034b66b1cdd484e918fc06ad1894"
    "0bdb3b6193d9629ede32bb64d5198b46f5f4f0f916c185079a7f7290752e32d8c4f75684f27c14b1d278a245f99b1f394e264141016c"
    "d2e437bb71a1bf43096ae4fe2378d6ebe6d6a13076e7ea7b25bafdf8b8eb6b094291f67c06";

inline const vardeko::SealedStamp PINNED_V3_STAMP = {std::string(bytes_of("ffeeddccbbaa99887766554433221100")), 12};

inline vardeko::Database pinned_v3_table() {
    vardeko::EntryDetails bank;
    bank.username = "joe";
    bank.url = "https://bank.example/login";
    // The line breaks, the last one included, are part of the value and must survive encoding.
    bank.notes = "first line\nsecond line\n";
    bank.group = "Finance/Bank";
    bank.otp = "otpauth://totp/bank?secret=JBFHX9CSUMMI2IFV";
    bank.created = 1700000000;
    bank.modified = 1700086400;
    // One custom field has its flag set and the other has it clear, so a flag that is lost or
    // stuck shows in either direction.
    bank.custom = {{"PIN", "1234", true}, {"branch", "north", false}};
    bank.history = {{"older pass", 1690000000}, {"old pass", 1695000000}};
    vardeko::EntryDetails notes_only;
    notes_only.notes = "only notes, and a colon:";
    vardeko::Database table = {{"a:b", "c", vardeko::encode_details(notes_only)},
                               {"bank", "s3cret pass", vardeko::encode_details(bank)},
                               {"mail", "m4il"}};
    // Deletions are kept apart from the entries, so they are set once the table is built; neither
    // key is among its entries.
    table.set_deletions({{"old-bank", 1699000000}, {"zeta", 1700000500}});
    return table;
}

// Version 4 (identity 01234567...10, generation 3): an entry with tags, an
// expiry date, attachments of any bytes (one empty), a whole earlier
// version (sharing an attachment with the entry) and an earlier password,
// and its fields' change times; an entry without details and one of notes
// alone; a deletion.
inline constexpr std::string_view PINNED_V4 =
    "8956444b5345414c04010020000001000000010000002080b2a0a654fcb5443757fd16071ede2b20c18a0c04fb497bed2f30548a0711"
    "430163c9964eebf531af89bd88c90123456789abcdeffedcba98765432100300000000000000bad370ecac564c465bc6b9a9cd328ead"
    "371e33df933167a51e98079dce06dd85af419e4e86135c8a2ce8ccf23c37e130eb2ffb7820a8c5a092fd7960863c3940f01aba396ed8"
    "3776b7282fc5f9ade34618dec0c446291d2b70a093405a5fb22ec8a2f250c145872a7826588cb979f9222fa2e141c9a50f544ed568e1"
    "a32535b6a8a5d68a3ee752d3f151538434cce5872dc3b5f60bcc135a07e6f09bb8ba81a0f2b87828b478a5bdae60511d5d397a8ed3cc"
    "99c9ea1125d76c7d1d16300a0ac025dc04d0dc18e274d4032d773795b807a1910331bdc9c3cb2c849cc42b29a2084fad5998f8cc2f71"
    "5465ee4757ba779727a96af2ed82cd08e8449c9f96520097239b72946dd8fc20d9a9ff75fc864ebf84f933051cea1fde76a49b495696"
    "acc511655935651a82f25e5b29df687163f9cc1dad17d6be55898f20ff218709558e8445288653bd633d614ce59a1e6a16681968aace"
    "f3c318e579f735fec1667e2fe323f69f6582fe41e1da0812dd79aff6844bbc052cb8dbc569bee6b734a442ca4fcfef65e131286506df"
    "72fa2cbe5cdf32614a746af82f1c87571f3f9092aae30efebd104ba8ff3aab7867f5adc23ddb63dfb0bb3cfed587e995e4b8b696717a"
    "f8f0b11aefe7b119031d48cbfdc00d4eee5251eea4d3a5a58ea2ed7fcf2ca551aa954bb43482372ef0f2fb66602cc98702263f5a5084"
    "417c7ec07f3ab090cd9b0c52fdddb3d3b0a3efd4323d230d4e0604fb1be10172d3d0c97247dffa13bf664f581c4b0c0bd3a2e0aede48"
    "e105";

inline const vardeko::SealedStamp PINNED_V4_STAMP = {std::string(bytes_of("0123456789abcdeffedcba9876543210")), 3};

inline vardeko::Database pinned_v4_table() {
    using vardeko::TimedField;
    vardeko::EntryDetails bank;
    bank.username = "joe";
    bank.url = "https://bank.example/login";
    bank.created = 1700000000;
    bank.modified = 1700200000;
    bank.expires = 1893456000;
    bank.custom = {{"PIN", "1234", true}};
    bank.tags = {"money", "work"};
    // The length 23 is needed because of the zero byte: without it the view would end after the
    // first line, at 20 bytes. The zero and 0xff show that an attachment is kept as bytes and not
    // as text.
    const vardeko::Secret key(std::string_view("-----BEGIN KEY-----\n\0\xff\n", 23));
    bank.attachments = {{"id_ed25519", key}, {"empty", ""}};
    // The entry as it was before: another address, another PIN value, one tag fewer and no empty
    // attachment. It has to be complete before it is put into the history below.
    vardeko::EntryFields then;
    then.username = "joe";
    then.url = "https://bank.example/";
    then.created = 1700000000;
    then.custom = {{"PIN", "0000", true}};
    then.tags = {"money"};
    then.attachments = {{"id_ed25519", key}};
    // The first item carries a whole earlier version, the second only a password and its time. The
    // times rise down the list, although the names "old pass" and "older" suggest the reverse.
    bank.history = {{"old pass", 1700100000, then}, {"older", 1700150000}};
    // Each item is a field, a name and a time; the name is filled only where an entry can have
    // several of the kind, as with attachments and custom fields. The first item takes its tag
    // from place 1 of STANDARD_FIELDS, so reordering that table changes which field is meant. The
    // times agree with the rest: the password's is that of the last history item, the PIN's that
    // of the earlier version, and the latest equals `modified`.
    bank.field_times = {{static_cast<TimedField>(vardeko::STANDARD_FIELDS[1].tag), "", 1700100000},
                        {TimedField::Password, "", 1700150000},
                        {TimedField::TagWords, "", 1700200000},
                        {TimedField::Attachment, "empty", 1700200000},
                        {TimedField::Custom, "PIN", 1700100000}};
    vardeko::EntryDetails notes_only;
    notes_only.notes = "only notes, and a colon:\n";
    // mail is given no details at all, which must stay distinct from an entry whose details hold
    // notes alone.
    vardeko::Database table = {{"bank", "s3cret pass", vardeko::encode_details(bank)},
                               {"mail", "m4il"},
                               {"notes", "n", vardeko::encode_details(notes_only)}};
    table.set_deletions({{"old-bank", 1699000000}});
    return table;
}
