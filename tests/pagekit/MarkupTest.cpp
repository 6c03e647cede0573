// The markup helpers: every plain text is escaped, TRaw goes in as it stands,
// and each element comes out in the exact form the pages use.
#include <gtest/gtest.h>

#include <string>

#include "pagekit/Markup.h"
#include "pagekit/PageContext.h"

namespace orv {
namespace {

// The apostrophe comes out unchanged, so a value escaped this way belongs between double quotes,
// as the helpers write it.
constexpr const char* kNasty = "a&b<c>\"d'";
constexpr const char* kEscaped = "a&amp;b&lt;c&gt;&quot;d'";

// Whole strings are compared, so spaces and the order of attributes count. Attributes come out in
// the order given, behind the fixed type of an input.
TEST(MarkupTest, EachElementInItsExactForm) {
  // Option writes a space after the value, then the selected attribute if chosen, then one more
  // space if the fourth argument is true; so false with true leaves two spaces. An unchecked
  // Checkbox keeps its space too. Element writes an end tag even when the content is empty, as for
  // img, while EmptyTag closes itself.
  const std::pair<std::string, std::string> cases[] = {
      {HiddenInput("n", "v"), "<input type=\"hidden\" name=\"n\" value=\"v\"/>"},
      {HiddenInput({{"id", "i"}, {"name", "n"}, {"value", ""}}),
       "<input type=\"hidden\" id=\"i\" name=\"n\" value=\"\"/>"},
      {HiddenInput({{"name", "n"}, {"id", "n"}}), "<input type=\"hidden\" name=\"n\" id=\"n\"/>"},
      {TextInput("n", "v"), "<input type=\"text\" name=\"n\" value=\"v\"/>"},
      {TextInput({{"size", "6"}, {"name", "n"}, {"value", "1"}}),
       "<input type=\"text\" size=\"6\" name=\"n\" value=\"1\"/>"},
      {Select("s", TRaw("<option>x</option>")), "<select name=\"s\"><option>x</option></select>"},
      {Option("v", "c", true), "<option value=\"v\" selected=\"selected\">c</option>"},
      {Option("v", "c", false), "<option value=\"v\" >c</option>"},
      {Option("v", "c", true, true), "<option value=\"v\" selected=\"selected\" >c</option>"},
      {Option("v", "c", false, true), "<option value=\"v\"  >c</option>"},
      {Option("c"), "<option>c</option>"},
      {Checkbox("n", "v", true),
       "<input type=\"checkbox\" name=\"n\" value=\"v\" checked=\"checked\"/>"},
      {Checkbox("n", "v", false), "<input type=\"checkbox\" name=\"n\" value=\"v\" />"},
      {Link("/?a=1&b=2", "c"), "<a href=\"/?a=1&amp;b=2\">c</a>"},
      {Link("h", "t", "c"), "<a href=\"h\" title=\"t\">c</a>"},
      {Link("h", "t", "<<"), "<a href=\"h\" title=\"t\">&lt;&lt;</a>"},
      {SubmitButton("n", "Go"), "<input type=\"submit\" name=\"n\" value=\"Go\"/>"},
      {ScriptFile("a.js"),
       "<script type=\"module\" src=\"a.js\"></script>"},
      {Element("img", {{"src", "e.png"}, {"alt", "E"}}, ""), "<img src=\"e.png\" alt=\"E\"></img>"},
      {StartTag("form", {{"action", "/"}, {"method", "post"}}),
       "<form action=\"/\" method=\"post\">"},
      {EmptyTag("br", {}), "<br/>"},
      {TPageContext::MainButton("/?x=1&y=2", "T", "C"),
       "<div class=\"mainbuttonouter\"><a class=\"mainbutton\" href=\"/?x=1&amp;y=2\" "
       "title=\"T\">C</a></div>\n"},
  };
  for (const auto& [built, expected] : cases) EXPECT_EQ(built, expected);
}

TEST(MarkupTest, PlainTextIsEscapedEverywhereAndRawIsNot) {
  // A std::string, because + cannot join a char pointer and a literal in the expected texts.
  const std::string e = kEscaped;
  EXPECT_EQ(HiddenInput(kNasty, kNasty),
            "<input type=\"hidden\" name=\"" + e + "\" value=\"" + e + "\"/>");
  // The arguments here are a char pointer and a std::string, and a string_view follows below:
  // escaping must not depend on the type passed.
  EXPECT_EQ(TextInput(kNasty, std::string(kNasty)),
            "<input type=\"text\" name=\"" + e + "\" value=\"" + e + "\"/>");
  EXPECT_EQ(Option(kNasty, kNasty, false), "<option value=\"" + e + "\" >" + e + "</option>");
  EXPECT_EQ(Option(std::string_view(kNasty)), "<option>" + e + "</option>");
  EXPECT_EQ(Link(kNasty, kNasty, kNasty),
            "<a href=\"" + e + "\" title=\"" + e + "\">" + e + "</a>");
  // Select takes its options as finished markup, so any text in them must have been escaped
  // before, as Option does.
  EXPECT_EQ(Select(kNasty, TRaw("")), "<select name=\"" + e + "\"></select>");
  EXPECT_EQ(Checkbox(kNasty, kNasty, false),
            "<input type=\"checkbox\" name=\"" + e + "\" value=\"" + e + "\" />");
  EXPECT_EQ(SubmitButton(kNasty, kNasty),
            "<input type=\"submit\" name=\"" + e + "\" value=\"" + e + "\"/>");
  // Raw markup is written once, never escaped again.
  EXPECT_EQ(Link("h", TRaw("&nbsp;<b>x</b>")), "<a href=\"h\">&nbsp;<b>x</b></a>");
  // TRaw holds for attribute values as well as for content. Passed as plain text, the title's "&"
  // would be escaped a second time.
  EXPECT_EQ(Element("p", {{"title", TRaw("&amp;")}}, TRaw("&lt;")), "<p title=\"&amp;\">&lt;</p>");
  // Text without special characters comes out unchanged.
  EXPECT_EQ(Esc("plain text 123"), "plain text 123");
}

TEST(MarkupTest, ScriptStringsAreEscapedForScripts) {
  EXPECT_EQ(JsEsc("it's \"x\"\\"), "it\\'s \\\"x\\\"\\\\");
  // Characters that matter to the HTML parser, and the line break, become \x with two hexadecimal
  // digits. An end tag inside a string thus cannot close the script element, and a line break
  // cannot cut the string literal short.
  EXPECT_EQ(JsEsc("</script>&\n"), "\\x3c/script\\x3e\\x26\\x0a");
  EXPECT_EQ(JsEsc("plain"), "plain");
}

TEST(MarkupTest, TheContextsFormStartEscapesTheFormUrl) {
  TWebRequest request;
  TWebResponse response;
  TPageContext context(request, response);
  // The address is set as plain text and FormStart escapes it; one that is already escaped would
  // be escaped twice. No token is set, so no hidden field follows the form tag.
  context.formUrl = "/app/?a=\"1\"";
  EXPECT_EQ(context.FormStart(), "<form action=\"/app/?a=&quot;1&quot;\" method=\"post\">\n");
}

}  // namespace
}  // namespace orv
