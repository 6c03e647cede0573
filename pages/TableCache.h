// TTableCache: the root of the page controller's class chain; owns the
// request's table store.
#pragma once

#include <memory>

#include "db/TableStore.h"

namespace orv {

class TTableCache {
 public:
  TTableCache() : store_(std::make_unique<TTableStore>()) {}
  virtual ~TTableCache() = default;
  TTableCache(const TTableCache&) = delete;
  TTableCache& operator=(const TTableCache&) = delete;

  [[nodiscard]] TTableStore& DatabaseStore() { return *store_; }
  [[nodiscard]] const TTableStore& DatabaseStore() const { return *store_; }

 private:
  std::unique_ptr<TTableStore> store_;
};

}  // namespace orv
