// Sessions of TWebModule1: the users file, sign-in against MySQL, the sign-in
// and about pages.
#include <atomic>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/AtomicFile.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/IniFile.h"
#include "base/WebFuncs.h"
#include "db/DBAccess.h"
#include "pagekit/Markup.h"
#include "web/PasswordStore.h"
#include "web/RequestEntry.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

std::atomic<TWebModule1::TClock> gClock{&Now};

long long Seconds(TDateTime t) { return std::llround(t * 86400.0); }

// The section's last access; 0 when it has none or it cannot be read.
TDateTime LastAccess(const TIniFile& users, const std::string& section) {
  TDateTime last = 0;
  return StrToDateTime(users.ReadString(section, "LastAccess", ""), last) ? last : 0;
}

// Whether a session last accessed at `last` has timed out at `now`; one
// without a last access never does.
bool TimedOut(TDateTime last, TDateTime now, int timeout) {
  return last != 0 && Seconds(last) < Seconds(now) + timeout;  // timeout is negative
}

// The connection settings of the module's MySQL server for an account,
// without a database.
void Configure(TDBConnection& connection, const TModuleSettings& settings, const std::string& user,
               const std::string& password) {
  connection.Configure("", user, password, settings.host, settings.port, settings.protocol);
}

}  // namespace

void TWebModule1::SetClock(TClock clock) { gClock = clock ? clock : &Now; }

template <typename F>
bool TWebModule1::UpdateUsersFile(F change) {
  TExclusiveHold hold;
  TFileLock lock(UsersPath(), TFileLock::Mode::kExclusive);
  TIniFile users;
  int rc = users.LoadFromFile(UsersPath());
  if (rc != 0 && rc != ENOENT) return false;  // never overwrite a file we could not read
  const TDateTime now = gClock.load()();
  change(users, now);
  // Timed-out sessions go whenever the file is written, so it cannot grow without end.
  for (const std::string& section : users.SectionNames())
    if (TimedOut(LastAccess(users, section), now, settings_.sessionTimeoutSeconds))
      users.EraseSection(section);
  return users.Save(UsersPath(), 0600) == 0;
}

bool TWebModule1::LookUpSession(const std::string& id, TSessionEntry& entry) {
  entry = {};
  if (!IsSessionIdForm(id)) return true;
  return UpdateUsersFile([&](TIniFile& users, TDateTime now) {
    std::string stored = users.ReadString(id, "Pass", "");
    const TDateTime last = LastAccess(users, id);
    if (TimedOut(last, now, settings_.sessionTimeoutSeconds)) {
      users.EraseSection(id);
      return;
    }
    entry.user = users.ReadString(id, "User", "");
    if (!stored.empty() && !DecryptPassword(settings_.homeFolder, stored, entry.password))
      entry.password.clear();
    entry.lastAccess = last;
    // A section that did not exist gains only its last access: still no session.
    (void)users.WriteString(id, "LastAccess", DateTimeToStr(now));
  });
}

bool TWebModule1::StoreSession(const std::string& id, const std::string& user,
                               const std::string& password) {
  if (!IsSessionIdForm(id)) return false;
  std::string stored;
  if (!EncryptPassword(settings_.homeFolder, password, stored)) return false;
  return UpdateUsersFile([&](TIniFile& users, TDateTime now) {
    (void)users.WriteString(id, "User", user);
    (void)users.WriteString(id, "Pass", stored);
    (void)users.WriteString(id, "LastAccess", DateTimeToStr(now));
  });
}

bool TWebModule1::EndSession(const std::string& id) {
  if (!IsSessionIdForm(id)) return true;
  return UpdateUsersFile([&](TIniFile& users, TDateTime) { users.EraseSection(id); });
}

bool TWebModule1::SignIn(const std::string& user, const std::string& password, std::string& id,
                         bool fromSignInPage, std::string& error, std::string& databases) {
  error.clear();
  databases.clear();
  TDBConnection connection;
  Configure(connection, settings_, user, password);
  // A live session's requests reuse its pooled connections; a sign-in from
  // the sign-in page always proves the password to the server.
  connection.reuse = !fromSignInPage;
  if (!connection.Connect()) {
    error = "Error :" + connection.LastError();
    return false;
  }
  std::vector<std::string> names;
  bool listed = connection.GetCatalogNames(names);
  connection.Disconnect();
  if (!listed) return false;
  for (size_t i = 0; i < names.size(); ++i) databases += (i ? "\r\n" : "") + names[i];

  if (fromSignInPage || !IsSessionIdForm(id)) {
    // A sign-in always gets a new id; the folder of the browser's old session
    // follows it when it belongs to the same MySQL user.
    std::string old = IsSessionIdForm(id) ? id : std::string();
    id = NewSessionId();
    if (!old.empty()) {
      const std::string sessions = settings_.homeFolder + "sessions/";
      std::string owner;
      std::error_code ec;
      if (ReadWholeFile(sessions + old + "/" + kSessionOwnerFileName, owner) && owner == user)
        fs::rename(sessions + old, sessions + id, ec);
      if (!EndSession(old)) throw std::runtime_error("cannot write " + UsersPath());
    }
  }
  if (!StoreSession(id, user, password)) throw std::runtime_error("cannot write " + UsersPath());
  return true;
}

bool TWebModule1::SignInStep(TWebRequest& request, TWebResponse& response) {
  std::string id = request.CookieValue("session");
  if (!IsSessionIdForm(id)) id.clear();  // never looked up, never kept
  bool ended = false;
  TSessionEntry entry;
  if (!id.empty()) {
    if (!LookUpSession(id, entry)) throw std::runtime_error("cannot write " + UsersPath());
    ended = entry.user.empty() || entry.password.empty();
  }
  if (request.queryFields.Value("logout") == "t") {
    ended = true;
    if (!id.empty() && !EndSession(id)) throw std::runtime_error("cannot write " + UsersPath());
    response.ClearCookie("editing");
  }

  std::string error;
  bool signedIn = false;
  if (id.empty() || ended) {
    if (!request.contentFields.Value("login").empty()) {
      std::string user = request.contentFields.Value("username");
      std::string password = request.contentFields.Value("userother");
      signedIn = SignIn(user, password, id, true, error, databases_);
      if (signedIn) {
        response.SetCookie("session", id);
        userName_ = user;
        password_ = password;
      }
    }
  } else {
    signedIn = SignIn(entry.user, entry.password, id, false, error, databases_);
    if (signedIn) {
      userName_ = entry.user;
      password_ = entry.password;
    }
  }
  if (signedIn) {
    sessionId_ = id;
    return true;
  }
  response.ClearCookie("page");
  response.content = ShowSignInPage(request.url, request.remoteAddr, error);
  return false;
}

std::string TWebModule1::ShowSignInPage(const std::string& formUrl,
                                        const std::string& remoteAddress,
                                        const std::string& errorText) {
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n"
         "<head>\n"
         "<meta http-equiv=\"content-type\" content=\"text/html; charset=ISO-8859-1\"/>\n"
         "<title>Orvandel Login Page</title>\n"
         "<link rel=\"stylesheet\" href=\"login.css\" type=\"text/css\" />\n"
         "</head>\n"
         "<body onload=\"javascript: document.getElementById('username').focus();\">\n" +
         StartTag("form", {{"action", formUrl}, {"method", "post"}}) +
         "\n"
         "<div id=\"loginouter\">\n"
         "<h2>Welcome to Orvandel</h2>\n"
         "<p>Your IP has been logged as " +
         Esc(remoteAddress) +
         "</p>\n"
         "<h5>" +
         Esc(errorText) +
         "</h5>\n"
         "<table>\n"
         "<tr><td>User Name</td><td>" +
         TextInput({{"name", "username"}, {"id", "username"}}) +
         "</td></tr>\n"
         "<tr><td>Password</td><td>" +
         EmptyTag("input", {{"type", "password"}, {"name", "userother"}}) +
         "</td></tr>\n"
         "<tr><td></td><td>" +
         EmptyTag("input", {{"type", "submit"}, {"value", "Login"}, {"name", "login"}}) +
         "</td></tr>\n"
         "</table>\n"
         "</div>\n"
         "</form>\n"
         "</body>\n"
         "</html>";
}

std::string TWebModule1::ShowAboutPage(const std::string& user, const std::string& password,
                                       const std::string& formUrl) {
  TDBConnection connection;
  Configure(connection, settings_, user, password);
  if (!connection.Connect()) return {};
  auto row = [](const char* label, const std::string& value) {
    return "<tr><td>" + std::string(label) + "</td><td>" + Esc(value) + "</td></tr>\n";
  };
  std::string page =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n"
      "<head>\n"
      "<meta http-equiv=\"content-type\" content=\"text/html; charset=ISO-8859-1\"/>\n"
      "<meta http-equiv=\"cache-control\" content=\"must-revalidate\"/>\n"
      "<title>Orvandel Login Page</title>\n"
      "<link rel=\"stylesheet\" href=\"login.css\" type=\"text/css\" />\n"
      "</head>\n"
      "<body>\n" +
      StartTag("form", {{"action", formUrl}, {"method", "post"}}) +
      "\n"
      "<div id=\"loginouter\">\n"
      "<h5>About</h5>\n"
      "<table>\n" +
      row("MySQL ClientVersionStr", TDBConnection::ClientVersion()) +
      row("MySQL ServerVersionStr", connection.ServerVersion()) +
      row("Zeos Version", TDBConnection::ComponentVersion()) +
      row("Orvandel Version", ProductVersion()) +
      "</table>\n"
      "</div>\n"
      "</form>\n"
      "</body>\n"
      "</html>";
  connection.Disconnect();
  return page;
}

}  // namespace orv
