#include "pagekit/ChangeRequests.h"

#include "base/FastStringFuncs.h"

namespace orv {

namespace {

using S = TFieldSource;

constexpr TChangeRule kChangeRules[] = {
    // Sign-out and the request entry's own steps.
    {S::kQuery, "logout", "t"},
    {S::kPosted, "savesettings", ""},
    {S::kBareQuery, "reset", ""},
    // The report list's file operations and the working copy.
    {S::kByMethod, "reportoption", "delete"},
    {S::kByMethod, "reportoption", "publish"},
    {S::kByMethod, "reportoption", "unpublish"},
    {S::kByMethod, "reportoption", "edit"},
    {S::kByMethod, "cleartemp", ""},
    {S::kByMethod, "createreport", "", "databasename"},
    // Stopping a run the page started.
    {S::kByMethod, "cancelrun", ""},
    // The log viewer.
    {S::kByMethod, "clearlog", ""},
    {S::kByMethod, "savelog", ""},
    // The designer's saves; its other actions apply posted edits only when
    // the token is there (TWebRequest::changesRefused).
    {S::kByMethod, "programbutton", "save"},
    {S::kByMethod, "programbutton", "saveas"},
    {S::kByMethod, "programbutton", "savereport"},
    {S::kByMethod, "programbutton", "savesettings"},
    {S::kByMethod, "programbutton", "undo"},
    {S::kByMethod, "programbutton", "redo"},
    // The working copy's source sends the report to whoever asks: only to
    // the designer's own View Source.
    {S::kByMethod, "programbutton", "download"},
};

// Matches answers bare-item rules before it gets here, so that case is listed only to complete the
// switch.
std::string FieldOf(const TWebRequest& request, TFieldSource source, std::string_view name) {
  switch (source) {
    case S::kQuery:
      return request.queryFields.Value(name);
    case S::kPosted:
      return request.contentFields.Value(name);
    case S::kByMethod:
    case S::kBareQuery:
      break;
  }
  return request.FieldValue(name);
}

bool Matches(const TWebRequest& request, const TChangeRule& rule) {
  if (rule.source == S::kBareQuery) return request.HasBareQueryItem(rule.field);
  const std::string value = FieldOf(request, rule.source, rule.field);
  // The comparison is exact: a reportoption of "Delete" does not match "delete".
  if (rule.value.empty() ? value.empty() : value != rule.value) return false;
  return rule.alsoNonEmpty.empty() || !FieldOf(request, rule.source, rule.alsoNonEmpty).empty();
}

// "scheme://host:port/…" -> "host:port"; empty when it is not of that form.
std::string_view HostOfUrl(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  url.remove_prefix(scheme + 3);
  return url.substr(0, url.find_first_of("/?#"));
}

}  // namespace

std::span<const TChangeRule> ChangeRules() { return kChangeRules; }

bool IsChangeRequest(const TWebRequest& request) {
  for (const TChangeRule& rule : kChangeRules)
    if (Matches(request, rule)) return true;
  return false;
}

bool IsSameOriginRequest(const TWebRequest& request) {
  if (request.headers.Has("Sec-Fetch-Site")) {
    const std::string site = request.headers.Value("Sec-Fetch-Site");
    return site == "same-origin" || site == "none";
  }
  const std::string host = request.headers.Value("Host");
  for (const char* header : {"Origin", "Referer"}) {
    if (!request.headers.Has(header)) continue;
    const std::string url = request.headers.Value(header);
    if (!request.origin.empty()) {
      // Scheme, host and port as the browser sees this server.
      const std::string_view named = std::string_view(url).substr(0, request.origin.size());
      const bool ends = url.size() == named.size() || url[named.size()] == '/';
      return ends && SameText(named, request.origin);
    }
    const std::string_view named = HostOfUrl(url);
    return !named.empty() && !host.empty() && SameText(named, host);
  }
  return true;
}

}  // namespace orv
