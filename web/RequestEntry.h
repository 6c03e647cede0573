// TWebModule1: the request entry. One instance per worker thread, created on
// the thread's first request; every request goes through the fixed steps of
// WebModule1WebActionItem1Action before the page controller dispatches it.
// Its member definitions: RequestEntry.cpp (set-up and the request steps)
// and Sessions.cpp (the users file, sign-in, the sign-in and about pages).
#pragma once

#include <string>

#include "base/Settings.h"
#include "base/SystemVars.h"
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

  // Sessions and sign-in. Every access to the users file holds the settings
  // lock exclusively and the file's advisory lock.
  struct TSessionEntry {
    std::string user;
    std::string password;
    TDateTime lastAccess = 0;  // 0 when absent
  };
  // Reads the session; a timed-out one is erased and answers empty values.
  // False when the users file cannot be written.
  [[nodiscard]] bool LookUpSession(const std::string& id, TSessionEntry& entry);
  // Checks the credentials against MySQL and lists the user's databases (one
  // a line). On success id holds the session's id (a new one when it was empty
  // or not of the generated form, and always when fromSignInPage) and the
  // session is stored. error is "Error :" and the client's message when the
  // connection fails.
  [[nodiscard]] bool SignIn(const std::string& user, const std::string& password, std::string& id,
                            bool fromSignInPage, std::string& error, std::string& databases);
  [[nodiscard]] bool StoreSession(const std::string& id, const std::string& user,
                                  const std::string& password);
  [[nodiscard]] bool EndSession(const std::string& id);
  [[nodiscard]] static std::string ShowSignInPage(const std::string& formUrl,
                                                  const std::string& remoteAddress,
                                                  const std::string& errorText);
  [[nodiscard]] std::string ShowAboutPage(const std::string& user, const std::string& password,
                                          const std::string& formUrl);
  [[nodiscard]] std::string UsersPath() const { return settings_.homeFolder + "users.ini"; }

  // The clock of the session time-out (local date-time); tests may replace it.
  using TClock = TDateTime (*)();
  static void SetClock(TClock clock);

  static void SetProcessRequest(TProcessRequest entry);

  // The short page that answers what only the server itself may do while the
  // installation is not configured.
  [[nodiscard]] static std::string ConfigureLocallyPage();

  // The names of the session values handed to the page controller; the
  // browser can never set them.
  static constexpr const char* kSessionFieldNames[8] = {"username",  "password", "sessionid",
                                                        "protocol",  "DBHost",   "DBHostPort",
                                                        "databases", "HomeDir"};

 private:
  void HandOverSessionValues(TWebRequest& request, bool configured);
  // The sign-in steps; false when the sign-in page answered the request.
  [[nodiscard]] bool SignInStep(TWebRequest& request, TWebResponse& response);
  // Loads the users file, lets change() edit it, drops timed-out sessions and
  // saves it. False when it cannot be written.
  template <typename F>
  [[nodiscard]] bool UpdateUsersFile(F change);
  [[nodiscard]] bool SaveSettingsStep(TWebRequest& request, TWebResponse& response);

  TModuleSettings settings_;
  std::string userName_;
  std::string password_;
  std::string sessionId_;
  std::string databases_;  // one name a line, CR LF between names
};

// Answers a request with this thread's module (created on first use).
void HandleWithThreadModule(const std::string& homeFolder, TWebRequest& request,
                            TWebResponse& response);

}  // namespace orv
