// The Windows platform layer against the real Win32 calls.

#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "console/commands/commands.h"
#include "fake_system.h"
#include "platform/clipboard.h"
#include "platform/files.h"
#include "platform/system.h"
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
