// Letter case by the rules of Unicode, from utf8proc: upper and lower case
// of UTF-8 text, one character at a time (Unicode's simple case mappings,
// so a text keeps its number of characters), and comparison without regard
// to case by Unicode's full case folding ("Straße" and "STRASSE" are the
// same). Texts of ASCII alone take a quick path with the same results.
//
// Which comparisons are which: names the system gives itself or that are
// ASCII by their rules (INI sections and keys, request fields, cookies,
// HTML and report file tags, function names, formula keywords and
// variables) are compared by SameText (base/FastStringFuncs.h, ASCII only);
// names and texts that come from the user or the database and may hold any
// character (table and field names, the formula language's texts) by the
// functions here.
#pragma once

#include <string>
#include <string_view>

namespace orv {

[[nodiscard]] std::string UnicodeUpperCase(std::string_view text);
[[nodiscard]] std::string UnicodeLowerCase(std::string_view text);
// The text case-folded: what comparisons without regard to case compare.
[[nodiscard]] std::string CaseFolded(std::string_view text);

[[nodiscard]] bool SameTextUnicode(std::string_view a, std::string_view b);
// Negative, zero or positive, by the case-folded texts' code points.
[[nodiscard]] int CompareTextUnicode(std::string_view a, std::string_view b);

}  // namespace orv
