#include "vault/conflict_copies.h"

#include "vault/ascii_case.h"

namespace vardeko {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!is_digit(c)) {
            return false;
        }
    }
    return true;
}

// ".sync-conflict-20270104-093000-ABCDEFG"
bool syncthing(std::string_view middle) {
    constexpr std::string_view PREFIX = ".sync-conflict-";
    if (!middle.starts_with(PREFIX)) {
        return false;
    }
    middle.remove_prefix(PREFIX.size());
    if (middle.size() < 8 + 1 + 6 + 1 + 1 || !all_digits(middle.substr(0, 8)) || middle[8] != '-' ||
        !all_digits(middle.substr(9, 6)) || middle[15] != '-') {
        return false;
    }
    for (const char c : middle.substr(16)) {
        if (!(is_digit(c) || (c >= 'A' && c <= 'Z'))) {
            return false;
        }
    }
    return true;
}

// " (...)" once or more, each part one the clients write: a conflicted
// copy of Dropbox's or Nextcloud's, Dropbox's case and encoding conflicts,
// Google Drive's numbers.
bool parenthesised(std::string_view middle) {
    bool any = false;
    while (!middle.empty()) {
        if (!middle.starts_with(" (")) {
            return false;
        }
        // The part ends at the parenthesis that closes it: Dropbox numbers
        // a second copy inside ("...conflicted copy 2027-01-04 (1))").
        std::size_t depth = 0;
        std::size_t end = 1;
        for (; end < middle.size(); ++end) {
            if (middle[end] == '(') {
                ++depth;
            } else if (middle[end] == ')' && --depth == 0) {
                break;
            }
        }
        if (end == middle.size()) {
            return false;
        }
        const std::string_view inside = middle.substr(2, end - 2);
        if (!(all_digits(inside) || contains_ignoring_case(inside, "conflicted copy") ||
              inside.starts_with("Case Conflict") || inside.starts_with("Unicode Encoding Conflict"))) {
            return false;
        }
        any = true;
        middle.remove_prefix(end + 1);
    }
    return any;
}

// "-DESKTOP-4F2K9QX", "-laptop-2": a host's name, perhaps numbered.
bool onedrive(std::string_view middle) {
    if (middle.size() < 2 || middle[0] != '-' || middle[1] == '-') {
        return false;
    }
    for (const char c : middle.substr(1)) {
        if (!(is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-')) {
            return false;
        }
    }
    return true;
}

// " 2", " 3": iCloud's numbers start at 2.
bool icloud(std::string_view middle) {
    return middle.size() >= 2 && middle[0] == ' ' && all_digits(middle.substr(1)) && middle != " 0" && middle != " 1";
}

}  // namespace

bool is_conflict_copy_name(std::string_view vault_name, std::string_view name) {
    // The extension stays at the end: "v.db" has its copies as "v (1).db".
    const std::size_t dot = vault_name.rfind('.');
    const std::size_t stem_end = dot == std::string_view::npos || dot == 0 ? vault_name.size() : dot;
    const std::string_view stem = vault_name.substr(0, stem_end);
    const std::string_view extension = vault_name.substr(stem_end);
    if (name.size() <= vault_name.size() || !name.starts_with(stem) || !name.ends_with(extension)) {
        return false;
    }
    const std::string_view middle = name.substr(stem.size(), name.size() - stem.size() - extension.size());
    return syncthing(middle) || parenthesised(middle) || onedrive(middle) || icloud(middle);
}

std::vector<std::string> conflict_copy_candidates(std::string_view vault_name,
                                                  const std::vector<DirectoryEntry>& listing) {
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : listing) {
        if (!entry.directory && is_conflict_copy_name(vault_name, entry.name)) {
            names.push_back(entry.name);
        }
    }
    return names;
}

}  // namespace vardeko
