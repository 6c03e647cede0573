// THTMLWrapper: the building blocks every page is made of — request fields
// and cookies, the error slot and its error line, the four page heads, the
// page end and the Server Error page.
#pragma once

#include <string>
#include <string_view>

#include "pages/TableCache.h"
#include "web/WebRequest.h"

namespace orv {

class THTMLWrapper : public TTableCache {
 public:
  THTMLWrapper(TWebRequest& request, TWebResponse& response)
      : request_(request), response_(response) {}

  std::string homeFolder;
  std::string stylesheetName;

  [[nodiscard]] TWebRequest& Request() { return request_; }
  [[nodiscard]] TWebResponse& Response() { return response_; }

  // The request field by method (posted for POST, query otherwise); empty when absent.
  [[nodiscard]] std::string FieldValue(std::string_view name) const;
  // FieldValue, or the default when that is empty after trimming spaces.
  [[nodiscard]] std::string FieldOrDefault(std::string_view name, std::string_view def) const;
  // The session values the request entry handed over: always posted fields.
  [[nodiscard]] std::string SessionValue(std::string_view name) const;
  [[nodiscard]] std::string CookieValue(std::string_view name) const;
  void SetCookie(const std::string& name, const std::string& value);
  void ClearCookie(const std::string& name);

  void SetError(int code, std::string detail);
  void ClearError();
  [[nodiscard]] int ErrorCode() const { return errorCode_; }
  [[nodiscard]] const std::string& ErrorDetail() const { return errorDetail_; }
  [[nodiscard]] static std::string ErrorMessage(int code);
  [[nodiscard]] static int ErrorGroup(int code);
  [[nodiscard]] std::string ErrorLine() const;

  [[nodiscard]] static std::string StylesheetLink(std::string_view fileName);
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
  // Writes the Server Error page as the response content.
  void ShowServerError(std::string_view message, bool withBackButton);

  // A toolbar button: a link styled as a main button. href and title go in as given.
  [[nodiscard]] static std::string MainButton(std::string_view href, std::string_view title,
                                              std::string_view caption);

  // The form start: every form posts to the request's URL.
  [[nodiscard]] std::string FormStart() const;
  std::string formUrl;

  // Text placed in markup or attribute values: "&", "<", ">" and the double
  // quote as entities. Text without them comes out unchanged.
  [[nodiscard]] static std::string Esc(std::string_view text);
  // Text placed inside a single- or double-quoted script string.
  [[nodiscard]] static std::string JsEsc(std::string_view text);

 private:
  TWebRequest& request_;
  TWebResponse& response_;
  int errorCode_ = 0;
  std::string errorDetail_;
};

}  // namespace orv
