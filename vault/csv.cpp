/*
 * Splits CSV text into rows of fields and writes rows back out. The constructor settles where the
 * data starts, which separator holds and which bytes end an unquoted field. Calls of next then
 * move one cursor forward over the same text, so rows come strictly in the file's order and cannot
 * be read twice. Fields are views into that text, except those with doubled quotes, which are
 * undoubled into storage the row owns. The first fault ends reading for good, and later calls
 * return End.
 */
#include "vault/csv.h"

namespace vardeko {

namespace {

const std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// The bytes a quoted field's scan stops at: a quote, a line end to count
// and a NUL to refuse.
struct QuotedStops {
    bool stops[256] = {};
    constexpr QuotedStops() {
        for (const char byte : {'"', '\n', '\0'}) {
            // The index goes through unsigned char, as a plain char above 0x7F may be negative and
            // would reach outside the table.
            stops[static_cast<unsigned char>(byte)] = true;
        }
    }
};
constexpr QuotedStops QUOTED;

// The separator of the first row: a comma wherever one stands outside
// quotes, else a semicolon, else a tab, else a comma (a row of one field).
char separator_of_first_row(std::string_view text) {
    std::size_t semicolons = 0;
    std::size_t tabs = 0;
    bool quoted = false;
    for (const char byte : text) {
        if (byte == '"') {
            // A doubled quote flips this twice, so the state comes out right without looking
            // ahead: in "a"",b";c the comma counts as quoted and the semicolon does not.
            quoted = !quoted;
        } else if (!quoted && (byte == '\n' || byte == '\r')) {
            break;
        } else if (!quoted && byte == ',') {
            return ',';
        } else if (!quoted) {
            semicolons += byte == ';' ? 1 : 0;
            tabs += byte == '\t' ? 1 : 0;
        }
    }
    // One semicolon outranks any number of tabs.
    return semicolons > 0 ? ';' : tabs > 0 ? '\t' : ',';
}

std::string at_line(std::size_t line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

CsvReader::CsvReader(std::string_view text) : text_(text) {
    if (text_.starts_with(BYTE_ORDER_MARK)) {
        at_ = BYTE_ORDER_MARK.size();
    }
    const std::string_view rest = text_.substr(at_);
    // "sep=;" alone on the first line.
    if (rest.size() >= 5 && rest.starts_with("sep=") && rest[4] != '\r' && rest[4] != '\n' && rest[4] != '"' &&
        rest[4] != '\0' &&
        (rest.size() == 5 || rest[5] == '\r' || rest[5] == '\n')) {
        separator_ = rest[4];
        at_ += 5;
    } else {
        separator_ = separator_of_first_row(rest);
    }
    // Filled last, as the separator is known only now. The quote is not among these bytes, so one
    // inside an unquoted field, as in a"b, is kept as it stands.
    for (const char byte : {separator_, '\r', '\n', '\0'}) {
        stops_[static_cast<unsigned char>(byte)] = true;
    }
}

CsvReader::Next CsvReader::next(CsvRow& row, std::string& fault) {
    if (failed_) {
        return Next::End;
    }
    const auto fail = [this, &fault](std::size_t line, const std::string& what) {
        failed_ = true;
        fault = at_line(line, what);
        return Next::Fault;
    };
    // Ends the line at `at_`: CRLF, LF, or a lone CR as old Macs wrote.
    const auto end_of_line = [this] {
        if (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') {
            ++at_;
        }
        ++at_;
        ++line_;
    };
    while (at_ < text_.size() && (text_[at_] == '\n' || text_[at_] == '\r')) {
        end_of_line();
    }
    if (at_ >= text_.size()) {
        return Next::End;
    }
    row.line = line_;
    row.fields.clear();
    row.unescaped.clear();
    for (;;) {
        // After a separator at the very end of the text the cursor stands past the last byte, and
        // the unquoted branch then adds an empty field: "a," gives two fields.
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '"') {
            const std::size_t opened_on = line_;
            std::size_t doubled = 0;
            for (++at_;; ++at_) {
                while (at_ < text_.size() && !QUOTED.stops[static_cast<unsigned char>(text_[at_])]) {
                    ++at_;
                }
                if (at_ >= text_.size()) {
                    // The line named is where the quote opened, as the scan has run to the end of
                    // the text by now.
                    return fail(opened_on, "a quoted field that starts here is not closed");
                }
                const char byte = text_[at_];
                if (byte == '"') {
                    if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
                        ++doubled;
                        ++at_;
                    } else {
                        break;
                    }
                } else if (byte == '\n') {
                    ++line_;
                } else {
                    return fail(line_, "a NUL byte: this is not a text file");
                }
            }
            // The cursor is on the closing quote. For "ab""c" that is 6 from the start, less the
            // opening quote and one doubled one: 4 bytes, the length of ab"c.
            if (at_ - start - 1 - doubled > MAX_CSV_FIELD) {
                return fail(opened_on, "a field longer than 1 MiB");
            }
            const std::string_view quoted = text_.substr(start + 1, at_ - start - 1);
            ++at_;
            if (doubled == 0) {
                row.fields.push_back(quoted);
            } else {
                // A deque does not move its elements when it grows at the end, so views of earlier
                // unescaped fields stay valid.
                Secret& field = row.unescaped.emplace_back();
                field.reserve(quoted.size() - doubled);
                for (std::size_t i = 0; i < quoted.size(); ++i) {
                    field += quoted[i];
                    // Any quote left inside is the first of a pair, so its twin is stepped over.
                    i += quoted[i] == '"' ? 1 : 0;
                }
                row.fields.push_back(field);
            }
            if (at_ < text_.size() && text_[at_] != separator_ && text_[at_] != '\r' && text_[at_] != '\n') {
                return fail(line_, "text after the closing quote of a field");
            }
        } else {
            while (at_ < text_.size() && !stops_[static_cast<unsigned char>(text_[at_])]) {
                ++at_;
            }
            if (at_ < text_.size() && text_[at_] == '\0') {
                return fail(line_, "a NUL byte: this is not a text file");
            }
            if (at_ - start > MAX_CSV_FIELD) {
                return fail(line_, "a field longer than 1 MiB");
            }
            row.fields.push_back(text_.substr(start, at_ - start));
        }
        // Tested after the field is added: a row of exactly MAX_CSV_ROW_FIELDS passes, one more
        // fails.
        if (row.fields.size() > MAX_CSV_ROW_FIELDS) {
            return fail(row.line, "a row of more than " + std::to_string(MAX_CSV_ROW_FIELDS) + " fields");
        }
        if (++fields_ > MAX_CSV_FIELDS) {
            return fail(line_, "more than " + std::to_string(MAX_CSV_FIELDS) + " fields in the file");
        }
        if (at_ < text_.size() && text_[at_] == separator_) {
            ++at_;
            continue;
        }
        // The last row needs no line end to be returned.
        if (at_ < text_.size()) {
            end_of_line();
        }
        return Next::Row;
    }
}

void append_csv_row(Secret& out, const std::vector<std::string_view>& fields) {
    bool first = true;
    for (const std::string_view field : fields) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += '"';
        for (const char byte : field) {
            if (byte == '"') {
                out += '"';
            }
            out += byte;
        }
        out += '"';
    }
    out += "\r\n";
}

}  // namespace vardeko
