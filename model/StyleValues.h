// The one place a value of a report enters a style: the generated stylesheet
// of a run (ReportStylesheet, the item style rules of ReportSummaries) and the
// inline styles of the designer's structure view. A report's values are held
// as posted or as read from its file, so any of them may hold text that
// would end a declaration or a rule, or a url() that makes the browser or the
// PDF renderer fetch from elsewhere. Each value is therefore checked against
// the grammar of its kind, or written as a quoted, escaped string where its
// kind allows any text (font names); a value that fits no grammar gives none,
// and the caller leaves its declaration out.
//
// Values that fit come out exactly as they went in, so stylesheets of
// ordinary reports are the same to the byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

enum class TStyleKind {
  // A number, optionally signed, with an optional unit of letters or "%":
  // "12", "-3.5", "20px", "16mm", "50%". Several, separated by single
  // spaces, for shorthands such as margin.
  kLength,
  // "#" and one to eight hexadecimal digits, or a colour keyword (letters).
  kColour,
  // A keyword: letters, digits and "-" ("right", "bold", "absolute", "100").
  kKeyword,
  // A font-family list: each family separated by "," is a name of letters,
  // digits, spaces, "-" and "_" as it stands, otherwise a quoted string with
  // its quotes, backslashes and control characters escaped.
  kFontFamily,
};

// The value as a style may carry it, or none.
[[nodiscard]] std::optional<std::string> StyleValue(TStyleKind kind, std::string_view value);

// The url() of a picture: base (the images URL, a session's picture URL or a
// folder as a file: URL, made by the system) followed by the picture's name,
// which must pass the report-name rule; every byte of the name but letters,
// digits and "-", "_", ".", "~" is written as "%XX". None for a name that
// fails the rule.
[[nodiscard]] std::optional<std::string> StylePictureUrl(std::string_view base,
                                                         std::string_view name);

// Appends "  property : value;\r" when the value fits its kind; nothing
// otherwise.
void AppendStyleLine(std::string& css, std::string_view property, TStyleKind kind,
                     std::string_view value);

}  // namespace orv
