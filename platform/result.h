#pragma once

#include <ostream>
#include <string>

namespace vardeko {

// What an operation on the system came to. A failure says what failed, on
// which file, in words for the user (the system's own where it gave
// them); the console prints them as they are.
struct Result {
    enum class Code {
        Ok,
        // The file does not exist.
        Missing,
        // Another vardeko holds the lock.
        Busy,
        // More than this process can hold in memory.
        TooLarge,
        // The file kept changing while it was read.
        Changing,
        // Anything else: the words say what.
        Failed,
    };

    Code code = Code::Ok;
    // The file it concerns, when one does.
    std::string file;
    std::string problem;

    bool ok() const { return code == Code::Ok; }
    static Result success() { return {}; }
    static Result failure(Code code, std::string file, std::string problem) {
        return {code, std::move(file), std::move(problem)};
    }
};

inline void PrintTo(const Result& result, std::ostream* out) {
    static const char* const NAMES[] = {"Ok", "Missing", "Busy", "TooLarge", "Changing", "Failed"};
    *out << NAMES[static_cast<int>(result.code)];
    if (!result.ok()) {
        *out << " (" << result.file << ": " << result.problem << ")";
    }
}

}  // namespace vardeko
