// TPageContext: what every page of one request is built with. It is what the
// page wrapper THTMLWrapper offers: the request and the response, the error
// slot with its error line, the database store TTableStore, the form URL,
// the home and session folders, the stylesheet name, the request-field and
// cookie accessors, the four page heads, the form start, the page end and
// the Server Error page.
//
// Contract: one context per request, created by the request's page
// controller and destroyed at its end; the request and the response must
// outlive it. The page controller holds it; the designer controller takes it
// by reference. Used by the request's thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/IniFile.h"
#include "base/Status.h"
#include "db/TableStore.h"
#include "pagekit/Markup.h"
#include "pagekit/WebRequest.h"

namespace orv {

// The text with every absolute path of the server ("/a/b...", at the start
// of a word) replaced by its last name: error details come from every layer,
// and the browser is told which file, never where the server keeps it.
[[nodiscard]] std::string HideServerPaths(std::string_view text);

class TPageContext {
 public:
  TPageContext(TWebRequest& request, TWebResponse& response)
      : request_(request), response_(response) {}
  TPageContext(const TPageContext&) = delete;
  TPageContext& operator=(const TPageContext&) = delete;

  std::string formUrl;         // the request's URL: every form posts to it
  std::string homeFolder;      // the installation's home folder, ending in "/"
  std::string sessionFolder;   // home + "sessions/" + id + "/"; empty without a valid id
  std::string stylesheetName;  // the stylesheet the page heads link
  // The session's change token (SessionKeys.h); empty without a session.
  // Every form carries it, and every link that changes something.
  std::string changeToken;

  [[nodiscard]] TWebRequest& Request() { return request_; }
  [[nodiscard]] const TWebRequest& Request() const { return request_; }
  [[nodiscard]] TWebResponse& Response() { return response_; }
  [[nodiscard]] TTableStore& DatabaseStore() { return store_; }
  [[nodiscard]] const TTableStore& DatabaseStore() const { return store_; }

  // The request field by method (posted for POST, query otherwise); empty when absent.
  [[nodiscard]] std::string FieldValue(std::string_view name) const;
  // FieldValue, or the default when that is empty after trimming spaces.
  [[nodiscard]] std::string FieldOrDefault(std::string_view name, std::string_view def) const;
  // The session values the request entry handed over: always posted fields.
  [[nodiscard]] std::string SessionValue(std::string_view name) const;
  [[nodiscard]] std::string CookieValue(std::string_view name) const;
  void SetCookie(const std::string& name, const std::string& value);
  void ClearCookie(const std::string& name);

  // The error slot: one error, a later one overwrites an earlier one.
  void SetError(int code, std::string detail);
  void SetError(const TStatus& status) { error_ = status; }
  void ClearError();
  [[nodiscard]] const TStatus& Status() const { return error_; }
  [[nodiscard]] int ErrorCode() const { return error_.code(); }
  [[nodiscard]] const std::string& ErrorDetail() const { return error_.detail(); }
  [[nodiscard]] static std::string ErrorMessage(int code);
  [[nodiscard]] static int ErrorGroup(int code);
  [[nodiscard]] std::string ErrorLine() const;

  [[nodiscard]] static std::string StylesheetLink(std::string_view fileName);
  // The head lines of a page that starts report runs: the stylesheet and the
  // script of a run's progress box with its Cancel (reportrun.css, .js).
  [[nodiscard]] static std::string RunProgressHead();
  [[nodiscard]] static std::string MetaBlock();
  [[nodiscard]] static std::string DocumentStart();
  [[nodiscard]] std::string StandardPageHead(std::string_view title, std::string_view extras,
                                             std::string_view unloadScript,
                                             std::string_view loadScript) const;
  [[nodiscard]] std::string ScriptPageHead(std::string_view title, std::string_view extras,
                                           std::string_view unloadScript,
                                           std::string_view loadScript) const;
  [[nodiscard]] static std::string StyledPageHead(std::string_view title, std::string_view extras,
                                                  std::string_view style,
                                                  std::string_view loadScript);
  [[nodiscard]] static std::string ColourPageHead(std::string_view title, std::string_view extras,
                                                  std::string_view loadScript);
  [[nodiscard]] static std::string PageEnd() { return "</body></html>"; }

  // The form start: every form of every page starts here and posts to the
  // request's URL, so a field every form must carry is added in this one
  // place: the change token, as a hidden input right after the start tag.
  [[nodiscard]] std::string FormStart() const;
  // The extra query item of a link that changes something (saves, deletes,
  // publishes, clears, signs out, opens for editing): "&csrftoken=" and the
  // token, appended to the link's query as it stands. Empty without a session.
  [[nodiscard]] std::string ChangeLinkItem() const;

  // A toolbar button: a link styled as a main button.
  [[nodiscard]] static std::string MainButton(const TText& href, const TText& title,
                                              const TText& caption);

  // Writes the Server Error page as the response content.
  void ShowServerError(std::string_view message, bool withBackButton);

  // The session's turn at its working copy and history: the requests of one
  // session read, change and write them one at a time, each holding an
  // advisory lock on a file of the session folder (so server processes
  // sharing the home folder take turns too). Held from HoldSessionLock to
  // ReleaseSessionLock or the end of the request; a report run releases it
  // before it runs, so a long run holds up no other request of its session.
  // Without a session folder there is nothing to hold.
  void HoldSessionLock();
  void ReleaseSessionLock();

 private:
  TWebRequest& request_;
  TWebResponse& response_;
  TTableStore store_;
  TStatus error_;
  std::unique_ptr<TFileLock> sessionLock_;
};

}  // namespace orv
