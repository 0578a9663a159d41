/*
 * Carries out System's calls on the machine itself, mostly by passing them to the platform's free
 * functions; removing a file and sleeping go straight to the standard library. The one object
 * holds no data of its own, so what outlasts a call lives behind those functions or, for a lock,
 * in the object handed to the caller.
 */
#include "platform/system.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/clipboard.h"

namespace vardeko {

namespace {

// Ties the file lock's lifetime to an object the caller can own through the Lock interface.
class HeldFileLock : public Lock {
public:
    explicit HeldFileLock(const std::string& path) : lock_(path) {}
    const FileLock& lock() const { return lock_; }

private:
    FileLock lock_;
};

class RealSystem final : public System {
public:
    // The qualifier is needed: a bare open_keyboard() would find this member and call itself
    // without end.
    bool open_keyboard() override { return vardeko::open_keyboard(); }
    void close_keyboard() override { vardeko::close_keyboard(); }
    int read_key() override { return read_keyboard(); }
    bool key_waiting() override { return keyboard_has_key(); }
    ScreenShape screen_shape() override { return vardeko::screen_shape(); }
    void suspend() override { suspend_process(); }

    Result read_whole_file(const std::string& path, Secret& contents, FileIdentity& identity) override {
        return vardeko::read_whole_file(path, contents, identity);
    }
    Result replace_file(const std::string& path, std::string_view contents, const FileIdentity& template_file,
                        FileIdentity& written) override {
        return vardeko::replace_file(path, contents, template_file, written);
    }
    Result remove_file(const std::string& path) override {
        std::error_code error;
        // A path with no file sets no error, so it counts as success.
        std::filesystem::remove(path, error);
        return error ? Result::failure(Result::Code::Failed, path, error.message()) : Result::success();
    }
    Result lock(const std::string& path, std::unique_ptr<Lock>& held) override {
        auto taken = std::make_unique<HeldFileLock>(path);
        if (!taken->lock().held()) {
            // `held` is left as it was, and the failed attempt is destroyed on return.
            return taken->lock().result();
        }
        held = std::move(taken);
        return Result::success();
    }

    ClipboardFound find_clipboard(ClipboardChoice choice) override { return vardeko::find_clipboard(choice); }
    Result copy_to_clipboard(std::string_view text, ClipboardKind kind) override {
        return kind == ClipboardKind::Terminal ? copy_to_terminal_clipboard(text) : vardeko::copy_to_clipboard(text);
    }
    Result clear_clipboard_later(std::string_view text, std::chrono::seconds delay) override {
        return vardeko::clear_clipboard_later(text, delay);
    }

    void sleep_seconds(int seconds) override { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }
};

}  // namespace

System& real_system() {
    // Built on the first call; later calls get the same object.
    static RealSystem system;
    return system;
}

}  // namespace vardeko
