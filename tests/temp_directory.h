#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "vault/secret.h"

// Runs each test in a fresh directory, where the vault file is looked for.
class InTempDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::random_device random;
        do {
            directory_ = std::filesystem::temp_directory_path() / ("vardeko-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(directory_));
        std::filesystem::current_path(directory_);
    }

    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(directory_);
    }

    static void write_file(const std::string& name, std::string_view contents) {
        std::ofstream file(name, std::ios::binary);
        file << contents;
    }

    static vardeko::Secret read_file(const std::string& name) {
        std::ifstream file(name, std::ios::binary);
        return vardeko::Secret(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // False where the system (or its user) cannot make symbolic links.
    static bool make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
        std::error_code error;
        std::filesystem::create_symlink(target, link, error);
        return !error;
    }

    std::filesystem::path previous_;
    std::filesystem::path directory_;
};
