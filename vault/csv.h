#pragma once

// Comma-separated values as RFC 4180 has them, for bringing passwords in
// from other keepers and taking them out: fields in double quotes may hold
// commas, line breaks and doubled quotes; rows end in CRLF or LF. As
// spreadsheets save them, the separator may also be a semicolon (Excel
// where the comma is the decimal mark: German, French, Polish) or a tab.
//
// The reader takes what other programs write and what a hostile file may
// hold without crashing or slowing down: every row costs time in
// proportion to its bytes, a field may not grow past MAX_CSV_FIELD, a row
// past MAX_CSV_ROW_FIELDS fields nor the file past MAX_CSV_FIELDS, and a
// fault is reported with its line.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret.h"

namespace vardeko {

// A field of more than this is no password, title or address: a broken
// quote has swallowed the rest of the file, or the file is crafted.
inline constexpr std::size_t MAX_CSV_FIELD = 1024 * 1024;
// Exports have a dozen columns; a row of thousands of empty fields would
// cost far more memory than its bytes.
inline constexpr std::size_t MAX_CSV_ROW_FIELDS = 1000;
// A million fields is an export of some hundred thousand entries; rows of
// a comma or two, each kept as a row skipped, would again cost many times
// their bytes.
inline constexpr std::size_t MAX_CSV_FIELDS = 1000 * 1000;

struct CsvRow {
    // The line the row starts on, from 1.
    std::size_t line = 0;
    // Into the reader's text, or into `unescaped` for a field with doubled
    // quotes; valid until the next row is read.
    std::vector<std::string_view> fields;
    std::deque<Secret> unescaped;
};

class CsvReader {
public:
    // `text` must outlive the reader. A UTF-8 byte order mark at its start
    // is skipped. The separator is the one a first line "sep=;" names (as
    // Excel writes and reads it; the line is skipped), else a comma, unless
    // the first row holds none outside quotes but semicolons, or tabs.
    explicit CsvReader(std::string_view text);

    char separator() const { return separator_; }

    enum class Next { Row, End, Fault };
    // Reads the next row that is not empty into `row`. On Fault `fault`
    // says what is wrong and where, and the reader reads no further.
    Next next(CsvRow& row, std::string& fault);

private:
    std::string_view text_;
    char separator_ = ',';
    // The bytes an unquoted field's scan stops at: the separator, the line
    // ends and a NUL to refuse.
    bool stops_[256] = {};
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t fields_ = 0;
    bool failed_ = false;
};

// One row as RFC 4180 writes it: every field quoted, quotes doubled, CRLF.
void append_csv_row(Secret& out, const std::vector<std::string_view>& fields);

}  // namespace vardeko
