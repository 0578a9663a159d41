// Bitwarden's JSON export as entries: an item of every type, written out
// here as Bitwarden writes them, arrives with every field; what vardeko has
// no place for is named per item; encrypted and foreign files are refused
// with what to do.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vault/bitwarden_json.h"
#include "vault/csv_import.h"
#include "vault/entry_details.h"

using namespace vardeko;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// One item of each type Bitwarden has, as its unencrypted export writes
// them, with the members each type has.
const std::string EVERY_TYPE = R"({
  "encrypted": false,
  "folders": [
    {"id": "6f1c", "name": "Work/Mail"},
    {"id": "9a2d", "name": "Home"}
  ],
  "items": [
    {
      "passwordHistory": [
        {"lastUsedDate": "2024-02-01T00:00:00.000Z", "password": "pw2"},
        {"lastUsedDate": "2024-01-01T00:00:00.000Z", "password": "pw1"}
      ],
      "revisionDate": "2024-03-01T00:00:00.000Z",
      "creationDate": "2024-01-02T03:04:05.123Z",
      "deletedDate": null,
      "id": "0b7e",
      "organizationId": null,
      "folderId": "6f1c",
      "type": 1,
      "reprompt": 1,
      "name": "Web Mail",
      "notes": "line one\nline two",
      "favorite": true,
      "fields": [
        {"name": "PIN", "value": "1234", "type": 1, "linkedId": null},
        {"name": "Plan", "value": "pro", "type": 0, "linkedId": null},
        {"name": "Newsletter", "value": "false", "type": 2, "linkedId": null},
        {"name": "Login name", "value": null, "type": 3, "linkedId": 100},
        {"name": "url", "value": "not the address", "type": 0, "linkedId": null},
        {"name": "Empty", "value": "", "type": 0, "linkedId": null}
      ],
      "login": {
        "fido2Credentials": [],
        "uris": [
          {"match": null, "uri": "https://mail.example.com"},
          {"match": 3, "uri": "https://webmail.example.com/login"},
          {"match": 5, "uri": "androidapp://com.example.mail"}
        ],
        "username": "alice",
        "password": "pw3",
        "passwordRevisionDate": "2024-02-01T00:00:00.000Z",
        "autofillOnPageLoad": null,
        "totp": "otpauth://totp/Mail:alice?secret=JBSWY3DPEHPK3PXP"
      },
      "collectionIds": null
    },
    {
      "id": "1c8f", "organizationId": null, "folderId": null, "type": 2, "reprompt": 0,
      "name": "Alarm code", "notes": "4711", "favorite": false,
      "secureNote": {"type": 0},
      "collectionIds": null,
      "revisionDate": "2023-05-06T07:08:09.000Z", "creationDate": "2023-05-06T07:08:09.000Z", "deletedDate": null
    },
    {
      "id": "2d9a", "organizationId": null, "folderId": "9a2d", "type": 3, "reprompt": 0,
      "name": "Visa", "notes": null, "favorite": false,
      "fields": [{"name": "Code", "value": null, "type": 3, "linkedId": 303}],
      "card": {"cardholderName": "Alice Example", "brand": "Visa", "number": "4111111111111111",
               "expMonth": "6", "expYear": "2029", "code": "123"},
      "collectionIds": null,
      "revisionDate": "2024-03-01T00:00:00.000Z", "creationDate": "2024-03-01T00:00:00.000Z", "deletedDate": null
    },
    {
      "id": "3e0b", "organizationId": null, "folderId": null, "type": 4, "reprompt": 0,
      "name": "Me", "notes": null, "favorite": false,
      "identity": {"title": "Ms", "firstName": "Alice", "middleName": null, "lastName": "Example",
                   "address1": "1 Main St", "address2": null, "address3": null, "city": "Springfield",
                   "state": "IL", "postalCode": "62701", "country": "US", "company": "Example Ltd",
                   "email": "alice@example.com", "phone": "555-0100", "ssn": "078-05-1120",
                   "username": "alice", "passportNumber": "X1234567", "licenseNumber": "D456",
                   "nickname": "Al"},
      "collectionIds": null,
      "revisionDate": "2024-03-01T00:00:00.000Z", "creationDate": "2024-03-01T00:00:00.000Z", "deletedDate": null
    },
    {
      "id": "4f1c", "organizationId": null, "folderId": null, "type": 5, "reprompt": 0,
      "name": "Server key", "notes": null, "favorite": false,
      "sshKey": {"privateKey": "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n-----END OPENSSH PRIVATE KEY-----\n",
                 "publicKey": "ssh-ed25519 AAAAC3Nz", "keyFingerprint": "SHA256:abc"},
      "collectionIds": null,
      "revisionDate": "2024-03-01T00:00:00.000Z", "creationDate": "2024-03-01T00:00:00.000Z", "deletedDate": null
    }
  ]
}
)";

// Every field on a line of its own, the entry's own in the order they
// came, a secret one marked with '*', then the earlier passwords.
std::string shown(std::string_view password, const EntryDetails& details) {
    std::string out = password.empty() ? "" : "password=" + std::string(password) + "\n";
    const std::pair<const char*, const Secret*> standard[] = {{"username", &details.username}, {"url", &details.url},
                                                              {"notes", &details.notes},       {"group", &details.group},
                                                              {"otp", &details.otp}};
    for (const auto& [name, value] : standard) {
        if (!value->empty()) {
            out += std::string(name) + "=" + std::string(*value) + "\n";
        }
    }
    out += details.created != 0 ? "created=" + std::to_string(details.created) + "\n" : "";
    out += details.modified != 0 ? "modified=" + std::to_string(details.modified) + "\n" : "";
    for (const CustomField& field : details.custom) {
        out += field.name + (field.secret ? "*" : "") + "=" + std::string(field.value) + "\n";
    }
    for (const Attachment& attachment : details.attachments) {
        out += "attachment " + attachment.name + "=" + std::string(attachment.bytes) + "\n";
    }
    for (const Secret& tag : details.tags) {
        out += "tag=" + std::string(tag) + "\n";
    }
    for (const EarlierVersion& earlier : details.history) {
        out += "earlier=" + std::string(earlier.password) + "@" + std::to_string(earlier.replaced_at) + "\n";
    }
    return out;
}

std::map<std::string, std::string> filed(const ImportPlan& plan) {
    std::map<std::string, std::string> entries;
    for (const ImportPlan::Row& row : plan.rows) {
        const std::optional<EntryDetails> details = decode_details(plan.details_of(row));
        entries[std::string(plan.key_of(row))] =
            details ? shown(plan.password_of(row), *details) : "does not decode";
    }
    return entries;
}

std::vector<std::string> lines_of(const std::vector<SkippedRow>& rows) {
    std::vector<std::string> lines;
    for (const SkippedRow& row : rows) {
        lines.push_back(std::to_string(row.line) + " " + row.key + ": " + row.why);
    }
    return lines;
}

}  // namespace

TEST(BitwardenImport, AnItemOfEveryTypeArrivesWithEveryField) {
    const ImportPlan plan = plan_bitwarden_import(EVERY_TYPE, Database{}, true);
    ASSERT_EQ(plan.fault, "");
    EXPECT_EQ(plan.format, "Bitwarden's JSON export");
    EXPECT_THAT(plan.skipped, IsEmpty());
    const std::map<std::string, std::string> expected = {
        {"Web_Mail",
         "password=pw3\nusername=alice\nurl=https://mail.example.com\nnotes=line one\nline two\ngroup=Work/Mail\n"
         "otp=otpauth://totp/Mail:alice?secret=JBSWY3DPEHPK3PXP\ncreated=1704164645\nmodified=1709251200\n"
         "URL_2=https://webmail.example.com/login\nURL_3=androidapp://com.example.mail\n"
         "PIN*=1234\nPlan=pro\nNewsletter=false\nLogin name=linked to username\nurl (2)=not the address\n"
         "tag=favorite\nearlier=pw1@1704067200\nearlier=pw2@1706745600\n"},
        {"Alarm_code", "notes=4711\ncreated=1683356889\nmodified=1683356889\n"},
        {"Visa",
         "group=Home\ncreated=1709251200\nmodified=1709251200\nCardholder_name=Alice Example\nBrand=Visa\n"
         "Number*=4111111111111111\nExpiration_month=6\nExpiration_year=2029\nSecurity_code*=123\n"
         "Code=linked to Security_code\n"},
        {"Me",
         "username=alice\ncreated=1709251200\nmodified=1709251200\nTitle=Ms\nFirst_name=Alice\nLast_name=Example\n"
         "Address_1=1 Main St\nCity=Springfield\nState=IL\nPostal_code=62701\nCountry=US\nCompany=Example Ltd\n"
         "Email=alice@example.com\nPhone=555-0100\nSSN*=078-05-1120\n"
         "Passport_number*=X1234567\nLicense_number*=D456\n"
         // A member a later Bitwarden may add is kept, named as it is.
         "nickname=Al\n"},
        // The private key an attachment, named as ssh-keygen names it, for
        // ssh-add.
        {"Server_key",
         "created=1709251200\nmodified=1709251200\nPublic_key=ssh-ed25519 AAAAC3Nz\nFingerprint=SHA256:abc\n"
         "attachment id_ed25519=-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n-----END OPENSSH PRIVATE KEY-----\n\n"},
    };
    EXPECT_EQ(filed(plan), expected);
    EXPECT_THAT(lines_of(plan.partly_kept),
                ElementsAre("1 Web_Mail: the settings of how its addresses match a page (exact for URL_2 and never "
                            "for URL_3), as vardeko fills in no pages; its field without a value (Empty)"));
    EXPECT_EQ(plan.renamed_fields, (std::map<std::string, std::size_t>{{"url as url (2)", 1}}));
    EXPECT_THAT(plan.remarks,
                ElementsAre("1 item asks for the master password again before showing a secret (Bitwarden's "
                            "reprompt): vardeko asks before it shows any password, so nothing more is kept for it",
                            "2 linked fields (Bitwarden fills a page's field with another field of the item) are "
                            "kept as text that names that field (\"linked to username\"), as vardeko fills in no "
                            "pages"));
}

// A legacy vault keeps keys and passwords alone: items without a password
// are skipped as a CSV row would be, with what sealing would keep.
TEST(BitwardenImport, ALegacyVaultTakesTheLoginsAndSaysWhatSealingWouldKeep) {
    const ImportPlan plan = plan_bitwarden_import(EVERY_TYPE, Database{}, false);
    ASSERT_EQ(plan.fault, "");
    EXPECT_EQ(plan.rows.size(), 1u);
    EXPECT_THAT(lines_of(plan.skipped),
                ElementsAre("2 Alarm_code: it has no password", "3 Visa: it has no password",
                            "4 Me: it has no password", "5 Server_key: it has no password"));
    EXPECT_EQ(plan.passwordless_rows, 4u);
    EXPECT_EQ(plan.lost_field_rows, 1u);
}

TEST(BitwardenImport, ItemsFiledAsTheImportFilesRows) {
    const ImportPlan plan = plan_bitwarden_import(R"({"encrypted": false, "folders": [],
      "collections": [{"id": "c1", "organizationId": "o1", "name": "Team"}, {"id": "c2", "name": "Ops"}],
      "items": [
        {"type": 1, "name": "", "login": {"uris": [{"uri": "https://user@shop.example:8443/cart"}], "password": "s1"}},
        {"type": 1, "name": "Forum", "login": {"username": "alice", "password": "a1"}},
        {"type": 1, "name": "Forum", "login": {"username": "bob", "password": "b1"}},
        {"type": 1, "name": "Shared", "organizationId": "o1", "collectionIds": ["c1", "c2"],
         "login": {"password": "t1"}},
        {"type": 1, "name": "Old", "deletedDate": "2024-01-01T00:00:00.000Z", "login": {"password": "o1"}},
        {"type": 9, "name": "Future"},
        {"type": 1, "name": "Site", "login": {"password": "p1", "fido2Credentials": [{"rpId": "site.example"}]},
         "attachments": [{"id": "x1", "fileName": "recovery.pdf", "size": "1024"}]},
        7
      ]})",
                                                  Database{}, true);
    ASSERT_EQ(plan.fault, "");
    std::vector<std::string> keys;
    for (const ImportPlan::Row& row : plan.rows) {
        keys.emplace_back(plan.key_of(row));
    }
    EXPECT_THAT(keys, ElementsAre("Forum_(alice)", "Forum_(bob)", "Shared", "Site", "shop.example"));
    EXPECT_EQ(filed(plan)["Shared"], "password=t1\ngroup=Team\n");
    EXPECT_EQ(plan.recycled, 1u);
    EXPECT_THAT(lines_of(plan.skipped),
                ElementsAre("6 Future: it is an item of a type vardeko does not know (9)",
                            "8 : it is no item but a JSON value of another kind"));
    EXPECT_THAT(lines_of(plan.partly_kept),
                ElementsAre("4 Shared: its other collections (Ops), as an entry is in one group",
                            "7 Site: its passkey (site.example), which vardeko cannot sign in with; its attachment "
                            "(recovery.pdf), whose bytes the export does not hold: save them from Bitwarden"));
}

TEST(BitwardenImport, AFileItCannotReadIsRefusedWithWhatToDo) {
    struct Case {
        std::string json;
        std::string fault;
    };
    const std::string ENCRYPTED = "it is an encrypted Bitwarden export, which only Bitwarden opens; export the vault "
                                  "from Bitwarden again as .json (not encrypted), import that file, and delete it "
                                  "afterwards";
    const Case cases[] = {
        // Encrypted with the account's key, and with a password of its own.
        {R"({"encrypted": true, "encKeyValidation_DO_NOT_EDIT": "2.abc", "folders": [], "items": []})", ENCRYPTED},
        {R"({"encrypted": true, "passwordProtected": true, "salt": "c2FsdA==", "kdfType": 0,
             "kdfIterations": 600000, "encKeyValidation_DO_NOT_EDIT": "2.abc", "data": "2.def"})",
         ENCRYPTED},
        {R"({"accounts": []})", "it is a JSON file, but no Bitwarden export (it has no list of \"items\"); vardeko "
                                "reads Bitwarden's JSON export, KeePass databases and the CSV exports of several "
                                "keepers"},
        {R"({"encrypted": false, "items": []})", "the export holds no items"},
        {"{\"encrypted\": false, \"items\": [\n{\"type\": 1,}]}",
         "it is no JSON document as Bitwarden's export is: line 2, column 12: a comma before the object's closing "
         "brace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const ImportPlan plan = plan_bitwarden_import(c.json, Database{}, true);
        EXPECT_EQ(plan.fault, c.fault);
        EXPECT_THAT(plan.rows, IsEmpty());
    }
}

TEST(BitwardenImport, JsonIsToldByItsFirstBytes) {
    EXPECT_TRUE(begins_as_json_object("\xEF\xBB\xBF\r\n  {\"encrypted\": false}"));
    EXPECT_FALSE(begins_as_json_object("folder,favorite,type,name\n"));
    EXPECT_FALSE(begins_as_json_object("  "));
}

// An item that replaces an entry brings its earlier passwords along: they
// join the entry's own, and the password it replaces goes in after them.
TEST(BitwardenImport, AnItemThatReplacesAnEntryAddsItsEarlierPasswordsToTheEntrys) {
    const ImportPlan plan = plan_bitwarden_import(R"({"encrypted": false, "items": [
      {"type": 1, "name": "Mail", "login": {"password": "pw3"},
       "passwordHistory": [{"lastUsedDate": "2024-02-01T00:00:00.000Z", "password": "pw2"}]}]})",
                                                  Database{}, true);
    ASSERT_EQ(plan.rows.size(), 1u);
    EntryDetails held;
    held.history.push_back({Secret("pw0"), 1000, {}});
    const EntryDetails replaced =
        replaced_by_row(decode_details(plan.details_of(plan.rows[0])).value(), held, "pw1", "pw3", 1800000000);
    std::vector<std::string> earlier;
    for (const EarlierVersion& version : replaced.history) {
        earlier.emplace_back(version.password);
    }
    EXPECT_THAT(earlier, ElementsAre("pw0", "pw2", "pw1"));
}
