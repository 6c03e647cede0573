// TStatementStopper: ends a cancelled run's statement on the server. A run
// waiting for the server's rows cannot look at its flag, so once the flag is
// set the statement is ended from a second connection of the same account
// (one may always end one's own connection), which frees the server's
// thread at once and ends the wait with an error.
//
// Contract: made on the run's thread before the run and destroyed after it;
// the flag and the store must outlive it. It watches on a thread of its own
// and does nothing when it cannot learn the connection's id.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "base/CancelFlag.h"
#include "db/DBAccess.h"

namespace orv {

class TTableStore;

class TStatementStopper {
 public:
  TStatementStopper(const TCancelFlag& cancel, TTableStore& store);
  ~TStatementStopper();
  TStatementStopper(const TStatementStopper&) = delete;
  TStatementStopper& operator=(const TStatementStopper&) = delete;

 private:
  void Watch();

  const TCancelFlag& cancel_;
  std::string id_;
  TDBConnection killer_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace orv
