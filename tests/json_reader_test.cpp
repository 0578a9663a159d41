// The strict JSON reader: what RFC 8259 allows comes out as written, what
// it does not is refused with its place, and a hostile file's size, depth
// and count of values are bounded before they cost memory or stack.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "vault/json_reader.h"

using namespace vardeko;

using ::testing::StartsWith;

namespace {

// The document written back compactly, strings as their bytes between
// quotes (no escapes), to compare with what the file meant.
void render(const JsonDocument& json, JsonDocument::Index value, std::string& out) {
    switch (json.kind(value)) {
    case JsonKind::Null: out += "null"; return;
    case JsonKind::True: out += "true"; return;
    case JsonKind::False: out += "false"; return;
    case JsonKind::Number: out += json.text(value); return;
    case JsonKind::String:
        out += '"';
        out += json.text(value);
        out += '"';
        return;
    case JsonKind::Array:
    case JsonKind::Object: break;
    }
    const bool object = json.kind(value) == JsonKind::Object;
    out += object ? '{' : '[';
    for (JsonDocument::Index each = json.first(value); each != JsonDocument::NONE; each = json.next(each)) {
        if (each != json.first(value)) {
            out += ',';
        }
        if (object) {
            out += '"';
            out += json.name(each);
            out += "\":";
        }
        render(json, each, out);
    }
    out += object ? '}' : ']';
}

std::string read_back(const std::string& text, const JsonBounds& bounds = {}) {
    JsonDocument json;
    const std::string fault = read_json(text, json, bounds);
    if (!fault.empty()) {
        return "fault: " + fault;
    }
    std::string out;
    render(json, json.root(), out);
    return out;
}

}  // namespace

TEST(JsonReader, ReadsWhatTheGrammarAllows) {
    struct Case {
        std::string text;
        std::string read;
    };
    const Case cases[] = {
        {" {\"a\" : [1, -0.5e+3, true, false, null, \"x\"] }\r\n", "{\"a\":[1,-0.5e+3,true,false,null,\"x\"]}"},
        {"\xEF\xBB\xBF{}", "{}"},
        {"[[], {}, \"\"]", "[[],{},\"\"]"},
        // Escapes, a pair of surrogates, and UTF-8 as it is.
        {R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\u20AC\ud83d\ude00", "é€"])",
         "[\"a\"b\\c/d\b\f\n\r\t\",\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\",\"\xC3\xA9\xE2\x82\xAC\"]"},
        {"\"\\u0000\"", std::string("\"\0\"", 3)},
        {"{\"a\": {\"a\": 1}}", "{\"a\":{\"a\":1}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_back(c.text), c.read);
    }
}

TEST(JsonReader, RefusesWhatTheGrammarDoesNotWithItsPlace) {
    struct Case {
        std::string text;
        std::string fault;
    };
    const Case cases[] = {
        {"", "line 1, column 1: the document ends where a value should be"},
        {"[1,]", "line 1, column 4: a comma before the array's closing bracket"},
        {"{\"a\": 1,\n }", "line 2, column 2: a comma before the object's closing brace"},
        {"{a: 1}", "line 1, column 2: a member of an object without its name in quotes"},
        {"{\"a\" 1}", "line 1, column 6: a member's name without ':' after it"},
        {"[1 2]", "line 1, column 4: an element not followed by ',' or ']'"},
        {"{} {}", "line 1, column 4: text after the end of the document"},
        {"// note\n{}", "line 1, column 1: text that is no JSON value"},
        {"[01]", "line 1, column 3: an element not followed by ',' or ']'"},
        {"[1.]", "line 1, column 4: a number without digits after its point"},
        {"[-]", "line 1, column 3: a number without digits"},
        {"[1e]", "line 1, column 4: a number without digits in its exponent"},
        {"[tru]", "line 1, column 2: text that is no JSON value"},
        {"[\"a", "line 1, column 4: a string that is never closed"},
        {"[\"a\nb\"]", "line 1, column 4: a control character inside a string (a line break must be written \\n)"},
        {"[\"\\x\"]", "line 1, column 4: an escape \\x that JSON has not"},
        {"[\"\\u12\"]", "line 1, column 5: a \\u escape with fewer than four hex digits"},
        {"[\"\\ude00\"]", "line 1, column 9: half a surrogate pair (\\ude00)"},
        {"[\"\\ud83d\"]", "line 1, column 9: half a surrogate pair (a \\u escape of its first half alone)"},
        {"[\"\\ud83d\\u0041\"]", "line 1, column 15: half a surrogate pair (a \\u escape of its first half alone)"},
        {"[\"caf\xE9\"]", "line 1, column 6: a string that is not UTF-8 text"},
        {"[\"\xED\xA0\x80\"]", "line 1, column 3: a string that is not UTF-8 text"},
        {"[\"\xC0\xAF\"]", "line 1, column 3: a string that is not UTF-8 text"},
        // Two values of one name: which one counts would be a guess.
        {"{\"password\": \"a\",\n\"password\": \"b\"}",
         "line 1, column 1: an object that has the name \"password\" twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_back(c.text), "fault: " + c.fault);
    }
}

// A few bytes of brackets would otherwise overflow the stack, and a file of
// "0," cost many times its size in values.
TEST(JsonReader, BoundsTheDepthTheValuesAndTheSize) {
    const std::string deepest = std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']');
    EXPECT_EQ(read_back(deepest), deepest);
    EXPECT_EQ(read_back("[" + deepest + "]"), "fault: line 1, column " + std::to_string(MAX_JSON_DEPTH + 1) +
                                                  ": arrays and objects nested more than 64 deep, deeper than any "
                                                  "export");
    EXPECT_THAT(read_back(std::string(1000 * 1000, '[')), StartsWith("fault: line 1, column 65: arrays"));

    // The values and the size, at bounds of the test's that a few bytes
    // pass.
    JsonBounds small;
    small.values = 4;
    small.size = 12;
    EXPECT_EQ(read_back("[0,0,0]", small), "[0,0,0]");
    EXPECT_EQ(read_back("[0,0,0,0]", small), "fault: line 1, column 8: more than 4 values, more than any export holds");
    EXPECT_EQ(read_back("[[[[]]]]", small), "[[[[]]]]");
    EXPECT_EQ(read_back("[[[[[]]]]]", small), "fault: line 1, column 5: more than 4 values, more than any export holds");
    EXPECT_EQ(read_back("\"0123456789\"", small), "\"0123456789\"");
    EXPECT_EQ(read_back("\"0123456789a\"", small),
              "fault: the file is larger than 12 bytes, more than an export of any vault");
}
