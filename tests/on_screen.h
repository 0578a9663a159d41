#pragma once

// The built program on a tmux screen, as a person sees it.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "terminal_session.h"

namespace terminal {

// tmux shows the screen as a person sees it, scrollback included.
class OnScreen : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        if (access("/usr/bin/tmux", X_OK) != 0) {
            if (std::getenv("VARDEKO_REQUIRE_TOOLS") != nullptr) {
                FAIL() << "tmux is needed";
            }
            GTEST_SKIP() << "tmux is not installed";
        }
        socket_ = (directory_ / "tmux.sock").string();
    }

    void TearDown() override {
        if (!socket_.empty()) {
            tmux({"kill-server"});
        }
        Terminal::TearDown();
    }

    std::string tmux(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/usr/bin/tmux", "-S", socket_});
        return run_without_terminal(arguments, ENVIRONMENT).output;
    }

    void start_tmux(const std::string& program, int columns = 80, int rows = 30) {
        tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), "-c", directory_.string(),
              program});
    }

    // The screen and its scrollback once `text` shows on it.
    std::string screen_showing(const std::string& text) {
        std::string screen;
        for (int tries = 0; tries < 500 && screen.find(text) == std::string::npos; ++tries) {
            usleep(10000);
            screen = tmux({"capture-pane", "-p", "-S", "-1000"});
        }
        return screen;
    }

    std::string socket_;
};

}  // namespace terminal
