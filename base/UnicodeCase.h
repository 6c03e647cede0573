// Letter case by the rules of Unicode, from utf8proc: upper and lower case
// of UTF-8 text, one character at a time (Unicode's simple case mappings,
// so a text keeps its number of characters), and the full case folding that
// comparisons without regard to case compare ("Straße" and "STRASSE"
// fold the same). Texts of ASCII alone take a quick path with the same
// results.
//
// Names (INI sections and keys, request fields, tags, function names,
// table and field names) are compared by SameText (base/FastStringFuncs.h):
// ASCII letters without regard to case, every other character exactly.
#pragma once

#include <string>
#include <string_view>

namespace orv {

[[nodiscard]] std::string UnicodeUpperCase(std::string_view text);
[[nodiscard]] std::string UnicodeLowerCase(std::string_view text);
// The text case-folded: what comparisons without regard to case compare.
[[nodiscard]] std::string CaseFolded(std::string_view text);

}  // namespace orv
