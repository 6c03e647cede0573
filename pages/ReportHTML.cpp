/*
 * Builds the HTML pieces that pages are put together from, and gives page code one way to the
 * request and the response. The page heads begin with DocumentStart, which leaves the head element
 * open; they close it and open the body, and the caller adds its content and PageEnd. An error
 * travels through one slot: SetError fills it and ErrorLine turns it into markup, so it has to be
 * set before the page asks for that line. ShowServerError builds no fragment but overwrites the
 * response content with a complete page.
 */
#include "pages/ReportHTML.h"

#include "pages/ErrorTables.h"
#include "web/FastStringFuncs.h"
#include "web/WebFuncs.h"

namespace orv {

std::string THTMLWrapper::FieldValue(std::string_view name) const {
  return request_.FieldValue(name);
}

std::string THTMLWrapper::FieldOrDefault(std::string_view name, std::string_view def) const {
  std::string v = FieldValue(name);
  // Trimming serves only this test: a field of blanks gives the default, while " a " comes back
  // with its blanks.
  if (Trim(v).empty()) return std::string(def);
  return v;
}

std::string THTMLWrapper::SessionValue(std::string_view name) const {
  return request_.contentFields.Value(name);
}

std::string THTMLWrapper::CookieValue(std::string_view name) const {
  return request_.CookieValue(name);
}

void THTMLWrapper::SetCookie(const std::string& name, const std::string& value) {
  response_.SetCookie(name, value);
}

void THTMLWrapper::ClearCookie(const std::string& name) { response_.ClearCookie(name); }

// A later error replaces an earlier one. The detail is kept as plain text, since ErrorLine escapes
// it.
void THTMLWrapper::SetError(int code, std::string detail) {
  errorCode_ = code;
  errorDetail_ = std::move(detail);
}

void THTMLWrapper::ClearError() {
  errorCode_ = 0;
  errorDetail_.clear();
}

// The orv:: qualifier is needed: inside the class the plain name means this member, which would
// then call itself without end.
std::string THTMLWrapper::ErrorMessage(int code) { return orv::ErrorMessage(code); }
int THTMLWrapper::ErrorGroup(int code) { return orv::ErrorGroup(code); }

std::string THTMLWrapper::ErrorLine() const {
  // Zero and negative codes mean no error, and a blank span takes the place of the message.
  if (errorCode_ <= 0) return "<span> </span>";
  return "<span id=\"reporterror\"> Error " + std::to_string(errorCode_) + " : " +
         ErrorMessage(errorCode_) + "; " + Esc(errorDetail_) + "</span>";
}

std::string THTMLWrapper::StylesheetLink(std::string_view fileName) {
  return "<link rel=\"stylesheet\" href=\"" + std::string(fileName) + "\" type=\"text/css\" />\n";
}

std::string THTMLWrapper::MetaBlock() {
  return "<meta http-equiv=\"content-type\" content=\"text/html; charset=ISO-8859-1\"/>\n"
         "<meta http-equiv=\"expires\" content=\"Thu, 16 Mar 2000 11:00:00 GMT\"/>\n"
         "<meta http-equiv=\"cache-control\" content=\"must-revalidate\"/>\n";
}

// The caller must close the head element that this leaves open.
std::string THTMLWrapper::DocumentStart() {
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n"
         "<head>\n";
}

// The leading space lets callers append the result straight to an open body tag. The script lands
// inside double quotes, so it must not contain one itself.
static std::string UnloadAttribute(std::string_view unloadScript) {
  if (unloadScript.empty()) return {};
  return " onunload=\"" + std::string(unloadScript) + "\"";
}

std::string THTMLWrapper::StandardPageHead(std::string_view title, std::string_view extras,
                                           std::string_view unloadScript,
                                           std::string_view loadScript) const {
  std::string unload = UnloadAttribute(unloadScript);
  std::string script, body;
  // The body tag names doonload in both cases, so the function is written even when only an unload
  // script is given; its body is then empty. The closing brace follows the load script directly,
  // so a script ending in a line comment needs its own newline.
  if (!loadScript.empty() || !unload.empty()) {
    script = "<script type=\"text/javascript\" language=\"javascript\">\nfunction doonload() {\n" +
             std::string(loadScript) + "}\n</script>\n";
    body = "<body onload=\"doonload()\"" + unload + ">\n";
  } else {
    body = "<body>\n";
  }
  return DocumentStart() + MetaBlock() + std::string(extras) + "\n" + script + "<title>" +
         std::string(title) + "</title>\n" + StylesheetLink(stylesheetName) + "</head>\n" + body;
}

// Unlike StandardPageHead, this writes doonload and the onload attribute even when both scripts
// are empty.
std::string THTMLWrapper::ScriptPageHead(std::string_view title, std::string_view extras,
                                         std::string_view unloadScript,
                                         std::string_view loadScript) const {
  return DocumentStart() +
         "<!--[if lt IE 7.]>\n<script defer type=\"text/javascript\" "
         "src=\"pngfix.js\"></script>\n<![endif]-->\n" +
         MetaBlock() + std::string(extras) +
         "<script type=\"text/javascript\" language=\"javascript\">\nfunction doonload() {\n" +
         std::string(loadScript) + "}\n</script>\n<title>" + std::string(title) + "</title>\n" +
         StylesheetLink(stylesheetName) + "</head>\n<body onload=\"doonload()\"" +
         UnloadAttribute(unloadScript) + ">\n";
}

std::string THTMLWrapper::StyledPageHead(std::string_view title, std::string_view extras,
                                         std::string_view style, std::string_view loadScript) {
  std::string r = DocumentStart() + std::string(extras) + MetaBlock() + "<title>" +
                  std::string(title) + "</title>\n";
  if (!style.empty()) r += "<style type=\"text/css\">\n" + std::string(style) + "</style>\n";
  r += "</head>\n";
  // Here the load script is the attribute value itself and not a function body, so a double quote
  // in it would end the attribute.
  r += loadScript.empty() ? std::string("<body>")
                          : "<body onload=\"" + std::string(loadScript) + "\">\n";
  return r + "\n";
}

std::string THTMLWrapper::ColourPageHead(std::string_view title, std::string_view extras,
                                         std::string_view loadScript) {
  std::string r = DocumentStart() + std::string(extras) + MetaBlock() + "<title>" +
                  std::string(title) + "</title>\n" + StylesheetLink("colourstylesheet.css") +
                  "</head>\n";
  r += loadScript.empty() ? std::string("<body>")
                          : "<body onload=\"" + std::string(loadScript) + "\">\n";
  return r;
}

std::string THTMLWrapper::MainButton(std::string_view href, std::string_view title,
                                     std::string_view caption) {
  return "<div class=\"mainbuttonouter\"><a class=\"mainbutton\" href=\"" + std::string(href) +
         "\" title=\"" + std::string(title) + "\">" + std::string(caption) + "</a></div>\n";
}

std::string THTMLWrapper::FormStart() const {
  return "<form action=\"" + Esc(formUrl) + "\" method=\"post\">\n";
}

void THTMLWrapper::ShowServerError(std::string_view message, bool withBackButton) {
  // Escaping has to come first, or the inserted breaks would be escaped too: "a<b", newline, "c"
  // becomes "a&lt;b<br/>c".
  std::string text = ReplaceAll(Esc(message), "\n", "<br/>");
  std::string back;
  if (withBackButton)
    back = FormStart() + "<input type=\"submit\" name=\"cancelpreview\" value=\"Back\"/>\n</form>";
  response_.content = DocumentStart() + MetaBlock() + "<title>Server Error</title>\n</head>\n" +
                      "<body>\n<b>Server Error</b><br/>\n" + text + "\n<br/>" + back +
                      "</body>\n</html>";
}

std::string THTMLWrapper::Esc(std::string_view text) { return EscapeMarkup(text); }

std::string THTMLWrapper::JsEsc(std::string_view text) { return ScriptEscape(text); }

}  // namespace orv
