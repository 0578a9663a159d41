#pragma once

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"

// A console with scripted words, scripted keys, a clock that only records
// what it was asked to wait, and a clipboard that records what it was given.
struct FakeConsole {
    std::istringstream in;
    std::ostringstream out;
    std::deque<int> keys;
    bool has_terminal = true;
    // Keys arrive one at a time, as typed; when pasted, every queued key is
    // already waiting.
    bool pasted = false;
    vardeko::ScreenShape shape{80, true};
    int opens = 0;
    bool keyboard_open = false;
    std::vector<int> sleeps;
    bool slept_unechoed = true;
    std::vector<std::string> copied;
    vardeko::ClipboardResult clipboard_answer{true, ""};
    // What was left on the clipboard to be cleared later.
    std::vector<std::string> to_clear;
    bool clearing_works = true;

    explicit FakeConsole(const std::string& words = "") : in(words) {}

    // Queues keys as typed; "\r" is Enter, "\b" is Backspace, "\x03" Ctrl+C.
    void type(const std::string& text) {
        for (unsigned char key : text) {
            keys.push_back(key);
        }
    }

    vardeko::Console console() {
        return vardeko::Console{
            in,
            out,
            [this] {
                ++opens;
                keyboard_open = has_terminal;
                return has_terminal;
            },
            [this] {
                if (keys.empty()) {
                    return vardeko::KEY_NONE;
                }
                const int key = keys.front();
                keys.pop_front();
                return key;
            },
            [this] { return pasted && !keys.empty(); },
            [this] { keyboard_open = false; },
            [this] { return shape; },
            [this](int seconds) {
                sleeps.push_back(seconds);
                slept_unechoed = slept_unechoed && keyboard_open;
            },
            [this](std::string_view text) {
                copied.emplace_back(text);
                return clipboard_answer;
            },
            [this](std::string_view text) {
                to_clear.emplace_back(text);
                return clearing_works ? vardeko::ClipboardResult{true, ""}
                                      : vardeko::ClipboardResult{false, "the clearing process could not start"};
            },
            vardeko::CLIPBOARD_LIFETIME,
        };
    }
};
