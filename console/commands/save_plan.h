#pragma once

// What a save does with the file it finds at the vault's path: write, merge
// first, ask, or fail, and in which format. Decided here from what was
// found and what the run knows, without touching a file, so that every
// case can be tested as a row of a table; console/commands/save.cpp sees
// the file before and writes it after.

#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "vault/database.h"
#include "vault/digest.h"
#include "vault/legacy_format.h"
#include "vault/run_merge.h"
#include "vault/vault_file.h"

namespace vardeko {

// The file at the vault's path, as the save found it under the lock.
struct FoundFile {
    FileState state = FileState::Missing;
    FileStamp stamp;
    // Its first byte cannot start a legacy file: sealed, or what is left of
    // a sealed file.
    bool sealed = false;
    // For a readable file that is not the one this run knows: what opening
    // it with the password this run knows it under gave.
    std::optional<LoadResult> opened;
    // Why it cannot be used, when it cannot.
    Result result;
    // A sealed file that opened: its identity and save count.
    std::optional<SealedStamp> sealed_stamp;
};

// What the save knows of the run.
struct SaveKnowledge {
    // The file as this run last read or wrote it.
    FileStamp known;
    // A version of the file the user agreed to overwrite.
    std::optional<FileStamp> agreed;
    // The run writes the sealed format.
    bool sealing = false;
    // `unseal` was said: the legacy format may go over a sealed file.
    bool unsealed_here = false;
    // The sealed file as this run last read or wrote it.
    std::optional<SealedStamp> sealed_stamp;
};

enum class SaveStep {
    Write,
    // Take in what the file holds (a three-way merge), then write.
    Merge,
    // Say what was found and ask whether to overwrite it.
    Ask,
    Fail,
};

struct SavePlan {
    SaveStep step = SaveStep::Write;
    // Ask: what was found, said before the question; Fail: why not.
    std::string found;
    // Ask: typing the password the file is under now might open it.
    bool offer_password = false;
    // Write or Merge: a sealed file was seen, and only unseal writes the
    // legacy format over one, so this save seals though the run did not.
    bool seal = false;
    // Write or Merge, sealed (the run seals, or `seal`): the identity and
    // save count the file is written with; none for the legacy format.
    std::optional<SealedStamp> sealed_stamp;
    Result failure;
};

SavePlan plan_save(const std::string& path, const SaveKnowledge& run, const FoundFile& found);

// The identity and save count a sealed save writes: the vault's identity
// (this run's, else the file's it takes in, else a new one) and a count
// above both this run's and the file's.
SealedStamp next_sealed_stamp(const SaveKnowledge& run, const FoundFile& found);

// The lines a save says after merging in another run's save of `path`;
// `mine` is the table after the merge.
std::vector<std::string> merge_report(const std::string& path, const MergeResult& merged, const Database& mine);

// Keys named one by one in a merge's report before the rest are counted.
inline constexpr std::size_t KEYS_NAMED = 10;

}  // namespace vardeko
