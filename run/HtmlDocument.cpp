/*
 * Builds a report page that carries its own stylesheet and pictures. HtmlDocument passes the
 * stylesheet and the report's HTML separately through InlinePictures, which finds each picture
 * reference by plain text search and asks PictureData for its replacement. PictureData maps the
 * URL to a file of one source folder and returns it as base64 data, or nothing, in which case the
 * reference stays as written.
 */
#include "run/HtmlDocument.h"

#include <sodium.h>

#include <cstring>
#include <utility>

#include "base/AtomicFile.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/WebFuncs.h"
#include "pagekit/Markup.h"
#include "pagekit/PageContext.h"

namespace orv {

namespace {

// The text's HTML character references of the markup writers, read back.
std::string Unescape(std::string_view text) {
  // One pass from left to right, and replaced text is not read again: "&amp;lt;" becomes "&lt;",
  // not "<".
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      if (text.substr(i, entity.size()) == entity) {
        out += c;
        i += entity.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i];
  }
  return out;
}

std::string_view PictureType(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"}};
  for (const auto& [extension, type] : kTypes)
    if (EndsText(name, extension)) return type;
  return {};
}

// The picture at url as a data: URI; empty when it is none of the sources'.
std::string PictureData(std::string_view url, bool escaped,
                        const std::vector<TPictureSource>& sources) {
  // The first source whose prefix fits decides, even when its file cannot be used; later ones are
  // not tried. A longer prefix must therefore stand before a shorter one that it begins with.
  for (const TPictureSource& source : sources) {
    if (url.substr(0, source.urlPrefix.size()) != source.urlPrefix) continue;
    // An attribute's URL is escaped for markup; a stylesheet's picture name
    // is percent-encoded (StylePictureUrl).
    const std::string name = escaped ? Unescape(url.substr(source.urlPrefix.size()))
                                     : UrlDecode(url.substr(source.urlPrefix.size()));
    // Type and name are tested after decoding, on the same string that is joined to the folder, so
    // a "%2F" in a stylesheet URL is already a slash when IsSafeFileName sees it.
    const std::string_view type = PictureType(name);
    std::string bytes;
    if (!IsSafeFileName(name) || type.empty() || !ReadWholeFile(source.folder + name, bytes))
      return {};
    std::string encoded(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL),
                        '\0');
    sodium_bin2base64(encoded.data(), encoded.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the closing zero byte: 3 picture bytes need 5 characters, of which
    // 4 are kept.
    encoded.resize(std::strlen(encoded.c_str()));
    return "data:" + std::string(type) + ";base64," + encoded;
  }
  return {};
}

}  // namespace

std::string InlinePictures(std::string_view text, bool stylesheet,
                           const std::vector<TPictureSource>& sources) {
  const std::string_view opener = stylesheet ? "url(" : "src=\"";
  const char closer = stylesheet ? ')' : '"';
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (;;) {
    const size_t start = text.find(opener, at);
    if (start == std::string_view::npos) break;
    const size_t begin = start + opener.size();
    const size_t end = text.find(closer, begin);
    if (end == std::string_view::npos) break;
    std::string_view url = Trim(text.substr(begin, end - begin));
    // Quotes are removed for the lookup only. The size test keeps a lone quote character from
    // making the length wrap below zero.
    if (stylesheet && url.size() >= 2 && (url.front() == '"' || url.front() == '\'') &&
        url.back() == url.front())
      url = url.substr(1, url.size() - 2);
    out.append(text, at, begin - at);
    const std::string data = PictureData(url, !stylesheet, sources);
    out.append(data.empty() ? text.substr(begin, end - begin) : std::string_view(data));
    // The closer is left for the next append, and the search goes on behind the inserted data. In
    // <img src="p/a.png"> begin is 10 and end is 17, so copying resumes at the closing quote.
    at = end;
  }
  out.append(text, at, std::string_view::npos);
  return out;
}

std::string HtmlDocument(std::string_view title, std::string_view stylesheet, std::string_view html,
                         const std::vector<TPictureSource>& sources) {
  return TPageContext::StyledPageHead(Esc(title), "", InlinePictures(stylesheet, true, sources),
                                      "") +
         InlinePictures(html, false, sources) + "\n" + TPageContext::PageEnd() + "\n";
}

}  // namespace orv
