/*
 * Gives a test a throwaway folder on disk. The constructor makes it and keeps its path, the file
 * helpers resolve each relative name against that path, and the destructor deletes the whole tree.
 * The free functions below take their values from the build and the environment.
 */
#include "tests/support/TestHome.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace orv::test {

TTestHome::TTestHome() {
  // mkdtemp writes the chosen name over the six X in place, so the template must be a writable
  // string.
  std::string tmpl = (fs::temp_directory_path() / "orvandel-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::string(made) + "/";
}

TTestHome::~TTestHome() {
  // With an error code, a failed removal cannot throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void TTestHome::WriteSettings(const std::string& text) const { WriteFile("settings.ini", text); }

void TTestHome::WriteFile(const std::string& relative, const std::string& text) const {
  fs::path p = fs::path(path_) / relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string TTestHome::ReadFile(const std::string& relative) const {
  std::ifstream in(fs::path(path_) / relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string SourceWww() { return std::string(ORVANDEL_SOURCE_DIR) + "/www/"; }

int TestDbPort() {
  const char* port = std::getenv("ORVANDEL_TESTDB_PORT");
  return port ? std::atoi(port) : 0;
}

std::string TestDbSettings() {
  return "[MySQL]\r\nDriver=mysql-5\r\nHost=127.0.0.1\r\nPort=" + std::to_string(TestDbPort()) +
         "\r\n";
}

}  // namespace orv::test
