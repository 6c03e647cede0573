// TStatus: one outcome as every layer reports it — success, or a failure with
// a code of the error tables (base/ErrorCodes.h) and a detail text (a name, a
// path, a system message, the database server's message). The database
// layer, the page error slot, the report model's last error, the report run,
// the formula engine and the table store all hold their outcome in this
// shape, and every object that keeps one gives it as Status(), so a failure
// passes from one layer to the next unchanged.
//
// The type keeps its one rule itself: code 0 is success and carries no
// detail. A failure always has its code, set where it happened; a detail
// given with code 0 is a caller's mistake (a failure that would read as a
// success), stopped by an assertion in debug builds and dropped otherwise.
//
// Operations that can fail return their status, often a reference to the one
// their object keeps as Status(); it tests as true when ok.
#pragma once

#include <cassert>
#include <string>
#include <utility>

namespace orv {

class TStatus {
 public:
  TStatus() = default;
  TStatus(int code, std::string detail) : code_(code) {
    assert((code != 0 || detail.empty()) && "a status without a code carries no detail");
    if (code != 0) detail_ = std::move(detail);
  }

  // No failure.
  [[nodiscard]] bool ok() const { return code_ == 0; }
  // The same as ok(), so that an operation returning its status reads as a
  // test: `if (!db.Connect())`. Explicit, so a status never turns into a
  // number or a bool by accident.
  explicit operator bool() const { return ok(); }
  [[nodiscard]] int code() const { return code_; }
  // Empty when ok.
  [[nodiscard]] const std::string& detail() const { return detail_; }

  void Clear() {
    code_ = 0;
    detail_.clear();
  }

  friend bool operator==(const TStatus&, const TStatus&) = default;

 private:
  int code_ = 0;
  std::string detail_;
};

}  // namespace orv
