// The line editor at the terminal's prompts, and the words the dialogue
// takes from its lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "console/commands/commands.h"
#include "console/console.h"
#include "console/password.h"
#include "fake_system.h"

using namespace vardeko;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Keys as a terminal sends them: arrows as the keys read_key reports.
const std::string UP = "\x01";
const std::string DOWN = "\x02";

void type_keys(FakeSystem& fake, const std::string& keys) {
    for (const char key : keys) {
        if (std::string(1, key) == UP) {
            fake.keys.push_back(KEY_UP);
        } else if (std::string(1, key) == DOWN) {
            fake.keys.push_back(KEY_DOWN);
        } else {
            fake.keys.push_back(static_cast<unsigned char>(key));
        }
    }
}

std::string text_of(const EditedLine& line) {
    return std::string(line.text.begin(), line.text.end());
}

Completion fruit(std::string_view, std::string_view word) {
    Completion completion;
    for (const char* candidate : {"apple", "apricot", "banana"}) {
        if (std::string_view(candidate).starts_with(word)) {
            completion.candidates.emplace_back(candidate);
        }
    }
    completion.count = completion.candidates.size();
    completion.common = common_beginning(completion.candidates);
    return completion;
}

}  // namespace

// Keys that were waiting when a password entry ended (typed unseen) are
// neither echoed nor erased on the screen by Backspace; the line says it
// holds them. Keys typed after are echoed as usual.
TEST(LineEditor, KeysTypedUnseenStayUnseen) {
    struct Case {
        const char* what;
        std::string unseen;
        std::string seen;
        std::string line;
        std::string screen;
        bool hidden;
    };
    const Case cases[] = {
        {"all seen", "", "get\r", "get", "get\n", false},
        {"all unseen", "get\r", "", "get", "\n", true},
        {"unseen, then seen", "ge", "t\r", "get", "t\n", true},
        {"a seen key erased", "ge", "tx\bx\r", "getx", "tx\b \bx\n", true},
        {"an unseen key erased", "gex", "\bt\r", "get", "t\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem fake;
        fake.pasted = true;
        fake.type(c.unseen);
        fake.typed.hide_waiting();
        fake.type(c.seen);
        const EditedLine line = fake.editor.edit("");
        EXPECT_EQ(line.end, LineEnd::Enter);
        EXPECT_EQ(text_of(line), c.line);
        EXPECT_EQ(fake.out.str(), c.screen);
        EXPECT_EQ(line.hidden, c.hidden);
    }
}

// How a line ends, echoed and masked alike, and what a masked one takes.
TEST(LineEditor, EndsAndMasks) {
    struct Case {
        const char* what;
        bool masked;
        std::string keys;
        LineEnd end;
        std::string text;
        bool left_out;
    };
    const Case cases[] = {
        {"Enter", false, "ab\r", LineEnd::Enter, "ab", false},
        {"Ctrl+C drops the line", false, "ab\x03", LineEnd::Cancel, "", false},
        {"Ctrl+D on an empty line", false, "\x04", LineEnd::End, "", false},
        {"Ctrl+D inside a line does nothing", false, "a\x04" "b\r", LineEnd::Enter, "ab", false},
        {"Ctrl+U erases the line", false, "get ba\x15" "print\r", LineEnd::Enter, "print", false},
        {"masked: Ctrl+U erases the entry", true, "wrong\x15" "right\r", LineEnd::Enter, "right", false},
        {"the terminal goes", false, "ab", LineEnd::Gone, "", false},
        {"masked: Ctrl+D on an empty entry", true, "\x04", LineEnd::End, "", false},
        {"masked: Ctrl+D after a key does nothing", true, "a\x04\r", LineEnd::Enter, "a", false},
        {"masked: emptied, then Ctrl+D", true, "a\b\x04", LineEnd::End, "", false},
        {"masked: Ctrl+C", true, "secret\x03", LineEnd::Cancel, "", false},
        {"masked: other alphabets left out", true, "a\xc3\xa4" "b\r", LineEnd::Enter, "ab", true},
        {"masked: Tab and arrows are not text", true, "a\t" + UP + "b\r", LineEnd::Enter, "ab", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem fake;
        type_keys(fake, c.keys);
        LineOptions options;
        options.masked = c.masked;
        options.complete = fruit;
        const EditedLine line = fake.editor.edit("> ", options);
        EXPECT_EQ(line.end, c.end);
        EXPECT_EQ(text_of(line), c.text);
        EXPECT_EQ(line.left_out, c.left_out);
        if (c.masked) {
            EXPECT_THAT(fake.out.str(), Not(HasSubstr("secret")));
        }
    }
}

// Tab: a unique beginning completes (with a space after it), a shared one
// goes as far as the candidates agree, a second Tab lists them under the
// line and draws the prompt and line again.
TEST(LineEditor, TabCompletes) {
    struct Case {
        const char* what;
        std::string keys;
        std::string text;
    };
    const Case cases[] = {
        {"unique", "b\t\r", "banana "},
        {"as far as they agree", "a\t\r", "ap"},
        {"the last word only", "get b\t\r", "get banana "},
        {"nothing begins so", "x\t\r", "x"},
        {"a second Tab adds nothing", "ap\t\t\r", "ap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem fake;
        type_keys(fake, c.keys);
        LineOptions options;
        options.complete = fruit;
        EXPECT_EQ(text_of(fake.editor.edit("> ", options)), c.text);
    }

    FakeSystem fake;
    type_keys(fake, "ap\t\t\r");
    LineOptions options;
    options.complete = fruit;
    fake.editor.edit("> ", options);
    EXPECT_EQ(fake.out.str(), "> ap\a\napple    apricot\n\x1b[2K\r> ap\n");
}

// Keys typed unseen are never shown by completing them.
TEST(LineEditor, TabDoesNotCompleteUnseenKeys) {
    FakeSystem fake;
    fake.pasted = true;
    fake.type("ba");
    fake.typed.hide_waiting();
    fake.type("\t\r");
    LineOptions options;
    options.complete = fruit;
    const EditedLine line = fake.editor.edit("> ", options);
    EXPECT_EQ(text_of(line), "ba");
    EXPECT_THAT(fake.out.str(), Not(HasSubstr("banana")));
}

// Up and Down walk the lines remembered and come back to the one typed.
TEST(LineEditor, UpAndDownRecall) {
    struct Case {
        const char* what;
        std::string keys;
        std::string text;
    };
    const Case cases[] = {
        {"the last", UP + "\r", "get bank"},
        {"the one before", UP + UP + "\r", "print"},
        {"no further than the first", UP + UP + UP + "\r", "print"},
        {"back down", UP + UP + DOWN + "\r", "get bank"},
        {"back to the line typed", "fi" + UP + DOWN + "nd\r", "find"},
        {"a recalled line edited", UP + "\b\b\b\bzoo\r", "get zoo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem fake;
        fake.editor.remember("print", false);
        fake.editor.remember("get bank", false);
        type_keys(fake, c.keys);
        LineOptions options;
        options.recall = true;
        EXPECT_EQ(text_of(fake.editor.edit("> ", options)), c.text);
    }
}

// A line the same as the one before is remembered once; an empty one not
// at all.
TEST(LineEditor, RemembersEachLineOnce) {
    FakeSystem fake;
    fake.editor.remember("print", false);
    fake.editor.remember("print", false);
    fake.editor.remember("", false);
    type_keys(fake, UP + UP + "\r");
    LineOptions options;
    options.recall = true;
    EXPECT_EQ(text_of(fake.editor.edit("> ", options)), "print");
    EXPECT_EQ(fake.out.str().find('\a'), fake.out.str().rfind('\a'));
    EXPECT_NE(fake.out.str().find('\a'), std::string::npos);
}

namespace {

// The dialogue with words typed at the terminal: every key through the line
// editor, as at a real terminal.
struct TypedDialogue {
    FakeSystem fake;
    Console console = fake.console();
    OpenVault vault;

    TypedDialogue() {
        console.words_typed = true;
        vault.master_password = Secret("masterpw");
        vault.table = TrackedTable(Database{{"bank", "b4nk"}, {"backup", "b4ck"}, {"zoo", "z00"}});
        console.completion_keys = &vault.table.entries();
    }
};

}  // namespace

// Words of one line fill the prompts that follow in turn; a question is
// answered only by what is typed once it shows, and the words go on to the
// prompts after it.
TEST(TypedWords, TypedAheadFillsWordPromptsButNeverAQuestion) {
    TypedDialogue dialogue;
    dialogue.fake.pasted = true;
    dialogue.fake.type("bank zoo y\r");
    Console& console = dialogue.console;
    EXPECT_EQ(read_word(console, "Key: ", Asked::Key), "bank");
    // The keys typed before the question wait; the answer comes after.
    dialogue.fake.pasted = false;
    dialogue.fake.type("no\r");
    EXPECT_EQ(read_answer(console, "Sure?: "), "no");
    EXPECT_EQ(read_word(console, "Other: "), "zoo");
    EXPECT_EQ(read_word(console, "Last: "), "y");
    const std::string screen = dialogue.fake.out.str();
    // Each prompt on a line of its own, with the word it took.
    EXPECT_THAT(screen, HasSubstr("\nSure?: no\n"));
    EXPECT_THAT(screen, HasSubstr("\nOther: zoo\n"));
}

// Keys waiting when a question shows (a line typed too early) are kept for
// the prompts after it, not taken as the answer.
TEST(TypedWords, KeysTypedBeforeAQuestionWaitForTheNextPrompt) {
    TypedDialogue dialogue;
    dialogue.fake.pasted = true;
    dialogue.fake.type("y\r");
    // The answer arrives only once the question has taken what was waiting.
    dialogue.fake.on_read = [&dialogue] {
        if (dialogue.fake.out.str().ends_with("Delete <bank>?: ")) {
            dialogue.fake.on_read = nullptr;
            dialogue.fake.type("n\r");
        }
    };
    EXPECT_EQ(read_answer(dialogue.console, "Delete <bank>?: "), "n");
    EXPECT_EQ(read_word(dialogue.console, "Next: "), "y");
}

// gen with its key and length on one line, on a key that exists: it asks
// first, and the length still fills its prompt.
TEST(TypedWords, GenOnOneLineAsksAndStillTakesTheLength) {
    TypedDialogue dialogue;
    dialogue.fake.clipboard_found.result = Result::success();
    dialogue.fake.clipboard_answer = Result::success();
    dialogue.fake.type("bank 20\r");
    dialogue.fake.on_read = [&dialogue] {
        if (dialogue.fake.out.str().ends_with("do you want to reset?: ")) {
            dialogue.fake.on_read = nullptr;
            dialogue.fake.type("y\r");
        }
    };
    run_gen(dialogue.console, dialogue.vault);
    const std::string screen = dialogue.fake.out.str();
    EXPECT_THAT(screen, HasSubstr("\nKey <bank> already exists, do you want to reset?: y\n"));
    EXPECT_THAT(screen, HasSubstr("\n(Gen) Password length (8 to 128, or words [4 to 20], Enter for 16): 20\n"));
    EXPECT_EQ(dialogue.vault.table.entries().find("bank")->size(), 20U);
}

// Enter alone at gen's length prompt takes the length it names.
TEST(TypedWords, GenTakesEnterAloneForSixteen) {
    TypedDialogue dialogue;
    dialogue.fake.clipboard_found.result = Result::success();
    dialogue.fake.clipboard_answer = Result::success();
    dialogue.fake.type("shop\r\r");
    run_gen(dialogue.console, dialogue.vault);
    EXPECT_THAT(dialogue.fake.out.str(), HasSubstr("\n(Gen) Password length (8 to 128, or words [4 to 20], Enter for 16): \n"));
    ASSERT_TRUE(dialogue.vault.table.entries().find("shop"));
    EXPECT_EQ(dialogue.vault.table.entries().find("shop")->size(), 16U);
}

namespace {

// Each write that reaches the stream, as a console gets them.
class Writes : public std::streambuf {
public:
    std::vector<std::string> chunks;

protected:
    int_type overflow(int_type code) override {
        if (!traits_type::eq_int_type(code, traits_type::eof())) {
            chunks.emplace_back(1, traits_type::to_char_type(code));
        }
        return traits_type::not_eof(code);
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        chunks.emplace_back(text, static_cast<std::size_t>(size));
        return size;
    }
};

}  // namespace

// A console reads each write alone: a character typed at the end of the
// line is echoed in one, never a byte at a time.
TEST(LineEditor, ACharacterIsEchoedWhole) {
    FakeSystem fake;
    type_keys(fake, "B\xc3\xbc\xf0\x9f\x94\x91\xe2\x82\r");
    Writes writes;
    std::ostream out(&writes);
    LineEditor editor(fake.typed, out, fake);
    const EditedLine line = editor.edit("> ");
    EXPECT_EQ(text_of(line), "B\xc3\xbc\xf0\x9f\x94\x91\xe2\x82");
    EXPECT_THAT(writes.chunks, ::testing::Contains("\xc3\xbc"));
    EXPECT_THAT(writes.chunks, ::testing::Contains("\xf0\x9f\x94\x91"));
    for (const std::string& chunk : writes.chunks) {
        EXPECT_NE(chunk, "\xc3");
        EXPECT_NE(chunk, "\xf0");
    }
    // A character cut short by Enter shows as far as it came.
    std::string all;
    for (const std::string& chunk : writes.chunks) {
        all += chunk;
    }
    EXPECT_EQ(all, "> B\xc3\xbc\xf0\x9f\x94\x91\xe2\x82\n");
}
