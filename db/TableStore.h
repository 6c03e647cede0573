// TTableStore: one request's MySQL account values, the databases the user may
// work with, and (later) the request's connection and dictionary. Owned by the
// page controller's base, TTableCache; lives for one request.
#pragma once

#include <string>
#include <vector>

namespace orv {

class TTableStore {
 public:
  TTableStore() = default;
  TTableStore(const TTableStore&) = delete;
  TTableStore& operator=(const TTableStore&) = delete;

  std::string user;
  std::string password;
  std::string host;
  int port = 0;
  std::string protocol;
  std::string sessionId;
  std::string clientAddress;
  std::vector<std::string> databases;
};

}  // namespace orv
