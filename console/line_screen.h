#pragma once

#include <cstddef>
#include <string>

#include "console/screen_columns.h"
#include "platform/terminal.h"

namespace vardeko {

// A prompt and its line as the screen shows them, and the bytes that bring
// the screen from that to another look of the line. Each redraw is one
// write, so that the line never flickers half drawn.
class LineOnScreen {
public:
    // The screen shows `shown` with the cursor after it.
    void start(const std::string& shown) {
        shown_ = shown;
        cursor_at_end_ = true;
    }

    // The screen shows none of the line (a list went out under it, or the
    // shell wrote its lines during a stop): the cursor stands at the start
    // of a fresh row.
    void forget() { start(std::string()); }

    // Whether the cursor stands after the last byte shown, where a typed
    // byte can simply be echoed.
    bool cursor_at_end() const { return cursor_at_end_; }

    // A byte echoed, or the last `count` bytes rubbed out, at the end.
    void append(char byte) { shown_ += byte; }
    void drop(std::size_t count) { shown_.resize(shown_.size() - count); }

    // Draws `whole` (the prompt and the line as shown, wrapped over as
    // many rows as the screen's width makes of them) over what the screen
    // holds, the cursor put back after `head`, a beginning of `whole`.
    std::string redraw(const ScreenShape& shape, const std::string& whole, const std::string& head);

    // Takes the cursor below the whole line, wherever it stands in it.
    std::string below(const ScreenShape& shape) const;

private:
    std::string shown_;
    bool cursor_at_end_ = true;
    // Where the cursor stands when it is not at the end.
    ScreenPlace cursor_place_;
};

}  // namespace vardeko
