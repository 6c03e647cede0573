/*
 * Gives the pages of one request their shared parts: field and cookie access, the error slot, page
 * heads, form starts and the session lock. Heads are joined from DocumentStart, MetaBlock and a
 * stylesheet or style, and end with the body tag open, so the page adds its content and then
 * PageEnd. Error text passes through HideServerPaths before it reaches the browser. FormStart and
 * ChangeLinkItem both take the change token from changeToken, so that must be set before a page is
 * built.
 */
#include "pagekit/PageContext.h"

#include "base/FastStringFuncs.h"
#include "base/SessionKeys.h"
#include "base/WebFuncs.h"
#include "pagekit/ErrorTables.h"
#include "pagekit/StaticFiles.h"

namespace orv {

std::string TPageContext::FieldValue(std::string_view name) const {
  return request_.FieldValue(name);
}

std::string TPageContext::FieldOrDefault(std::string_view name, std::string_view def) const {
  std::string v = FieldValue(name);
  // Trimming only decides whether the default is used; a value such as " x " is returned with its
  // spaces.
  if (Trim(v).empty()) return std::string(def);
  return v;
}

std::string TPageContext::SessionValue(std::string_view name) const {
  return request_.contentFields.Value(name);
}

std::string TPageContext::CookieValue(std::string_view name) const {
  return request_.CookieValue(name);
}

void TPageContext::SetCookie(const std::string& name, const std::string& value) {
  response_.SetCookie(name, value);
}

void TPageContext::ClearCookie(const std::string& name) { response_.ClearCookie(name); }

void TPageContext::SetError(int code, std::string detail) { error_ = {code, std::move(detail)}; }

void TPageContext::ClearError() { error_.Clear(); }

// The orv:: prefix is needed: without it the name would find this member itself and call it
// without end.
std::string TPageContext::ErrorMessage(int code) { return orv::ErrorMessage(code); }
int TPageContext::ErrorGroup(int code) { return orv::ErrorGroup(code); }

// Scans the text once, copying characters until a slash starts a word, then writes the short form
// of the path found there. The result is never longer than the input, so the one reserve is
// enough.
std::string HideServerPaths(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Only a slash at a word start can begin a path, so "and/or" passes unchanged.
    const bool wordStart = i == 0 || text[i - 1] == ' ' || text[i - 1] == '"' ||
                           text[i - 1] == '\'' || text[i - 1] == '(' || text[i - 1] == '=' ||
                           text[i - 1] == ':' || text[i - 1] == '\n' || text[i - 1] == '\t';
    if (text[i] != '/' || !wordStart) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '"' && text[end] != '\'' &&
           text[end] != ';' && text[end] != '\r' && text[end] != '\n' && text[end] != ')' &&
           text[end] != ',')
      ++end;
    std::string_view path = text.substr(i, end - i);
    // A trailing ":" belongs to the sentence ("/a/b: No such file").
    const bool colon = path.size() > 1 && path.back() == ':';
    if (colon) path.remove_suffix(1);
    // Without this, a folder such as "/srv/data/" would have an empty last name; with it the
    // result is "data". At least one character is kept, so a path of slashes alone stays valid.
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    const size_t last = trimmed.rfind('/');
    // A path has at least two names ("/a/b"); a lone "/" or "/a" is kept.
    out += last == 0 || last == std::string_view::npos ? path : trimmed.substr(last + 1);
    if (colon) out += ':';
    // The path held at least its slash, so the scan moves on. The character that ended it is
    // copied by the next round.
    i = end;
  }
  return out;
}

std::string TPageContext::ErrorLine() const {
  if (error_.code() <= 0) return "<span> </span>";
  // Paths are hidden before escaping because a quote marks a word start: once it is an entity, the
  // slash of a quoted path would follow a semicolon and the path would stay visible.
  return "<span id=\"reporterror\"> Error " + std::to_string(error_.code()) + " : " +
         ErrorMessage(error_.code()) + "; " + Esc(HideServerPaths(error_.detail())) + "</span>";
}

std::string TPageContext::StylesheetLink(std::string_view fileName) {
  return "<link rel=\"stylesheet\" href=\"" + EscapeMarkup(StaticAddress(fileName)) +
         "\" type=\"text/css\" />\n";
}

std::string TPageContext::RunProgressHead() {
  return StylesheetLink("reportrun.css") + ScriptFile("reportrun.js") + "\n";
}

std::string TPageContext::MetaBlock() {
  return "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"/>\n"
         "<meta http-equiv=\"expires\" content=\"Thu, 16 Mar 2000 11:00:00 GMT\"/>\n"
         "<meta http-equiv=\"cache-control\" content=\"must-revalidate\"/>\n";
}

std::string TPageContext::DocumentStart() {
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n"
         "<head>\n";
}

static std::string UnloadAttribute(std::string_view unloadScript) {
  if (unloadScript.empty()) return {};
  // The leading space lets the callers append this straight into the body tag.
  return " onunload=\"" + std::string(unloadScript) + "\"";
}

std::string TPageContext::StandardPageHead(std::string_view title, std::string_view extras,
                                           std::string_view unloadScript,
                                           std::string_view loadScript) const {
  std::string unload = UnloadAttribute(unloadScript);
  std::string script, body;
  // An unload script alone also brings in doonload, with an empty body, because the body tag
  // written here calls it in either case. Title and extras are inserted as they stand, so callers
  // pass finished markup.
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

std::string TPageContext::ScriptPageHead(std::string_view title, std::string_view extras,
                                         std::string_view unloadScript,
                                         std::string_view loadScript) const {
  // Unlike StandardPageHead, this defines and calls doonload even when loadScript is empty. No
  // line break is added after extras, so they must bring their own.
  return DocumentStart() +
         "<!--[if lt IE 7.]>\n<script defer type=\"text/javascript\" "
         "src=\"" +
         StaticAddress("pngfix.js") + "\"></script>\n<![endif]-->\n" + MetaBlock() +
         std::string(extras) +
         "<script type=\"text/javascript\" language=\"javascript\">\nfunction doonload() {\n" +
         std::string(loadScript) + "}\n</script>\n<title>" + std::string(title) + "</title>\n" +
         StylesheetLink(stylesheetName) + "</head>\n<body onload=\"doonload()\"" +
         UnloadAttribute(unloadScript) + ">\n";
}

std::string TPageContext::StyledPageHead(std::string_view title, std::string_view extras,
                                         std::string_view style, std::string_view loadScript) {
  std::string r = DocumentStart() + std::string(extras) + MetaBlock() + "<title>" +
                  std::string(title) + "</title>\n";
  if (!style.empty()) r += "<style type=\"text/css\">\n" + std::string(style) + "</style>\n";
  r += "</head>\n";
  // Here loadScript becomes the onload attribute itself, not the body of a function, so it must
  // not contain a double quote.
  r += loadScript.empty() ? std::string("<body>")
                          : "<body onload=\"" + std::string(loadScript) + "\">\n";
  return r + "\n";
}

std::string TPageContext::ColourPageHead(std::string_view title, std::string_view extras,
                                         std::string_view loadScript) {
  std::string r = DocumentStart() + std::string(extras) + MetaBlock() + "<title>" +
                  std::string(title) + "</title>\n" + StylesheetLink("colourstylesheet.css") +
                  "</head>\n";
  r += loadScript.empty() ? std::string("<body>")
                          : "<body onload=\"" + std::string(loadScript) + "\">\n";
  return r;
}

std::string TPageContext::MainButton(const TText& href, const TText& title, const TText& caption) {
  return "<div class=\"mainbuttonouter\">" +
         Element("a", {{"class", "mainbutton"}, {"href", href}, {"title", title}}, caption) +
         "</div>\n";
}

// Leaves the form open; the caller adds the fields and the end tag, as ShowServerError does.
std::string TPageContext::FormStart() const {
  std::string start = StartTag("form", {{"action", formUrl}, {"method", "post"}}) + "\n";
  if (!changeToken.empty()) start += HiddenInput(kChangeTokenField, changeToken) + "\n";
  return start;
}

std::string TPageContext::ChangeLinkItem() const {
  if (changeToken.empty()) return {};
  // Starts with "&", so the link must already have a query item before it, as in "?cleartemp=1".
  return std::string("&").append(kChangeTokenField).append("=").append(changeToken);
}

void TPageContext::ShowServerError(std::string_view message, bool withBackButton) {
  // The order matters: paths are found in the raw text, then it is escaped, and only then are line
  // breaks turned into tags, which escaping would otherwise show as text.
  std::string text = ReplaceAll(Esc(HideServerPaths(message)), "\n", "<br/>");
  std::string back;
  if (withBackButton) back = FormStart() + SubmitButton("cancelpreview", "Back") + "\n</form>";
  // Replaces whatever content the response had. The optional Back button posts "cancelpreview" to
  // the form URL.
  response_.content = DocumentStart() + MetaBlock() + "<title>Server Error</title>\n</head>\n" +
                      "<body>\n<b>Server Error</b><br/>\n" + text + "\n<br/>" + back +
                      "</body>\n</html>";
}

void TPageContext::HoldSessionLock() {
  // A second call while the lock is held does nothing, so callers need not know whether it was
  // taken earlier in the request.
  if (sessionLock_ || sessionFolder.empty()) return;
  // The lock's side file stands beside the working copy; a folder not made
  // yet holds nothing to take turns at.
  auto lock =
      std::make_unique<TFileLock>(sessionFolder + "TempReport.xml", TFileLock::Mode::kExclusive);
  // A lock that was not obtained is dropped and sessionLock_ stays empty, so a later call tries
  // again.
  if (lock->Locked()) sessionLock_ = std::move(lock);
}

// Does nothing when no lock is held. After it, HoldSessionLock can take the lock anew.
void TPageContext::ReleaseSessionLock() { sessionLock_.reset(); }

}  // namespace orv
