#include "web/RequestEntry.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <ostream>

#include "base/AppLog.h"
#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "pagekit/ChangeRequests.h"
#include "pagekit/Markup.h"
#include "pagekit/PageContext.h"
#include "pages/PageController.h"
#include "pages/SettingsForms.h"
#include "web/HttpServer.h"

namespace orv {

static std::atomic<TProcessRequest> gProcessRequest{&ProcessRequest};

void TWebModule1::SetProcessRequest(TProcessRequest entry) { gProcessRequest = entry; }

TWebModule1::TWebModule1(std::string homeFolder) {
  settings_.homeFolder = std::move(homeFolder);
  WebModuleCreate();
}

void TWebModule1::WebModuleCreate() {
  settings_.settingsFileName = kSettingsFileName;
  settings_.host.clear();
  settings_.port = 0;
  LoadSettings(settings_);
  LoadFonts(settings_.SettingsPath());
}

std::string TWebModule1::ConfigureLocallyPage() {
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n<head>\n"
         "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"/>\n"
         "<title>Orvandel Set-up</title>\n" +
         TPageContext::StylesheetLink("login.css") +
         "</head>\n<body>\n"
         "<div id=\"loginouter\">\n<h2>Orvandel set-up</h2>\n"
         "<p>The MySQL server of this installation is set only from the server itself: open "
         "this page in a browser on the server (http://127.0.0.1/) and enter the set-up code "
         "the server printed when it started, or start the server with "
         "<code>--mysql-host</code> and <code>--mysql-port</code>.</p>\n"
         "</div>\n</body>\n</html>";
}

std::string TWebModule1::RefusedPage(const std::string& formUrl, const std::string& reason) {
  return TPageContext::DocumentStart() +
         "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"/>\n"
         "<title>Request Refused</title>\n" +
         TPageContext::StylesheetLink("login.css") +
         "</head>\n<body>\n"
         "<div id=\"loginouter\">\n<h2>Request refused</h2>\n<p id=\"refusedreason\">"
         "Nothing was changed: " +
         Esc(reason) +
         ".</p>\n<p>Go back to the page, reload it and try again from there.</p>\n<p>" +
         Link(formUrl, "Back to Orvandel") + "</p>\n</div>\n</body>\n</html>";
}

void TWebModule1::Refuse(TWebRequest& request, TWebResponse& response, const std::string& reason) {
  LogLine("Request refused (" + reason + "): " + request.method + " " + request.url + " from " +
              request.remoteAddr,
          TLogPriority::kWarning);
  response.status = 403;
  response.content = RefusedPage(request.url, reason);
}

bool TWebModule1::ResetStep(TWebRequest& request, TWebResponse& response) {
  // Being able to reach the server is not being its administrator; "--reset"
  // does it offline.
  if (!request.IsPost() || !MayChangeInstallation(settings_.host, userName_)) {
    Refuse(request, response,
           "only the administrator can reset the installation, with a form of this server");
    return false;
  }
  if (int rc = ResetConnectionSettings(settings_); rc != 0) {
    Fail(request, response,
         {kErrSave,
          "cannot write " + settings_.SettingsPath() + " (error " + std::to_string(rc) + ")"});
    return false;
  }
  LogLine("Connection settings reset by " + userName_ + " from " + request.remoteAddr);
  AnnounceSetupCode(settings_.homeFolder, true, std::cout);
  return true;
}

// Runs the posted settings save under the exclusive hold. False when the
// request ends here (font file not writable).
bool TWebModule1::SaveSettingsStep(TWebRequest& request, TWebResponse& response) {
  if (request.contentFields.Value("savesettings").empty()) return true;
  const std::string tab = request.contentFields.Value("programsettings");
  const std::string path = settings_.SettingsPath();
  // A save that is not this user's to make (the page tells why).
  if (!SettingsSaveRefusal(request.contentFields, request.FieldValue(kSetupCodeField),
                           settings_.host, userName_, settings_.homeFolder)
           .empty())
    return true;
  int fontResult = 0;
  int failure = 0;
  {
    TExclusiveHold hold;
    const TFieldList& posted = request.contentFields;
    if (tab == "application") {
      failure = SaveApplicationSettings(path, ApplicationSettingsFromForm(posted));
      LoadSettings(settings_);
    } else if (tab == "fonts") {
      fontResult = SaveFontSettings(path, OfferedFontsFromForm(posted));
      if (fontResult == 0) LoadFonts(path);
    } else if (tab == "reports") {
      failure = SaveReportDefaults(path, ReportDefaultsFromForm(posted));
    } else if (tab == "admin") {
      failure = SaveConnectionSettings(path, ConnectionSettingsFromForm(posted));
      LoadSettings(settings_);
    }
  }
  if (fontResult != 0) {
    // The file's name, not where the server keeps it.
    response.content = "Cannot write to : " + settings_.settingsFileName +
                       " ; Error : " + std::to_string(fontResult);
    return false;
  }
  if (failure != 0) {
    Fail(request, response,
         {kErrSave, "cannot write " + path + " (error " + std::to_string(failure) + ")"});
    return false;
  }
  return true;
}

void TWebModule1::Fail(TWebRequest& request, TWebResponse& response, const TStatus& status) {
  LogLine("Request failed: " + request.method + " " + request.url + ": error " +
          std::to_string(status.code()) + ", " + status.detail());
  response.status = 500;
  response.content = InternalErrorPage();
  response.headers.Add("Cache-Control", "no-store");
}

void TWebModule1::HandOverSessionValues(TWebRequest& request, bool configured) {
  for (const char* name : kSessionFieldNames) request.contentFields.Remove(name);
  TFieldList& f = request.contentFields;
  f.Add("username", userName_);
  f.Add("password", password_);
  f.Add("sessionid", sessionId_);
  f.Add("protocol", settings_.protocol);
  f.Add("DBHost", configured ? settings_.host : std::string());
  f.Add("DBHostPort", std::to_string(settings_.port));
  f.Add("databases", databases_);
  f.Add("HomeDir", settings_.homeFolder);
}

void TWebModule1::WebModule1WebActionItem1Action(TWebRequest& request, TWebResponse& response) {
  // Saves through another thread's module must reach this one too, and
  // saves of another server sharing the home folder this process.
  if (!ReloadSettingsIfChanged(settings_)) RefreshModuleSettings(settings_);
  userName_.clear();
  password_.clear();
  sessionId_.clear();
  databases_.clear();

  // 1. Fonts saved through another module are seen at once.
  LoadFonts(settings_.SettingsPath());

  // A form of another site posts nothing here, sign-in included.
  if (request.IsPost() && !IsSameOriginRequest(request)) {
    Refuse(request, response, "it came from a page of another site");
    return;
  }

  // An unconfigured installation shows its administrator settings to the
  // server itself only: they decide which server receives every password.
  if (settings_.host.empty() && !request.IsLoopback()) {
    response.content = ConfigureLocallyPage();
    return;
  }
  bool configured = !settings_.host.empty();
  if (!configured && IsChangeRequest(request) && !IsSameOriginRequest(request)) {
    Refuse(request, response, "it came from a page of another site");
    return;
  }

  // 3, 4. Sign-in, when a MySQL server is configured; a change request of a
  // live session is checked there.
  if (configured && !SignInStep(request, response)) return;

  // 2. The bare "reset" returns the installation to its unconfigured state.
  // The request then goes on as one of an unconfigured installation.
  if (configured && request.HasBareQueryItem("reset")) {
    if (!ResetStep(request, response)) return;
    configured = false;
  }

  // 5. Settings save.
  if (!SaveSettingsStep(request, response)) return;

  // 6. Image URL prefix: the directory part of the URL up to its last "\" or ":".
  size_t dir = request.url.find_last_of("\\:");
  SetImageUrlPrefix((dir == std::string::npos ? std::string() : request.url.substr(0, dir + 1)) +
                    "images/");

  // 7. The session's values, never the browser's. A request that began
  // without a configured host has no session: it stays on the settings page
  // even when it has just configured the host.
  HandOverSessionValues(request, configured);

  // 8. About page.
  if (request.HasBareQueryItem("about")) {
    response.content = ShowAboutPage(userName_, password_, request.url);
    return;
  }

  // 9. The page controller.
  TProcessRequest entry = gProcessRequest.load();
  if (entry == nullptr) {
    Fail(request, response, {kErrUnknownApplication, "no page controller installed"});
    return;
  }
  entry(request, response);
}

namespace {

TWebModule1& ThreadModule(const std::string& homeFolder) {
  thread_local std::unique_ptr<TWebModule1> module;
  if (!module || module->Settings().homeFolder != homeFolder)
    module = std::make_unique<TWebModule1>(homeFolder);
  return *module;
}

}  // namespace

void HandleWithThreadModule(const std::string& homeFolder, TWebRequest& request,
                            TWebResponse& response) {
  ThreadModule(homeFolder).WebModule1WebActionItem1Action(request, response);
}

bool TWebModule1::IsLiveSession(const std::string& id) {
  RefreshModuleSettings(settings_);
  if (settings_.host.empty()) return false;
  TSessionEntry entry;
  return LookUpSession(id, entry) && !entry.user.empty() && !entry.password.empty();
}

bool IsSignedInSession(const std::string& homeFolder, const std::string& id) {
  return ThreadModule(homeFolder).IsLiveSession(id);
}

void AnnounceSetupCode(const std::string& homeFolder, bool fresh, std::ostream& console) {
  int error = 0;
  const std::string code = fresh ? NewSetupCode(homeFolder, error) : SetupCode(homeFolder, error);
  const std::string line = code.empty()
                               ? "Set-up code: none, cannot read or write " + homeFolder +
                                     kSetupCodeName + " (error " + std::to_string(error) + ")"
                               : "Set-up code: " + code;
  console << line << std::endl;
  LogLine(line);
}

}  // namespace orv
