// The Windows platform layer against the real Win32 calls.

#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/commands/commands.h"
#include "fake_system.h"
#include "platform/clipboard.h"
#include "platform/native_system.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "platform/windows/common.h"
#include "temp_directory.h"

using namespace vardeko;

namespace {

// Gives "<unavailable>" when the clipboard cannot be opened or holds no text, so that a failed
// read is not mistaken for an empty text that was copied.
std::string clipboard_text() {
    std::string text = "<unavailable>";
    if (!OpenClipboard(nullptr)) {
        return text;
    }
    if (const HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
            // The memory belongs to the clipboard, so the text, up to its first NUL, is copied out
            // before the unlock and the close.
            text = bytes;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

std::wstring clipboard_wide_text() {
    std::wstring text = L"<unavailable>";
    if (!OpenClipboard(nullptr)) {
        return text;
    }
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t* units = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = units;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// Registering a name that is already registered gives back its existing number, so this finds the
// format whichever code registered it first. The clipboard need not be open for the question.
bool clipboard_has(const wchar_t* format_name) {
    return IsClipboardFormatAvailable(RegisterClipboardFormatW(format_name)) != 0;
}

}  // namespace

TEST(WindowsClipboard, HoldsExactlyTheTextAndKeepsItOutOfHistoryAndViewers) {
    // The empty text must really be placed on the clipboard: were it skipped, clipboard_text would
    // not give back "".
    for (const std::string text : {"s3cr3t pass!", "", "~!@#$%^&*()_+"}) {
        SCOPED_TRACE(text);
        const Result result = real_system().copy_to_clipboard(text, ClipboardKind::System);
        ASSERT_TRUE(result.ok()) << result.problem;
        EXPECT_EQ(clipboard_text(), text);
        EXPECT_TRUE(clipboard_has(L"ExcludeClipboardContentFromMonitorProcessing"));
        EXPECT_TRUE(clipboard_has(L"CanIncludeInClipboardHistory"));
        EXPECT_TRUE(clipboard_has(L"CanUploadToCloudClipboard"));
        EXPECT_TRUE(clipboard_has(L"Clipboard Viewer Ignore"));
    }
}

// A sealed vault's password may hold any character: it pastes as itself,
// not as its UTF-8 bytes read in the ANSI code page.
TEST(WindowsClipboard, TextOutsideAsciiPastesAsItself) {
    ASSERT_TRUE(real_system().copy_to_clipboard("p\xc3\xa4ss-\xe6\x97\xa5\xe6\x9c\xac", ClipboardKind::System).ok());
    EXPECT_EQ(clipboard_wide_text(), L"p\u00e4ss-\u65e5\u672c");
    EXPECT_TRUE(clipboard_has(L"Clipboard Viewer Ignore"));
    // Bytes that are no UTF-8 still arrive as they are.
    ASSERT_TRUE(real_system().copy_to_clipboard("caf\xe9", ClipboardKind::System).ok());
    EXPECT_EQ(clipboard_text(), "caf\xe9");
}

// gen's password reaches the Windows clipboard as get's does.
TEST(WindowsClipboard, GenCopiesTheNewPasswordThatItFiles) {
    FakeSystem fake("new 24");
    // The last check reads the real Windows clipboard, so the copy has to go there and not stay in
    // the fake.
    fake.real_clipboard = true;
    Console console = fake.console();
    OpenVault vault;
    EXPECT_EQ(run_gen(console, vault), Step::Continue);
    const std::optional<std::string_view> stored = vault.table.entries().find("new");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 24u);
    EXPECT_EQ(clipboard_text(), *stored);
}

// Windows raises the sequence number whenever the clipboard's contents change. The clearer is
// handed the number as text and clears only while it is still the current one.
TEST(WindowsClipboard, ClearingByTheSequenceNumberLeavesWhatWasCopiedSince) {
    ASSERT_TRUE(real_system().copy_to_clipboard("s3cr3t", ClipboardKind::System).ok());
    // Read before the second copy, which makes this number out of date.
    const std::string first = std::to_string(GetClipboardSequenceNumber());
    ASSERT_TRUE(real_system().copy_to_clipboard("newer", ClipboardKind::System).ok());
    // Finding newer contents and leaving them alone counts as success too, hence 0 here as well as
    // below.
    EXPECT_EQ(run_clipboard_clearer({std::string(CLEARER_ARGUMENT), "windows", "0", first}), 0);
    EXPECT_EQ(clipboard_text(), "newer");

    const std::string second = std::to_string(GetClipboardSequenceNumber());
    EXPECT_EQ(run_clipboard_clearer({std::string(CLEARER_ARGUMENT), "windows", "0", second}), 0);
    // Clearing takes the text format away altogether; an empty text left in its place would fail
    // here.
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
}

using WindowsFile = InTempDirectory;

TEST_F(WindowsFile, ReplacesAnExistingFileWhole) {
    write_file("vault", "old contents");
    FileIdentity written;
    // The length is given because the contents hold a NUL: 3 + 1 + 5 = 9 bytes, where a plain
    // literal would stop after "new".
    ASSERT_TRUE(real_system().replace_file(at("vault"), std::string("new\0bytes", 9), {}, written).ok());
    Secret contents;
    FileIdentity identity;
    EXPECT_TRUE(real_system().read_whole_file(at("vault"), contents, identity).ok());
    // The identity reported by the replace must equal the one a later read reports, or a file just
    // written would look like another one.
    EXPECT_EQ(identity, written);
    EXPECT_EQ(read_file("vault"), Secret("new\0bytes", 9));
    EXPECT_EQ(file_count(), 1u);
}

// A directory standing at the target makes the replace fail. The one entry counted at the end is
// that directory, so a leftover temporary would make it two.
TEST_F(WindowsFile, FailedReplaceLeavesNoTemporaryBehind) {
    std::filesystem::create_directory(at("vault"));
    FileIdentity written;
    const Result result = real_system().replace_file(at("vault"), "x", {}, written);
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.problem.empty());
    EXPECT_TRUE(std::filesystem::is_directory(at("vault")));
    EXPECT_EQ(file_count(), 1u);
}

// A new vault or an export: one entry, for the user, and nothing the folder
// would pass on.
TEST_F(WindowsFile, ANewFileIsTheUsersAlone) {
    // Wine keeps no access lists of its own: it shows one made from the
    // Unix file's mode, so only Windows itself can show this.
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr) {
        GTEST_SKIP() << "under wine, files carry no access lists of their own";
    }
    FileIdentity written;
    ASSERT_TRUE(real_system().replace_file(at("export.csv"), "x", {}, written).ok());
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The list points into the descriptor, which is the only block to free, and it may not be used
    // after that.
    ASSERT_EQ(GetNamedSecurityInfoA(at("export.csv").c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &list, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    // A protected list takes no inheritable entries from the folder, now or when the folder's own
    // list changes.
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    // A null list would mean full access for everyone, the opposite of an empty one, which lets
    // nobody in.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->AceCount, 1);
    LocalFree(descriptor);
}

// Names outside the ANSI code page (a Japanese or a Polish user's folder)
// reach the disk as themselves, through every file call a run makes.
TEST_F(WindowsFile, NamesOutsideTheAnsiCodePageAreTheFilesOwn) {
    for (const std::string folder : {"\xe6\x97\xa5\xe6\x9c\xac", "\xc5\x81\xc3\xb3\x64\xc5\xba"}) {
        SCOPED_TRACE(folder);
        // A std::string path would go through the ANSI code page.
        const std::string base = file_name_text(directory_);
        const std::string path = base + "\\" + folder + "\\vardeko_db";
        ASSERT_TRUE(std::filesystem::create_directory(directory_ / file_path(folder)));
        FileIdentity written;
        ASSERT_TRUE(real_system().replace_file(path, "sealed bytes", {}, written).ok());
        // Named as the wide-character API names it.
        const std::wstring wide_path = file_path(path).wstring();
        EXPECT_NE(GetFileAttributesW(wide_path.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_NE(wide_path.find(folder.size() == 6 ? L"\u65e5\u672c" : L"\u0141\u00f3d\u017a"), std::wstring::npos);
        Secret contents;
        FileIdentity identity;
        ASSERT_TRUE(real_system().read_whole_file(path, contents, identity).ok());
        EXPECT_EQ(contents, Secret("sealed bytes"));
        EXPECT_EQ(identity, written);
        EXPECT_TRUE(real_system().file_status(path).ok());
        FileTime time;
        EXPECT_TRUE(real_system().last_write_time(path, time).ok());
        EXPECT_NE(real_system().absolute_path(path).find(folder), std::string::npos);
        std::vector<DirectoryEntry> entries;
        ASSERT_TRUE(real_system().list_directory(base, entries).ok());
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                [&folder](const DirectoryEntry& entry) { return entry.name == folder && entry.directory; }));
        std::unique_ptr<Lock> held;
        EXPECT_TRUE(real_system().lock(path, held).ok());
        EXPECT_NE(held, nullptr);
        held.reset();
        EXPECT_TRUE(real_system().remove_file(path).ok());
        EXPECT_EQ(GetFileAttributesW(wide_path.c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// `attrib +r`, as `chmod a-w` on POSIX: the saved file is read-only still.
// Hidden stays too.
TEST_F(WindowsFile, ASaveKeepsTheReadOnlyAndHiddenAttributes) {
    const DWORD kinds[] = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN,
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_NORMAL};
    for (const DWORD kind : kinds) {
        SCOPED_TRACE(kind);
        write_file("vault", "old contents");
        const std::wstring wide_path = file_path(at("vault")).wstring();
        ASSERT_TRUE(SetFileAttributesW(wide_path.c_str(), kind));
        Secret contents;
        FileIdentity identity;
        ASSERT_TRUE(real_system().read_whole_file(at("vault"), contents, identity).ok());
        FileIdentity written;
        ASSERT_TRUE(real_system().replace_file(at("vault"), "new contents", identity, written).ok());
        EXPECT_EQ(read_file("vault"), Secret("new contents"));
        const DWORD attributes = GetFileAttributesW(wide_path.c_str());
        const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
        EXPECT_EQ(attributes & kept, kind & kept);
        EXPECT_EQ(file_count(), 1u);
        SetFileAttributesW(wide_path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// An editor or a viewer holding the vault open without letting it be
// replaced: the save says who is in the way, and the file stays.
TEST_F(WindowsFile, ASaveThatAnotherProgramBlocksSaysSo) {
    write_file("vault", "old contents");
    const std::wstring wide_path = file_path(at("vault")).wstring();
    const HANDLE held = CreateFileW(wide_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    FileIdentity written;
    const Result result = real_system().replace_file(at("vault"), "new contents", {}, written);
    CloseHandle(held);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.problem, "another program has the file open (close it there, then save again)");
    EXPECT_EQ(read_file("vault"), Secret("old contents"));
    EXPECT_EQ(file_count(), 1u);
}

// A spreadsheet's CSV is in the ANSI code page: read in it as UTF-8.
TEST(WindowsText, TheAnsiCodePageIsReadAsUtf8) {
    Secret text;
    std::string name;
    if (GetACP() != 1252) {
        GTEST_SKIP() << "the ANSI code page here is not 1252";
    }
    ASSERT_TRUE(real_system().text_of_ansi_code_page("Caf\xe9,M\xfcller", text, name));
    EXPECT_EQ(text, Secret("Caf\xc3\xa9,M\xc3\xbcller"));
    EXPECT_EQ(name, "code page 1252");
}

// The arrow block's keys come as 0xe0 and a code: whatever the code, the
// pair is never typed as a character, nor taken for Esc, which clears the
// line.
TEST(WindowsKeys, TheArrowBlockMovesOrIsPassedOverNeverTyped) {
    const std::pair<int, int> known[] = {{72, KEY_UP},        {80, KEY_DOWN},      {75, KEY_LEFT},
                                         {77, KEY_RIGHT},     {71, KEY_HOME},      {79, KEY_LINE_END},
                                         {83, KEY_DELETE},    {115, KEY_WORD_LEFT}, {116, KEY_WORD_RIGHT},
                                         {82, KEY_OTHER},     {73, KEY_OTHER},     {81, KEY_OTHER}};
    for (const auto& [code, key] : known) {
        EXPECT_EQ(windows::key_of_arrow_block(code), key) << code;
    }
    for (int code = 0; code < 256; ++code) {
        const int key = windows::key_of_arrow_block(code);
        EXPECT_GE(key, 0x100) << code;
    }
}

// The console shows UTF-8 while vardeko runs and the user's code page
// after. Wine gives a console only to a program in a pseudo-terminal, as
// the test of that name runs this one (VARDEKO_REQUIRE_CONSOLE).
TEST(WindowsConsole, TheOutputCodePageIsUtf8UntilRestored) {
    if (GetConsoleOutputCP() == 0) {
        if (std::getenv("VARDEKO_REQUIRE_CONSOLE") != nullptr) {
            FAIL() << "no console";
        }
        GTEST_SKIP() << "no console";
    }
    ASSERT_TRUE(SetConsoleOutputCP(437));
    real_system().show_output_as_utf8();
    EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
    real_system().restore_output();
    EXPECT_EQ(GetConsoleOutputCP(), 437u);
}

// A session's pipe: a client of the user's own that connects and says
// nothing does not stand before the next one, whose request is served.
TEST(WindowsSessionPipe, AClientThatSaysNothingHoldsNoOtherUp) {
    System& system = real_system();
    const std::string path = "C:\\vardeko-pipe-test-" + std::to_string(GetCurrentProcessId());
    std::unique_ptr<SessionListener> listener;
    ASSERT_TRUE(system.listen_for_session(path, listener).ok());
    std::unique_ptr<SessionConnection> silent;
    ASSERT_TRUE(system.connect_to_session(path, silent).ok());
    ASSERT_NE(silent, nullptr);
    const std::string request("S\0\0\0\0", 5);
    bool answered = false;
    std::thread asking([&] {
        std::unique_ptr<SessionConnection> client;
        char answer[5] = {};
        answered = system.connect_to_session(path, client).ok() && client != nullptr && client->write(request) &&
                   client->read(answer, sizeof answer) && answer[0] == 'T';
    });
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<SessionConnection> served;
    for (int tries = 0; tries < 3 && served == nullptr; ++tries) {
        served = listener->accept(std::chrono::seconds(3));
    }
    ASSERT_NE(served, nullptr);
    char asked[5] = {};
    EXPECT_TRUE(served->read(asked, sizeof asked));
    EXPECT_EQ(std::string(asked, sizeof asked), request);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    served->write(std::string("T\0\0\0\0", 5));
    asking.join();
    served.reset();
    EXPECT_TRUE(answered);
}

// The idle lock's clearing where the console applies no escape sequences:
// a password shown earlier is gone from the whole buffer, scrollback and
// all, and the prompt comes at the top.
TEST(WindowsConsole, ClearingTheScreenBlanksTheWholeBuffer) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output, &info)) {
        if (std::getenv("VARDEKO_REQUIRE_CONSOLE") != nullptr) {
            FAIL() << "no console";
        }
        GTEST_SKIP() << "no console";
    }
    DWORD written = 0;
    const std::wstring shown = L"s3cret-shown\r\n";
    for (int line = 0; line < 3; ++line) {
        ASSERT_TRUE(WriteConsoleW(output, shown.data(), static_cast<DWORD>(shown.size()), &written, nullptr));
    }
    real_system().clear_screen();
    ASSERT_TRUE(GetConsoleScreenBufferInfo(output, &info));
    EXPECT_EQ(info.dwCursorPosition.X, 0);
    EXPECT_EQ(info.dwCursorPosition.Y, 0);
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    std::wstring buffer(cells, L'?');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(output, buffer.data(), cells, COORD{0, 0}, &read));
    buffer.resize(read);
    EXPECT_GT(read, 0u);
    EXPECT_EQ(buffer.find_first_not_of(L' '), std::wstring::npos);
}

namespace {

// SSH_AUTH_SOCK as the test sets it, and back as it was.
class AgentPipeNamed {
public:
    explicit AgentPipeNamed(const char* value) {
        if (const char* before = std::getenv("SSH_AUTH_SOCK")) {
            saved_ = before;
        }
        SetEnvironmentVariableA("SSH_AUTH_SOCK", value);
        _putenv_s("SSH_AUTH_SOCK", value == nullptr ? "" : value);
    }
    ~AgentPipeNamed() {
        SetEnvironmentVariableA("SSH_AUTH_SOCK", saved_ ? saved_->c_str() : nullptr);
        _putenv_s("SSH_AUTH_SOCK", saved_ ? saved_->c_str() : "");
    }

private:
    std::optional<std::string> saved_;
};

}  // namespace

// A fake agent on a named pipe: the request arrives whole, the reply comes
// back without its length, and with no agent the message says how to
// start Windows' own.
TEST(WindowsAgentPipe, ExchangesOneRequestAndSaysWhenNoAgentListens) {
    const std::string name = R"(\\.\pipe\vardeko-test-agent-)" + std::to_string(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                           4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::string received;
    std::thread agent([&] {
        ConnectNamedPipe(server, nullptr);
        char bytes[9] = {};
        DWORD got = 0;
        DWORD total = 0;
        while (total < sizeof bytes && ReadFile(server, bytes + total, sizeof bytes - total, &got, nullptr) && got > 0) {
            total += got;
        }
        received.assign(bytes, total);
        const char reply[] = {0, 0, 0, 1, 6};
        DWORD written = 0;
        WriteFile(server, reply, sizeof reply, &written, nullptr);
        FlushFileBuffers(server);
        DisconnectNamedPipe(server);
    });
    {
        const AgentPipeNamed named(name.c_str());
        NativeSystem system;
        std::unique_ptr<AgentConnection> connection;
        const Result connected = system.connect_to_agent(connection);
        ASSERT_TRUE(connected.ok()) << connected.problem;
        Secret reply;
        const std::string request("\0\0\0\x05\x12\0\0\0\0", 9);
        const Result exchanged = connection->exchange(request, reply);
        EXPECT_TRUE(exchanged.ok()) << exchanged.problem;
        EXPECT_EQ(std::string(reply.data(), reply.size()), "\x06");
        agent.join();
        EXPECT_EQ(received, request);
    }
    CloseHandle(server);
    const AgentPipeNamed none(nullptr);
    NativeSystem system;
    std::unique_ptr<AgentConnection> connection;
    const Result missing = system.connect_to_agent(connection);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.file, R"(\\.\pipe\openssh-ssh-agent)");
    EXPECT_NE(missing.problem.find("OpenSSH Authentication Agent service"), std::string::npos) << missing.problem;
}
