// TWebModule1: the request entry. One instance per worker thread, created on
// the thread's first request; every request goes through the fixed steps of
// WebModule1WebActionItem1Action before the page controller dispatches it.
// Its member definitions: RequestEntry.cpp (set-up and the request steps)
// and Sessions.cpp (the users file, sign-in, the sign-in and about pages).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/RegionalFormats.h"
#include "base/Settings.h"
#include "base/Status.h"
#include "pagekit/WebRequest.h"

namespace orv {

// The page controller's entry: ProcessRequest unless a test puts another in
// its place (SetProcessRequest).
using TProcessRequest = void (*)(TWebRequest& request, TWebResponse& response);

class TWebModule1 {
 public:
  explicit TWebModule1(std::string homeFolder);

  // Module set-up: home folder, settings file name, settings and fonts.
  void WebModuleCreate();
  // The per-request steps.
  void WebModule1WebActionItem1Action(TWebRequest& request, TWebResponse& response);

  [[nodiscard]] const TModuleSettings& Settings() const { return settings_; }

  // Sessions and sign-in. Each session is a file of its own (SessionStore);
  // a request changes its sessions' files at most once (CommitUsersChange),
  // and no change waits for another session's.
  struct TSessionEntry {
    bool found = false;     // the users file has a section of that id
    bool timedOut = false;  // found, and its last access is older than the time-out
    std::string user;
    std::string password;
    TDateTime lastAccess = 0;  // 0 when absent
  };
  // Reads the session without changing the file: an id not of the generated
  // form, or one the file does not have, answers nothing found; a timed-out
  // one answers empty user and password. False when the file cannot be read.
  [[nodiscard]] bool LookUpSession(const std::string& id, TSessionEntry& entry);
  // Whether id names a session that is signed in now (the settings as they
  // are, nothing written).
  [[nodiscard]] bool IsLiveSession(const std::string& id);

  // What one request changes in the users file, written in one step.
  struct TUsersChange {
    std::vector<std::string> erase;  // sessions that end
    // A session to store (sign-in): id, user, password in clear.
    std::string storeId, storeUser, storePassword;
    // A live session whose last access is written (when the minute turned).
    std::string touchId;
    [[nodiscard]] bool Empty() const { return erase.empty() && storeId.empty() && touchId.empty(); }
  };
  // Writes the change, and looks at a few other sessions for their time-out
  // (the least recently used go beyond kMaxSessions); nothing when it is
  // empty. False when a session's file cannot be written.
  [[nodiscard]] bool CommitUsersChange(const TUsersChange& change);
  static constexpr size_t kMaxSessions = 10000;
  // A live session's last access is written again only once this much time
  // has passed: the time-out is set in minutes.
  static constexpr int kTouchSeconds = 60;

  // Checks the credentials against MySQL and lists the user's databases (one
  // a line). On success id holds the session's id: a new one when it was
  // empty or not of the generated form, and always when fromSignInPage (the
  // change then stores the new session, ends the old one and moves the old
  // session's folder along when it is the same user's). error is "Error :"
  // and the client's message when the connection fails.
  [[nodiscard]] bool SignIn(const std::string& user, const std::string& password, std::string& id,
                            bool fromSignInPage, std::string& error, std::string& databases,
                            TUsersChange& change);
  [[nodiscard]] static std::string ShowSignInPage(const std::string& formUrl,
                                                  const std::string& remoteAddress,
                                                  const std::string& errorText,
                                                  const std::string& userName = {});
  [[nodiscard]] std::string ShowAboutPage(const std::string& user, const std::string& password,
                                          const std::string& formUrl);
  // Where the sessions are kept, for messages.
  [[nodiscard]] std::string SessionsPath() const { return settings_.homeFolder + "sessions/"; }

  // The clock of the session time-out (local date-time); tests may replace it.
  using TClock = TDateTime (*)();
  static void SetClock(TClock clock);

  static void SetProcessRequest(TProcessRequest entry);

  // The short page that answers what only the server itself may do while the
  // installation is not configured.
  [[nodiscard]] static std::string ConfigureLocallyPage();
  // The short page (403) that answers a change request refused: it did not
  // come from a page of this server, or it is not this user's to make.
  [[nodiscard]] static std::string RefusedPage(const std::string& formUrl,
                                               const std::string& reason);

  // The names of the session values handed to the page controller; the
  // browser can never set them.
  static constexpr const char* kSessionFieldNames[8] = {"username",  "password", "sessionid",
                                                        "protocol",  "DBHost",   "DBHostPort",
                                                        "databases", "HomeDir"};

 private:
  void HandOverSessionValues(TWebRequest& request, bool configured);
  // The sign-in steps, with the check of change requests of a live session;
  // false when the request was answered (sign-in page, refusal).
  [[nodiscard]] bool SignInStep(TWebRequest& request, TWebResponse& response);
  // A sign-in posted from the sign-in page: throttled, logged; a success
  // gives the browser a new device cookie.
  [[nodiscard]] bool SignInFromPage(TWebRequest& request, TWebResponse& response, std::string& id,
                                    std::string& error, TUsersChange& change);
  // The bare "reset": the administrator's, in a POST. False when refused.
  [[nodiscard]] bool ResetStep(TWebRequest& request, TWebResponse& response);
  [[nodiscard]] bool SaveSettingsStep(TWebRequest& request, TWebResponse& response);
  void Refuse(TWebRequest& request, TWebResponse& response, const std::string& reason);
  // A request the module cannot serve (its users or settings file cannot be
  // read or written): the server's error page (500), the code and reason in
  // the log.
  void Fail(TWebRequest& request, TWebResponse& response, const TStatus& status);

  TModuleSettings settings_;
  std::string userName_;
  std::string password_;
  std::string sessionId_;
  std::string databases_;  // one name a line, CR LF between names
};

// Answers a request with this thread's module (created on first use).
void HandleWithThreadModule(const std::string& homeFolder, TWebRequest& request,
                            TWebResponse& response);

// Whether id is a live session of the users file: a signed-in browser (this
// thread's module looks it up, as a request's sign-in would, changing nothing).
[[nodiscard]] bool IsSignedInSession(const std::string& homeFolder, const std::string& id);

// Makes a fresh set-up code (NewSetupCode) and tells it on the console and in
// the log as the line "Set-up code: CODE".
void AnnounceSetupCode(std::ostream& console);

}  // namespace orv
