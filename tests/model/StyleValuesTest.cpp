// Every value a report gives a style fits its grammar or is left out, and a
// font name of any text is a quoted string: no value can end a declaration,
// open a rule, or make a browser or the PDF renderer fetch from elsewhere.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/StyleValues.h"

namespace orv {
namespace {

// A length may hold several numbers, but with single spaces between them, so 1 2  3 fails. Plain
// font names pass unquoted; a name starting with a digit needs quotes, since a CSS identifier
// cannot begin with one. Inside quotes a line break becomes a hex escape followed by a space;
// without that space the next letter, c, would be read as another hex digit. One empty name in a
// font list rejects the whole list.
TEST(StyleValuesTest, EachKindTakesItsGrammarAndNothingElse) {
  const struct {
    TStyleKind kind;
    std::string value;
    std::optional<std::string> written;
  } cases[] = {
      {TStyleKind::kLength, "12", "12"},
      {TStyleKind::kLength, "-3.5px", "-3.5px"},
      {TStyleKind::kLength, "16mm", "16mm"},
      {TStyleKind::kLength, "50%", "50%"},
      {TStyleKind::kLength, "27mm 16mm 27mm 16mm", "27mm 16mm 27mm 16mm"},
      {TStyleKind::kLength, "px", std::nullopt},
      {TStyleKind::kLength, "", std::nullopt},
      {TStyleKind::kLength, "1;background:url(http://evil.example/x)", std::nullopt},
      {TStyleKind::kLength, "url(http://evil.example/x)", std::nullopt},
      {TStyleKind::kLength, "10px}body{x:1", std::nullopt},
      {TStyleKind::kLength, "1 2  3", std::nullopt},
      {TStyleKind::kColour, "#abc", "#abc"},
      {TStyleKind::kColour, "#00ff00", "#00ff00"},
      {TStyleKind::kColour, "gray", "gray"},
      {TStyleKind::kColour, "#", std::nullopt},
      {TStyleKind::kColour, "#f00;background-image:url(http://evil.example/)", std::nullopt},
      {TStyleKind::kColour, "#ggg", std::nullopt},
      {TStyleKind::kKeyword, "right", "right"},
      {TStyleKind::kKeyword, "page-break", "page-break"},
      {TStyleKind::kKeyword, "left;background:url(//evil.example/)", std::nullopt},
      {TStyleKind::kKeyword, "", std::nullopt},
      {TStyleKind::kFontFamily, "Verdana, sans-serif", "Verdana, sans-serif"},
      {TStyleKind::kFontFamily, "DejaVu Sans, sans-serif", "DejaVu Sans, sans-serif"},
      {TStyleKind::kFontFamily, "A\"B, sans-serif", "\"A\\\"B\", sans-serif"},
      {TStyleKind::kFontFamily, "x);background:url(http://evil.example/f), sans-serif",
       "\"x);background:url(http://evil.example/f)\", sans-serif"},
      {TStyleKind::kFontFamily, "a\\b\nc", "\"a\\\\b\\a c\""},
      {TStyleKind::kFontFamily, "3D Font", "\"3D Font\""},
      {TStyleKind::kFontFamily, "A,,B", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // An empty optional means the value is refused, which is not the same as an accepted empty
    // text.
    EXPECT_EQ(StyleValue(c.kind, c.value), c.written);
  }
}

// Only the file name is percent-encoded; the folder keeps its slash. A name containing a slash is
// refused outright instead of being encoded, and so is an empty name.
TEST(StyleValuesTest, PictureUrlsStayInTheirFolder) {
  EXPECT_EQ(StylePictureUrl("images/", "red_close.png"), "url(images/red_close.png)");
  EXPECT_EQ(StylePictureUrl("images/", "my pic (1).png"), "url(images/my%20pic%20%281%29.png)");
  // The quote, brackets, semicolon and equals sign are all encoded, so the only closing bracket
  // left is the one that ends url().
  EXPECT_EQ(StylePictureUrl("", "a\");x=url(h.gif"), "url(a%22%29%3Bx%3Durl%28h.gif)");
  for (const char* name : {"http://evil.example/x.png", "//evil.example/x.png", "../x.png", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(StylePictureUrl("images/", name), std::nullopt);
  }
}

// The refused width must leave nothing behind, neither its name nor an empty line, so color
// follows directly after height in the expected text.
TEST(StyleValuesTest, ADeclarationIsWrittenOnlyWhenItsValueFits) {
  std::string css;
  AppendStyleLine(css, "height", TStyleKind::kLength, "20px");
  AppendStyleLine(css, "width", TStyleKind::kLength, "20px;background:url(http://e/)");
  AppendStyleLine(css, "color", TStyleKind::kColour, "#f00");
  EXPECT_EQ(css, "  height : 20px;\r  color : #f00;\r");
}

}  // namespace
}  // namespace orv
