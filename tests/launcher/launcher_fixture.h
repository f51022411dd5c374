/*
 * Backs tests that need real files: SetUp makes a uniquely named temporary directory and keeps its
 * path in dir_, tests build their paths from it for write and read, and TearDown deletes the whole
 * tree. A derived class that overrides SetUp must call this one before it uses dir_.
 */
#pragma once
// A fresh host folder per test, removed afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include "tests/support/host_files.h"

class HostFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tyrven-launcher-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static void write(const std::filesystem::path& file, const std::string& bytes) { host_files::write(file, bytes); }
  static std::string read(const std::filesystem::path& file) { return host_files::read(file); }
  std::filesystem::path dir_;
};
