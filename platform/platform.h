#pragma once

// The operating system services vardeko needs, one implementation file per
// platform. Nothing here includes an OS header.

#include <string>
#include <string_view>

// Puts the terminal into unechoed single-key mode. Calls nest: only the
// outermost close_keyboard restores the terminal. False when the process has
// no terminal.
bool open_keyboard();

// The next key byte, with Enter reported as 13 and Backspace as 8, or -1 when
// the terminal is gone.
int read_keyboard();

// Restores the terminal as the outermost open_keyboard found it.
void close_keyboard();

// Temporary files of replace_file are named `path` + TEMPORARY_MARK + a
// unique ending.
inline constexpr std::string_view TEMPORARY_MARK = ".tmp-";

// Writes `contents` to a private temporary file beside `path` and moves it
// over `path` in one step. On false `path` is untouched and no temporary
// file is left.
bool replace_file(const std::string& path, std::string_view contents);

struct ClipboardResult {
    bool copied;
    // Why nothing was copied, for the user; never holds the text.
    std::string problem;
};

ClipboardResult copy_to_clipboard(std::string_view text);

// Keeps secrets in memory out of core dumps and debuggers where the system
// allows it.
void protect_process();
