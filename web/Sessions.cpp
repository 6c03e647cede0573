// Sessions of TWebModule1: the sessions' files, sign-in against MySQL, the
// limit on failed sign-ins, the sign-in and about pages.
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/AppLog.h"
#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/Metrics.h"
#include "base/SessionKeys.h"
#include "base/WebFuncs.h"
#include "db/DBAccess.h"
#include "pagekit/ChangeRequests.h"
#include "pagekit/Markup.h"
#include "pages/PageController.h"
#include "web/PasswordStore.h"
#include "web/RequestEntry.h"
#include "web/SessionStore.h"
#include "web/SignInThrottle.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

std::atomic<TWebModule1::TClock> gClock{&Now};

// The sign-in page's error line starts with it, the connection's message follows.
constexpr const char* kSignInErrorPrefix = "Error :";

long long Seconds(TDateTime t) { return std::llround(t * 86400.0); }

// The connection settings of the module's MySQL server for an account,
// without a database.
void Configure(TDBConnection& connection, const TModuleSettings& settings, const std::string& user,
               const std::string& password) {
  connection.Configure("", user, password, settings.host, settings.port, settings.protocol,
                       settings.security);
}

// How an open connection is protected, as the about page says it.
std::string ConnectionProtection(const TDBConnection& connection) {
  const std::string cipher = connection.TlsCipher();
  if (cipher.empty()) return "not encrypted";
  const char* checked = connection.security.tls == TTlsMode::kVerifyIdentity
                            ? "certificate and host name verified"
                        : connection.security.VerifiesServer() ? "certificate verified"
                                                               : "certificate not verified";
  return "TLS (" + cipher + "), " + checked;
}

// Sessions looked at for their time-out with each change a request makes.
constexpr int kSweepBudget = 8;

}  // namespace

void TWebModule1::SetClock(TClock clock) { gClock = clock ? clock : &Now; }

bool TWebModule1::LookUpSession(const std::string& id, TSessionEntry& entry) {
  entry = {};
  if (!IsSessionIdForm(id)) return true;
  if (!TakeOverUsersFile(settings_.homeFolder)) return false;
  TSessionRecord record;
  bool found = false;
  if (!ReadSession(settings_.homeFolder, id, record, found)) return false;
  if (!found) return true;  // an unknown id creates nothing
  entry.found = true;
  entry.lastAccess = record.lastAccessTime;
  if (SessionTimedOut(record.lastAccessTime, gClock.load()(), settings_.sessionTimeoutSeconds)) {
    entry.timedOut = true;
    return true;
  }
  entry.user = record.user;
  if (!record.pass.empty() && !DecryptPassword(settings_.homeFolder, record.pass, entry.password))
    entry.password.clear();
  return true;
}

bool TWebModule1::CommitUsersChange(const TUsersChange& change) {
  if (change.Empty()) return true;
  const std::string& home = settings_.homeFolder;
  std::string storedPass;
  if (!change.storeId.empty() && !EncryptPassword(home, change.storePassword, storedPass))
    return false;
  if (!TakeOverUsersFile(home)) return false;
  const TDateTime now = gClock.load()();
  const std::string nowText = DateTimeToStr(now);
  bool ok = true;
  for (const std::string& id : change.erase) ok = EndSession(home, id) && ok;
  if (!change.touchId.empty()) ok = TouchSession(home, change.touchId, nowText) && ok;
  if (!change.storeId.empty())
    ok = StoreSession(home, change.storeId, {change.storeUser, storedPass, nowText, now}) && ok;
  // Timed-out sessions go a few at a time, so their files cannot pile up.
  SweepSessions(home, now, settings_.sessionTimeoutSeconds, kMaxSessions, kSweepBudget);
  return ok;
}

bool TWebModule1::SignIn(const std::string& user, const std::string& password, std::string& id,
                         bool fromSignInPage, std::string& error, std::string& databases,
                         TUsersChange& change) {
  error.clear();
  databases.clear();
  TDBConnection connection;
  Configure(connection, settings_, user, password);
  // A live session's requests reuse its pooled connections; a sign-in from
  // the sign-in page always proves the password to the server.
  connection.reuse = !fromSignInPage;
  if (!connection.Connect()) {
    error = kSignInErrorPrefix + connection.Status().detail();
    return false;
  }
  std::vector<std::string> names;
  const bool listed = connection.GetCatalogNames(names).ok();
  connection.Disconnect();
  if (!listed) return false;
  for (size_t i = 0; i < names.size(); ++i) databases += (i ? "\r\n" : "") + names[i];

  if (fromSignInPage || !IsSessionIdForm(id)) {
    // A sign-in always gets a new id; the folder of the browser's old session
    // follows it when it belongs to the same MySQL user.
    const std::string old = IsSessionIdForm(id) ? id : std::string();
    id = NewSessionId();
    if (!old.empty()) {
      const std::string& home = settings_.homeFolder;
      const std::string target = SessionFolderOf(home, id);
      // A folder named after the id itself is one of an older installation.
      for (std::string folder : {SessionFolderOf(home, old), home + "sessions/" + old + "/"}) {
        std::string owner;
        std::error_code ec;
        if (folder.empty() || target.empty() ||
            !ReadWholeFile(folder + kSessionOwnerFileName, owner) || owner != user)
          continue;
        folder.pop_back();
        fs::rename(folder, target.substr(0, target.size() - 1), ec);
        if (!ec) ::chmod(target.c_str(), 0700);
        break;
      }
      change.erase.push_back(old);
    }
    change.storeId = id;
    change.storeUser = user;
    change.storePassword = password;
  }
  return true;
}

namespace {

// A user name as the log shows it: the whole of an ordinary one, the start
// of one too long to be a name, so no attempt writes a line of any length.
std::string LoggedName(const std::string& user) {
  constexpr size_t kShown = 64;
  if (user.size() <= kShown) return user;
  return user.substr(0, kShown) + "... (" + std::to_string(user.size()) + " bytes)";
}

// How long a browser that signed in is known as one.
constexpr std::time_t kDeviceCookieSeconds = 30 * 24 * 60 * 60;

}  // namespace

bool TWebModule1::SignInFromPage(TWebRequest& request, TWebResponse& response, std::string& id,
                                 std::string& error, TUsersChange& change) {
  const std::string user = request.contentFields.Value("username");
  const std::string password = request.contentFields.Value("userother");
  const std::string who = "user \"" + LoggedName(user) + "\" from " + request.remoteAddr;
  // A browser that signed in as this user before brings its device cookie.
  const std::string device =
      DeviceOfCookie(settings_.homeFolder, user, request.CookieValue(kDeviceCookieName));
  TSignInThrottle& throttle = TSignInThrottle::Instance();
  const long long now = Seconds(gClock.load()());
  long long wait = 0;
  if (!throttle.Allowed(request.remoteAddr, user, device, now, wait)) {
    error = "Too many failed sign-ins: wait " + std::to_string(wait) + " second" +
            Plural(static_cast<int>(wait)) + " and try again.";
    LogLine("Sign-in refused, too many failures (" + std::to_string(wait) + " s to wait): " + who,
            TLogPriority::kWarning);
    CountSignInFailure();
    return false;
  }
  if (SignIn(user, password, id, true, error, databases_, change)) {
    throttle.Succeeded(request.remoteAddr, user, device, now);
    LogLine("Sign-in succeeded: " + who);
    userName_ = user;
    password_ = password;
    // A new device cookie at every sign-in: one that was seen is not
    // trusted for long.
    if (const std::string cookie = NewDeviceCookie(settings_.homeFolder, user); !cookie.empty())
      response.cookies.push_back(
          {kDeviceCookieName, cookie, request.requestTime + kDeviceCookieSeconds});
    return true;
  }
  throttle.Failed(request.remoteAddr, user, device, now);
  // Why, as the page says it: a server that refuses the account, or a
  // connection whose TLS or sign-in method failed, is then plain in the log.
  std::string_view why = error;
  if (why.starts_with(kSignInErrorPrefix))
    why.remove_prefix(std::string_view(kSignInErrorPrefix).size());
  LogLine("Sign-in failed: " + who + (why.empty() ? std::string() : ": " + std::string(why)),
          TLogPriority::kNotice);
  CountSignInFailure();
  return false;
}

bool TWebModule1::SignInStep(TWebRequest& request, TWebResponse& response) {
  std::string id = request.CookieValue("session");
  if (!IsSessionIdForm(id)) id.clear();  // never looked up, never kept
  TSessionEntry entry;
  if (!id.empty() && !LookUpSession(id, entry)) {
    Fail(request, response, {kErrReadFile, "cannot read the session files in " + SessionsPath()});
    return false;
  }
  const bool live = !entry.user.empty() && !entry.password.empty();

  // A change in a live session's name needs its token and this origin. A
  // request without them that would only apply designer edits is shown
  // without them instead: a reload, a typed address or a plain link into the
  // designer still shows the page, and a forged one changes nothing.
  if (live) {
    const char* refusal = nullptr;
    if (!IsSameOriginRequest(request))
      refusal = "it came from a page of another site";
    else if (!IsChangeToken(settings_.homeFolder, id, request.FieldValue(kChangeTokenField)))
      refusal = "it did not come from a page of this session";
    if (refusal != nullptr && IsChangeRequest(request)) {
      Refuse(request, response, refusal);
      return false;
    }
    request.changesRefused = refusal != nullptr;
  }

  TUsersChange change;
  bool ended = !live;
  if (entry.timedOut) change.erase.push_back(id);
  if (request.queryFields.Value("logout") == "t") {
    ended = true;
    if (entry.found && !entry.timedOut) change.erase.push_back(id);
    response.ClearCookie("editing");
  }

  std::string error;
  bool signedIn = false;
  if (ended) {
    if (!request.contentFields.Value("login").empty()) {
      signedIn = SignInFromPage(request, response, id, error, change);
      if (signedIn) response.SetCookie("session", id);
    }
  } else {
    signedIn = SignIn(entry.user, entry.password, id, false, error, databases_, change);
    if (signedIn) {
      userName_ = entry.user;
      password_ = entry.password;
      // The time-out counts in minutes: a request within the same minute
      // writes nothing.
      const long long since = Seconds(gClock.load()()) - Seconds(entry.lastAccess);
      if (entry.lastAccess == 0 || since >= kTouchSeconds || since < 0) change.touchId = id;
    }
  }
  if (!CommitUsersChange(change)) {
    Fail(request, response, {kErrSave, "cannot write the session files in " + SessionsPath()});
    return false;
  }
  if (signedIn) {
    sessionId_ = id;
    return true;
  }
  response.ClearCookie("page");
  response.content =
      ShowSignInPage(request.url, request.remoteAddr, error,
                     error.empty() ? std::string() : request.contentFields.Value("username"));
  return false;
}

std::string TWebModule1::ShowSignInPage(const std::string& formUrl,
                                        const std::string& remoteAddress,
                                        const std::string& errorText, const std::string& userName) {
  // The name typed before a failed sign-in stays in its field.
  const std::string nameInput =
      userName.empty() ? TextInput({{"name", "username"}, {"id", "username"}})
                       : TextInput({{"name", "username"}, {"id", "username"}, {"value", userName}});
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n"
         "<head>\n"
         "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"/>\n"
         "<title>Orvandel Login Page</title>\n" +
         TPageContext::StylesheetLink("login.css") +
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
         nameInput +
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
      "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"/>\n"
      "<meta http-equiv=\"cache-control\" content=\"must-revalidate\"/>\n"
      "<title>Orvandel Login Page</title>\n" +
      TPageContext::StylesheetLink("login.css") +
      "</head>\n"
      "<body>\n" +
      StartTag("form", {{"action", formUrl}, {"method", "post"}}) +
      "\n"
      "<div id=\"loginouter\">\n"
      "<h5>About</h5>\n"
      "<table>\n" +
      row("MySQL ClientVersionStr", TDBConnection::ClientVersion()) +
      row("MySQL ServerVersionStr", connection.ServerVersion()) +
      row("MySQL Connection", ConnectionProtection(connection)) +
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
