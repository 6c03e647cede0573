// Small string helpers used everywhere: ASCII case-insensitive comparison,
// trimming, case mapping and whole-number parsing. Text is single-byte
// throughout; "without regard to case" means ASCII letters only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

[[nodiscard]] bool SameText(std::string_view a, std::string_view b);
// Like strcasecmp: negative, zero or positive.
[[nodiscard]] int CompareText(std::string_view a, std::string_view b);
[[nodiscard]] bool StartsText(std::string_view text, std::string_view prefix);
[[nodiscard]] bool EndsText(std::string_view text, std::string_view suffix);
// Position of needle in text without regard to case, or npos.
[[nodiscard]] size_t PosText(std::string_view text, std::string_view needle, size_t from = 0);

[[nodiscard]] std::string LowerCase(std::string_view s);
[[nodiscard]] std::string UpperCase(std::string_view s);

// Trims spaces and control characters (<= ' ') at both ends, or one end.
[[nodiscard]] std::string_view Trim(std::string_view s);
[[nodiscard]] std::string_view TrimLeft(std::string_view s);
[[nodiscard]] std::string_view TrimRight(std::string_view s);

// Replaces every occurrence of from by to; an empty from leaves the text as it is.
[[nodiscard]] std::string ReplaceAll(std::string_view text, std::string_view from,
                                     std::string_view to);
// The same without regard to case of from.
[[nodiscard]] std::string ReplaceAllText(std::string_view text, std::string_view from,
                                         std::string_view to);

// A whole number in decimal, or hexadecimal after "0x"/"$"; an optional sign;
// nothing else around it. None for anything else or out of range.
[[nodiscard]] std::optional<long long> StrToInt64(std::string_view s);
[[nodiscard]] std::optional<int> StrToInt(std::string_view s);
[[nodiscard]] int StrToIntDef(std::string_view s, int def);

}  // namespace orv
