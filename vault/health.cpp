#include "vault/health.h"

#include <algorithm>
#include <map>

#include "crypto/crypto.h"
#include "vault/ascii_case.h"
#include "vault/entry_details.h"
#include "vault/password_strength.h"

namespace vardeko {

namespace {

std::string sha1_hex(std::string_view password) {
    unsigned char digest[crypto::SHA1_SIZE];
    if (!crypto::sha1(password, digest)) {
        return {};
    }
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 0xF];
    }
    return hex;
}

// The host of an address, without its scheme, user, port or path:
// "https://mail.example.com:443/x" gives "mail.example.com".
std::string_view host_of(std::string_view url) {
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
    }
    url = url.substr(0, url.find_first_of("/?#"));
    if (const std::size_t at = url.rfind('@'); at != std::string_view::npos) {
        url.remove_prefix(at + 1);
    }
    return url.substr(0, url.find(':'));
}

// What the estimate must not give credit for: the key, the user name, the
// host and each of its names ("mail", "example").
std::vector<std::string> words_of(std::string_view key, const EntryDetails* details) {
    std::vector<std::string> words{std::string(key)};
    if (details == nullptr) {
        return words;
    }
    words.emplace_back(details->username);
    const std::string_view host = host_of(details->url);
    words.emplace_back(host);
    std::size_t start = 0;
    while (start < host.size()) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        words.emplace_back(host.substr(start, dot - start));
        start = dot + 1;
    }
    // A user name that is a mail address: its local part too.
    const std::string_view username = details->username;
    if (const std::size_t at = username.find('@'); at != std::string_view::npos) {
        words.emplace_back(username.substr(0, at));
    }
    return words;
}

// When the password took its value: when the latest earlier version of
// another password was replaced, else when the entry was made; 0 when not
// known. A version kept for a change of another field holds the same
// password, and says nothing of its age.
std::int64_t password_changed(std::string_view password, const EntryDetails& details) {
    for (auto version = details.history.rbegin(); version != details.history.rend(); ++version) {
        if (version->password != password) {
            return version->replaced_at;
        }
    }
    return details.created;
}

HealthFinding& add(EntryHealth& health, Finding kind) {
    health.findings.emplace_back();
    health.findings.back().kind = kind;
    return health.findings.back();
}

}  // namespace

HealthReport check_health(const Database& table, const HealthRules& rules) {
    HealthReport report;
    // Entries by password, for reuse; each password looked up and rated once.
    std::map<std::string_view, std::vector<std::string_view>> by_password;
    for (const Database::Entry entry : table) {
        ++report.entries;
        if (!entry.password.empty()) {
            by_password[entry.password].push_back(entry.key);
        }
    }
    std::map<std::string_view, std::uint64_t> exposed;
    if (rules.pwned != nullptr) {
        for (const auto& [password, keys] : by_password) {
            const PwnedLookup lookup = look_up_pwned(*rules.pwned, sha1_hex(password));
            if (lookup.outcome == PwnedLookup::Outcome::Found) {
                exposed[password] = lookup.count;
            } else if (lookup.outcome != PwnedLookup::Outcome::NotFound) {
                report.pwned_problem = lookup.outcome;
                exposed.clear();
                break;
            }
        }
    }
    for (const Database::Entry entry : table) {
        EntryHealth health{std::string(entry.key), {}};
        std::optional<EntryDetails> details;
        if (!entry.details.empty()) {
            details = decode_details(entry.details);
        }
        const EntryDetails* known = details ? &*details : nullptr;
        if (!entry.password.empty()) {
            if (const auto found = exposed.find(entry.password); found != exposed.end()) {
                HealthFinding& finding = add(health, Finding::Exposed);
                finding.count = found->second;
            }
            const std::vector<std::string_view>& sharing = by_password[entry.password];
            if (sharing.size() > 1) {
                HealthFinding& reused = add(health, Finding::Reused);
                for (const std::string_view other : sharing) {
                    if (other != entry.key) {
                        reused.others.emplace_back(other);
                    }
                }
            }
            if (const double bits = strength_bits(entry.password, words_of(entry.key, known));
                bits < WEAK_BELOW_BITS) {
                add(health, Finding::Weak).bits = bits;
            }
        }
        if (known != nullptr) {
            if (has_expired(*known, rules.now)) {
                add(health, Finding::Expired).changed = known->expires;
            }
            const std::string_view url = known->url;
            if (url.size() > 7 && same_ignoring_case(url.substr(0, 7), "http://")) {
                add(health, Finding::Insecure).url = url;
            }
            // A time in the future gives an age below zero: not old.
            const std::int64_t changed = password_changed(entry.password, *known);
            if (!entry.password.empty() && changed > 0 && rules.now - changed > rules.older_than) {
                add(health, Finding::Old).changed = changed;
            }
            if (!entry.password.empty() && !known->otp.empty()) {
                add(health, Finding::CodeBesidePassword);
            }
        }
        if (!health.findings.empty()) {
            report.findings.push_back(std::move(health));
        }
    }
    // Table order is key order: a stable sort by the first finding keeps it
    // within each group.
    std::stable_sort(report.findings.begin(), report.findings.end(), [](const EntryHealth& a, const EntryHealth& b) {
        return a.findings.front().kind < b.findings.front().kind;
    });
    return report;
}

}  // namespace vardeko
