#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "vault/vault_file.h"
#include "platform/secret.h"

// Gives each test a fresh directory of its own, with the vault file's path
// in it. The working directory stays as it is.
class InTempDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        do {
            directory_ = std::filesystem::temp_directory_path() / ("vardeko-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(directory_));
        vault_ = at(vardeko::DATABASE_FILE_NAME);
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    // A name in the test's directory.
    std::string at(const std::string& name) const {
        return (directory_ / name).string();
    }

    // Names are taken in the test's directory.
    void write_file(const std::string& name, std::string_view contents) const {
        std::ofstream file(directory_ / name, std::ios::binary);
        file << contents;
    }

    vardeko::Secret read_file(const std::string& name) const {
        std::ifstream file(directory_ / name, std::ios::binary);
        return vardeko::Secret(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    std::size_t file_count() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(directory_), std::filesystem::directory_iterator()));
    }

    std::vector<std::string> file_names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // False where the system (or its user) cannot make symbolic links.
    static bool make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
        std::error_code error;
        std::filesystem::create_symlink(target, link, error);
        return !error;
    }

    std::filesystem::path directory_;
    std::string vault_;
};
