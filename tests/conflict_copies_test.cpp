// The names sync clients give a conflict copy of the vault, each client's
// documented forms, with and without an extension, and the names around
// them that are no copy.

#include <gtest/gtest.h>

#include "vault/conflict_copies.h"

using namespace vardeko;

// These tests pin down which names beside a vault count as conflict copies of it. The first puts
// pairs of vault name and neighbouring name to is_conflict_copy_name, both forms to accept and
// near misses to refuse. The second gives conflict_copy_candidates a directory listing and expects
// the matching names back, without the vault itself and without folders.
TEST(ConflictCopyNames, EachClientsFormsAreCandidatesAndNothingElseIs) {
    struct Case {
        const char* vault;
        const char* name;
        bool copy;
    };
    // The mark stands before the vault's extension, and the extension must stay: for v.db, "v
    // (2).db" is a copy, while "v (1)" and "v.db (1)" are not. A bare number after a space counts
    // from 2, so "vardeko_db 2" passes and "vardeko_db 1" does not.
    const Case cases[] = {
        {"vardeko_db", "vardeko_db.sync-conflict-20270104-093000-7XQ2ABC", true},
        {"v.db", "v.sync-conflict-20270104-093000-7XQ2ABC.db", true},
        {"vardeko_db", "vardeko_db (Ann's conflicted copy 2027-01-04)", true},
        {"vardeko_db", "vardeko_db (Ann's conflicted copy)", true},
        {"vardeko_db", "vardeko_db (DESKTOP-1's conflicted copy 2027-01-04 (1))", true},
        {"vardeko_db", "vardeko_db (Case Conflict)", true},
        {"vardeko_db", "vardeko_db (Case Conflict 1)", true},
        {"vardeko_db", "vardeko_db (Unicode Encoding Conflict)", true},
        {"v.db", "v (conflicted copy 2027-01-04 093000).db", true},
        {"vardeko_db", "vardeko_db (conflicted copy ann 2027-01-04 093000)", true},
        {"vardeko_db", "vardeko_db-DESKTOP-4F2K9QX", true},
        {"vardeko_db", "vardeko_db-laptop-2", true},
        {"vardeko_db", "vardeko_db (1)", true},
        {"vardeko_db", "vardeko_db (1) (1)", true},
        {"v.db", "v (2).db", true},
        {"vardeko_db", "vardeko_db 2", true},
        {"v.db", "v 3.db", true},
        // The vault itself, and what a person or another program names beside it.
        {"vardeko_db", "vardeko_db", false},
        {"vardeko_db", "vardeko_db.bak", false},
        {"vardeko_db", "vardeko_db (notes)", false},
        {"vardeko_db", "vardeko_db 1", false},
        {"vardeko_db", "vardeko_db (1).csv", false},
        {"vardeko_db", "vardeko_db-", false},
        {"vardeko_db", "vardeko_db--x", false},
        {"vardeko_db", "vardeko_db-my backup", false},
        {"vardeko_db", "vardeko_db.sync-conflict-2027-01-04-093000-7XQ2ABC", false},
        {"vardeko_db", "vardeko_db.sync-conflict-20270104-093000-", false},
        {"vardeko_db", "other_db (1)", false},
        {"vardeko_db", "vardeko_dbx (1)", false},
        {"v.db", "v (1)", false},
        {"v.db", "v.db (1)", false},
        {"vardeko_db", "vardeko_db (1", false},
    };
    for (const Case& c : cases) {
        // The rows have no labels, so the message gives both names; without it a failure would
        // show only true against false.
        EXPECT_EQ(is_conflict_copy_name(c.vault, c.name), c.copy) << c.vault << " / " << c.name;
    }
}

TEST(ConflictCopyNames, AListingGivesItsCandidatesButNotFolders) {
    // The flag marks a folder. "vardeko_db (1)" passes by name in the table above, so only its
    // flag can keep it out here.
    const std::vector<DirectoryEntry> listing = {{"notes.txt", false},
                                                 {"vardeko_db", false},
                                                 {"vardeko_db (1)", true},
                                                 {"vardeko_db 2", false},
                                                 {"vardeko_db-PC", false}};
    // The two names stand in the same order in the listing and by bytes, so this check holds for
    // either order of the result.
    EXPECT_EQ(conflict_copy_candidates("vardeko_db", listing), (std::vector<std::string>{"vardeko_db 2", "vardeko_db-PC"}));
}
