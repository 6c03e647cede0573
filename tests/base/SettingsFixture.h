// The fixture of the settings store's tests: a fresh home folder whose
// settings every test starts from the built-in values.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/IniFile.h"
#include "base/Settings.h"

namespace orv {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orv-home-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    module_.homeFolder = std::string(pattern) + "/";
    LoadSettings(module_);  // every test starts from the built-in values
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(module_.homeFolder, ec);
  }

  std::string Path() const { return module_.SettingsPath(); }
  void WriteSettings(const std::string& text) const { std::ofstream(Path()) << text; }
  TIniFile ReadBack() const {
    TIniFile ini;
    ini.LoadFromFile(Path());
    return ini;
  }
  void MakeFile(const std::string& path) const { std::ofstream(path) << "x"; }

  TModuleSettings module_;
};

}  // namespace orv
