// Test helpers without a server: a temporary home folder, the source tree's
// www folder and the private test database's settings.
#pragma once

#include <string>

namespace orv::test {

// A fresh home folder under the system's temporary folder, removed at the end.
class TTestHome {
 public:
  TTestHome();
  ~TTestHome();
  TTestHome(const TTestHome&) = delete;
  TTestHome& operator=(const TTestHome&) = delete;

  [[nodiscard]] const std::string& Path() const { return path_; }  // ends in "/"
  // Writes settings.ini (CR LF or LF as given).
  void WriteSettings(const std::string& text) const;
  void WriteFile(const std::string& relative, const std::string& text) const;
  [[nodiscard]] std::string ReadFile(const std::string& relative) const;

 private:
  std::string path_;
};

// The www folder of the source tree.
[[nodiscard]] std::string SourceWww();

// The private test database (scripts/test-db): its port, or 0 when the
// environment names none.
[[nodiscard]] int TestDbPort();
// settings.ini text that points at the test database.
[[nodiscard]] std::string TestDbSettings();
constexpr const char* kRootUser = "root";
constexpr const char* kRootPassword = "orvandel-root";

}  // namespace orv::test
