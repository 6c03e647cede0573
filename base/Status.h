// TStatus: one failure as every layer reports it — a code of the error tables
// (base/ErrorCodes.h; 0 when no code is set) and a detail text (a name, a
// path, a system message). The page error slot, the report model's last error,
// the report run, the formula engine and the table store all hold their error
// in this shape, so a failure passes from one layer to the next unchanged.
#pragma once

#include <string>
#include <utility>

namespace orv {

struct TStatus {
  int code = 0;
  std::string detail;

  TStatus() = default;
  TStatus(int errorCode, std::string errorDetail)
      : code(errorCode), detail(std::move(errorDetail)) {}

  // No error code is set. A fault without a code of its own (code 0 with a
  // detail) still counts as ok; the layer that records one says so.
  [[nodiscard]] bool ok() const { return code == 0; }
  void Clear() {
    code = 0;
    detail.clear();
  }
};

}  // namespace orv
