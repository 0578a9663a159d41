#pragma once

#include <deque>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/system.h"

namespace vardeko {

// The terminal's keys in the order they were typed, for both kinds of
// prompt: the password entry takes them one by one, the word prompts a line
// at a time (TerminalLines). Keys that were waiting when a password entry
// ended were typed while nothing showed them; they keep that mark, so that
// no later prompt or message shows them either.
class TypedKeys {
public:
    struct Key {
        int code;
        // Typed while the terminal showed no keys.
        bool hidden;
    };

    explicit TypedKeys(System& system) : system_(system) {}

    Key next();
    bool waiting() const;
    // Takes every key that is waiting now, marked as typed unseen.
    void hide_waiting();

private:
    System& system_;
    std::deque<Key> set_aside_;
};

// What the word prompts read when standard input is the terminal: lines
// edited here, with their keys echoed here (the terminal itself echoes
// nothing, so keys typed ahead never show before their prompt). One line is
// taken at a time, so that lines typed ahead stay in TypedKeys for whichever
// prompt comes next, a password prompt included; the rest of the current
// line stays here for the next word prompts.
//
// Ctrl+C gives a line of its own holding CANCEL_WORD, Ctrl+D on an empty
// line one holding END_WORD; the end of the stream means the terminal is
// gone.
class TerminalLines : public std::streambuf {
public:
    TerminalLines(TypedKeys& keys, std::ostream& out, System& system) : keys_(keys), out_(out), system_(system) {}

    // The prompt on the screen, drawn again after a stop.
    void prompt(const std::string& text) { prompt_ = text; }
    // Whether a key of the current line was typed unseen.
    bool hidden() const { return hidden_; }

protected:
    int_type underflow() override;

private:
    TypedKeys& keys_;
    std::ostream& out_;
    System& system_;
    std::string prompt_;
    std::string line_;
    // How much of the line is on the screen: keys typed unseen are not.
    std::string shown_;
    bool hidden_ = false;

    bool edit_line();
};

// In-band marks of TerminalLines, taken by read_word. A terminal sends these
// bytes only for those keys; from a pipe they mean the same.
inline constexpr char CANCEL_WORD[] = "\x03";
inline constexpr char END_WORD[] = "\x04";

}  // namespace vardeko
