// The sessions of the users file, one small file each: home + "sessions/" +
// the session folder's name (a keyed hash of the id) + ".session", holding
// what the users file's section of the session held:
//   [Session]
//   User=<the MySQL user name>
//   Pass=<the stored password, encrypted (PasswordStore)>
//   LastAccess=<short date and long time>
// A sign-in writes its session's file, a touch rewrites it, the end of a
// session removes it: none costs more as sessions grow, nothing of one
// session waits for another's, and no table of them is held in memory. The
// files never name the id, so a listing of the folder tells no cookie.
//
// Several server processes may share the home folder (on a shared file
// system): every change is an atomic rename or a removal, seen by the others
// at once, and a change of a session's file holds a lock on that file (and a
// lock of this process), checked to still be the session's file once held,
// so a touch never brings back a session another request has just ended.
//
// Timed-out sessions' files go a few at a time as changes are made
// (SweepSessions): the folder is walked a few entries per call, and files
// beyond the bound on sessions go oldest first after each full walk.
//
// A users file of an older installation ("users.ini") is read once, when a
// session is first looked for: its sessions become session files and the
// file is removed.
//
// Failures are values: false when a file cannot be read or written (not
// for one that is not there).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orv {

struct TSessionRecord {
  std::string user;
  std::string pass;           // stored, encrypted
  std::string lastAccess;     // as written
  double lastAccessTime = 0;  // lastAccess read back; 0 when absent or unreadable
};

// Whether a session last accessed at lastAccess (a local date-time) has
// timed out at now; timeoutSeconds is negative, as the settings keep it. One
// without a last access never does; exactly the time-out is still live.
[[nodiscard]] bool SessionTimedOut(double lastAccess, double now, int timeoutSeconds);

// The file of the session id; empty when the id has no key or form.
[[nodiscard]] std::string SessionFilePath(const std::string& homeFolder, const std::string& id);

// Reads the session; found is false when it has no file. False when the
// file exists and cannot be read.
[[nodiscard]] bool ReadSession(const std::string& homeFolder, const std::string& id,
                               TSessionRecord& record, bool& found);
// Writes the session's file, durably (a sign-in).
[[nodiscard]] bool StoreSession(const std::string& homeFolder, const std::string& id,
                                const TSessionRecord& record);
// Sets the last access of a session that still has its file; nothing for
// one that has none (ended meanwhile). False when it cannot be written.
[[nodiscard]] bool TouchSession(const std::string& homeFolder, const std::string& id,
                                const std::string& lastAccess);
// Removes the session's file; true when it is gone (or was never there).
[[nodiscard]] bool EndSession(const std::string& homeFolder, const std::string& id);

// Looks at up to budget entries of the sessions folder, going on from where
// the last call stopped: a file whose session timed out at now (its last
// access older than timeoutSeconds, a negative number as the settings keep
// it), or beyond maxSessions at the end of a walk, is removed.
void SweepSessions(const std::string& homeFolder, double now, int timeoutSeconds,
                   size_t maxSessions, int budget);

// Moves the sessions of an older installation's users file into session
// files and removes it, once per process and home folder. False when it
// exists and cannot be read or moved.
[[nodiscard]] bool TakeOverUsersFile(const std::string& homeFolder);

}  // namespace orv
