/*
 * Reads the connection's id while it is still idle, then polls the cancel flag from a second
 * thread, which connects only once a cancel is seen.
 */
#include "run/StatementStopper.h"

#include <chrono>

#include "db/TableStore.h"

namespace orv {

TStatementStopper::TStatementStopper(const TCancelFlag& cancel, TTableStore& store)
    : cancel_(cancel) {
  TDBQuery query(store.Connection());
  query.sql = "SELECT CONNECTION_ID()";
  if (!query.Open() || query.Eof()) return;
  id_ = query.AsString(0);
  // The id is joined into the KILL text, so only digits pass; otherwise no thread starts and the
  // destructor has none to join.
  if (id_.empty() || id_.find_first_not_of("0123456789") != std::string::npos) return;
  killer_.Configure({}, store.user, store.password, store.host, store.port, store.protocol,
                    store.security);
  thread_ = std::thread([this] { Watch(); });
}

TStatementStopper::~TStatementStopper() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    done_ = true;
  }
  ended_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TStatementStopper::Watch() {
  std::unique_lock<std::mutex> hold(mutex_);
  while (!done_) {
    if (cancel_.Cancelled()) {
      // Unlocked so the destructor can set done_ meanwhile; its join still waits for the KILL.
      hold.unlock();
      if (!killer_.Connect()) return;
      TDBQuery kill(killer_);
      kill.readOnly = false;
      kill.sql = "KILL CONNECTION " + id_;
      // Failing, the statement ends at the server's next write all the same.
      static_cast<void>(kill.Open());
      return;
    }
    ended_.wait_for(hold, std::chrono::milliseconds(50));
  }
}

}  // namespace orv
