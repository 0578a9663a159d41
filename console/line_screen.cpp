/*
 * Turns each change to an edited line into a string of terminal bytes and writes nothing itself. A
 * redraw works out from the text last shown which rows the line took and where the cursor stands,
 * clears them, draws the new text and steps the cursor back to its place. The text and that place
 * are then kept, since the next redraw or move below the line starts from them.
 */
#include "console/line_screen.h"

namespace vardeko {

namespace {

const std::string ERASE_LINE = "\x1b[2K\r";

std::size_t columns_of_screen(const ScreenShape& shape) {
    return shape.columns > 0 ? static_cast<std::size_t>(shape.columns) : 0;
}

// ESC [ count final: a cursor move of `count` rows or columns.
std::string cursor_move(std::size_t count, char final) {
    std::string sequence = "\x1b[";
    sequence += std::to_string(count);
    sequence += final;
    return sequence;
}

// The carriage return comes first, so that `column` counts from the left edge. A move of zero is
// left out because terminals take a count of 0 as 1.
std::string cursor_moves(std::size_t rows_up, std::size_t column) {
    std::string moves = "\r";
    if (rows_up > 0) {
        moves += cursor_move(rows_up, 'A');
    }
    if (column > 0) {
        moves += cursor_move(column, 'C');
    }
    return moves;
}

}  // namespace

std::string LineOnScreen::redraw(const ScreenShape& shape, const std::string& whole, const std::string& head) {
    const std::size_t columns = columns_of_screen(shape);
    const bool at_end = head.size() == whole.size();
    std::string screen;
    if (!shape.escape_sequences) {
        // Blanks over what is left of the longer line before, then back.
        const std::size_t width = columns_of(whole);
        const std::size_t was = columns_of(shown_);
        const std::size_t surplus = was > width ? was - width : 0;
        screen += '\r';
        screen += whole;
        screen.append(surplus, ' ');
        // With 10 columns shown before, 7 now and 5 in `head`, 3 blanks go out and then 3 + 7 - 5
        // = 5 backspaces, back to column 5.
        screen.append(surplus + width - columns_of(head), '\b');
    } else {
        // From the first row the line took, down to the screen's end: a
        // line edited shorter leaves nothing of its last rows.
        const std::size_t last_row = place_after(shown_, columns).row;
        // `cursor_place_` is updated only when the cursor stops short of the end; otherwise it is
        // stale, and the last row counts.
        const std::size_t row = cursor_at_end_ ? last_row : cursor_place_.row;
        if (last_row == 0) {
            screen += ERASE_LINE;
        } else {
            screen += '\r';
            if (row > 0) {
                screen += cursor_move(row, 'A');
            }
            screen += "\x1b[J";
        }
        screen += whole;
        if (!at_end) {
            const ScreenPlace end = place_after(whole, columns);
            cursor_place_ = place_for(place_after(head, columns), character_columns(whole, head.size()), columns);
            screen += cursor_moves(end.row - cursor_place_.row, cursor_place_.column);
        }
    }
    shown_ = whole;
    cursor_at_end_ = at_end;
    return screen;
}

std::string LineOnScreen::below(const ScreenShape& shape) const {
    if (cursor_at_end_ || !shape.escape_sequences) {
        return std::string();
    }
    const std::size_t rows_down = place_after(shown_, columns_of_screen(shape)).row - cursor_place_.row;
    return rows_down > 0 ? cursor_move(rows_down, 'B') : std::string();
}

}  // namespace vardeko
