/*
 * Text with a non-ASCII byte is decoded by NextCodePoint, mapped through utf8proc and written
 * again by AppendUtf8, so ill-formed sequences come out as U+FFFD, while pure ASCII goes to
 * UpperCase or LowerCase.
 */
#include "base/UnicodeCase.h"

#include <utf8proc.h>

#include "base/FastStringFuncs.h"
#include "base/TextEncoding.h"

namespace orv {
namespace {

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

template <class Map>
std::string MapEach(std::string_view text, Map map) {
  std::string out;
  // A first guess: a mapped character may take more or fewer bytes than its source.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) AppendUtf8(out, static_cast<char32_t>(map(NextCodePoint(text, i))));
  return out;
}

}  // namespace

std::string UnicodeUpperCase(std::string_view text) {
  if (IsAscii(text)) return UpperCase(text);
  return MapEach(text,
                 [](char32_t c) { return utf8proc_toupper(static_cast<utf8proc_int32_t>(c)); });
}

std::string UnicodeLowerCase(std::string_view text) {
  if (IsAscii(text)) return LowerCase(text);
  return MapEach(text,
                 [](char32_t c) { return utf8proc_tolower(static_cast<utf8proc_int32_t>(c)); });
}

std::string CaseFolded(std::string_view text) {
  if (IsAscii(text)) return LowerCase(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char32_t c = NextCodePoint(text, i);
    // Full folding gives at most three code points per character.
    utf8proc_int32_t folded[4];
    int boundary = 0;
    const utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), folded, 4,
                                                       UTF8PROC_CASEFOLD, &boundary);
    // A negative n is an error from utf8proc and one above 4 means the buffer was too small; the
    // character then stays unfolded.
    if (n < 1 || n > 4) {
      AppendUtf8(out, c);
      continue;
    }
    // "ß" folds to two code points, "ss", so the result can have more characters than text.
    for (utf8proc_ssize_t k = 0; k < n; ++k) AppendUtf8(out, static_cast<char32_t>(folded[k]));
  }
  return out;
}

}  // namespace orv
