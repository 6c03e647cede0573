// The run service's parts without a database: outputs by name, parameters
// by name with the parameters page's checks, pictures written into a
// document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ErrorCodes.h"
#include "model/ParameterForms.h"
#include "model/WrenReport.h"
#include "run/HtmlDocument.h"
#include "run/RunParameters.h"
#include "run/RunService.h"
#include "tests/support/TestHome.h"

using namespace orv;

namespace {

TEST(RunOutputsTest, NamesExtensionsAndContentTypes) {
  // Case and surrounding blanks do not matter in a name. An empty or unknown name gives no format
  // instead of a default one.
  const struct {
    const char* name;
    std::optional<TOutputFormat> output;
  } cases[] = {{"html", TOutputFormat::kHtml},
               {" PDF ", TOutputFormat::kPdf},
               {"csv", TOutputFormat::kCsv},
               {"XLSX", TOutputFormat::kXlsx},
               {"", std::nullopt},
               {"doc", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(OutputFromName(c.name), c.output) << c.name;
  for (TOutputFormat output : {TOutputFormat::kHtml, TOutputFormat::kHtmlDocument,
                               TOutputFormat::kPdf, TOutputFormat::kCsv, TOutputFormat::kXlsx}) {
    // The entry must carry the format it was asked for, which would catch entries standing in the
    // wrong order.
    const TOutputKind& kind = OutputKind(output);
    EXPECT_EQ(kind.format, output);
    // substr(1) drops the dot, so ".pdf" is compared with the name "pdf". kHtmlDocument shares the
    // extension of plain HTML and is therefore compared with a fixed text.
    EXPECT_EQ(kind.extension.substr(1),
              output == TOutputFormat::kHtmlDocument ? "html" : OutputFormatName(output));
    EXPECT_FALSE(kind.contentType.empty());
  }
}

// Each case: a parameter's type, the value given by name, the error (0: taken).
TEST(RunParametersTest, ValuesByNameAreCheckedAsTheParametersPageChecksThem) {
  const struct {
    const char* type;
    const char* entered;
    int error;
  } cases[] = {
      {"string", "any text", 0},
      {"date", "31/12/2024", 0},
      {"date", "2024-12-31", kErrDateParameter},
      {"time", "12:30:00", 0},
      {"time", "25:61", kErrTimeParameter},
      {"datetime", "31/12/2024 12:30:00", 0},
      {"datetime", "tomorrow", kErrDateTimeParameter},
      {"numeric", "-12.5", 0},
      {"numeric", "12,5x", kErrNumericParameter},
      {"boolean", " TRUE ", 0},
      {"boolean", "1", 0},
      {"boolean", "maybe", kErrBooleanParameter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " \"" + c.entered + "\"");
    TWrenReport report;
    // Both parameters have the same type and an old value. They differ in that a field of the
    // report's body refers to just one of them.
    for (const char* name : {"unused", "used"}) {
      TParameterMasterItem& p = report.parameters.Add();
      p.parametername = name;
      p.parametertype = c.type;
      p.parametervalue = "before";
    }
    report.body.parameterfields.Add().name = "used";
    // "USED" finds the parameter "used" despite its case. The text for the unused parameter fits
    // hardly any of the types, yet it must cause no error.
    const TStatus status = SetParameterValues(
        report, {{"unused", "not for an unused parameter"}, {"USED", c.entered}});
    EXPECT_EQ(status.code(), c.error);
    EXPECT_EQ(report.parameters.ItemAt(0)->parametervalue, "before");
    // An accepted value is stored as typed, so " TRUE " keeps its blanks. A rejected one leaves
    // the old value in place.
    EXPECT_EQ(report.parameters.ItemAt(1)->parametervalue, c.error == 0 ? c.entered : "before");
    if (c.error != 0) {
      // The parameter, what was typed and the form it asks for.
      EXPECT_EQ(status.detail(), "used: " + std::string(c.entered) + "; " +
                                     std::string(ParameterFormOf(c.type)->form));
    }
  }
}

// The cases share one report, so this also relies on a failed call leaving the parameter without a
// value.
TEST(RunParametersTest, UnknownTwiceAndMissingValues) {
  TWrenReport report;
  TParameterMasterItem& since = report.parameters.Add();
  since.parametername = "since";
  // The message that asks for a value uses this text, whereas errors about names use the name.
  since.parametertext = "Since when:";
  since.parametertype = "date";
  // Makes the parameter a used one; the test before this one shows that unused parameters are not
  // checked.
  report.body.parameterfields.Add().name = "since";
  // An unknown name is answered with the names the report has. "since" and "Since" count as the
  // same parameter given twice, and the message quotes the second. A value of blanks is treated
  // like no value.
  const struct {
    TParameterValues values;
    int error;
    const char* detail;
  } cases[] = {
      {{{"until", "1/1/2020"}}, kErrInvalidName, "until (its parameters: since)"},
      {{{"since", "1/1/2020"}, {"Since", "2/1/2020"}}, kErrInvalidName, "Since (given twice)"},
      // A date without a value, neither given nor saved: asked for.
      {{}, kErrDateParameter, "Since when: Enter a date as dd/mm/yyyy"},
      {{{"since", "  "}}, kErrDateParameter, "Since when: Enter a date as dd/mm/yyyy"},
  };
  for (const auto& c : cases) {
    const TStatus status = SetParameterValues(report, c.values);
    EXPECT_EQ(status.code(), c.error) << c.detail;
    EXPECT_EQ(status.detail(), c.detail);
  }
  // A saved value stands in for one not given.
  since.parametervalue = "01/01/2020";
  // The same empty list that was an error above is now accepted, and the saved date is kept.
  EXPECT_TRUE(SetParameterValues(report, {}).ok());
  EXPECT_EQ(since.parametervalue, "01/01/2020");
}

// ---- Parameters by name ------------------------------------------------------------

TEST(RunParametersTest, TheExactNameFirstThenTheOneThatDiffersInCase) {
  TWrenReport report;
  for (const char* name : {"since", "Amount", "amount", "Region"})
    report.parameters.Add().parametername = name;
  // "Amount" and "amount" are each found by their exact spelling. "AMOUNT" matches both when case
  // is ignored, so it is ambiguous and gives -1 like an unknown name, while "SINCE" has a single
  // match.
  const struct {
    const char* name;
    int index;
  } cases[] = {{"since", 0},   {"SINCE", 0},  {"Amount", 1}, {"amount", 2},
               {"AMOUNT", -1}, {"region", 3}, {"until", -1}, {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(ParameterIndex(report, c.name), c.index) << c.name;
}

// ---- Pictures in the page ----------------------------------------------------------

TEST(InlinePicturesTest, PicturesOfTheSourcesBecomeDataUris) {
  orv::test::TTestHome home;
  // The eight bytes of the PNG signature are enough here, as the picture is copied and not
  // decoded.
  home.WriteFile("images/logo.png", std::string("\x89PNG\r\n\x1a\n", 8));
  home.WriteFile("images/a&b.gif", "GIF89a");
  home.WriteFile("images/notes.txt", "text");
  home.WriteFile("run/chart_0.jpg", "\xFF\xD8\xFF");
  // Pairs the folder as the page writes it with the folder on disk. The two may differ:
  // sessions/run/ is read from run/.
  const std::vector<TPictureSource> sources = {{"images/", home.Path() + "images/"},
                                               {"sessions/run/", home.Path() + "run/"}};
  // Base64 turns three bytes into four characters, so eight bytes give twelve, the last one being
  // padding.
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  // The flag chooses what is searched: src attributes in HTML, url(...) in a stylesheet. In HTML
  // the reference is unescaped first, so a&amp;b.gif finds the file a&b.gif. Quotes inside url()
  // are dropped, and a url( that is never closed stays untouched.
  const struct {
    const char* text;
    bool stylesheet;
    std::string inlined;
  } cases[] = {
      {"<img src=\"images/logo.png\" alt=\"\"/>", false, "<img src=\"" + png + "\" alt=\"\"/>"},
      {"<img src=\"images/a&amp;b.gif\"/>", false, "<img src=\"data:image/gif;base64,R0lGODlh\"/>"},
      {"<span><img src=\"sessions/run/chart_0.jpg\" alt=\"c\"/></span>", false,
       "<span><img src=\"data:image/jpeg;base64,/9j/\" alt=\"c\"/></span>"},
      {".a {\r  background-image :url(images/logo.png);\r }", true,
       ".a {\r  background-image :url(" + png + ");\r }"},
      {"x{background:url('images/logo.png')}", true, "x{background:url(" + png + ")}"},
      // Left as they are: another folder, a path, a missing file, another kind.
      {"<img src=\"other/logo.png\"/>", false, "<img src=\"other/logo.png\"/>"},
      {"<img src=\"images/../images/logo.png\"/>", false,
       "<img src=\"images/../images/logo.png\"/>"},
      {"<img src=\"images/gone.png\"/>", false, "<img src=\"images/gone.png\"/>"},
      {"<img src=\"images/notes.txt\"/>", false, "<img src=\"images/notes.txt\"/>"},
      {"url(images/logo.png", true, "url(images/logo.png"},
      {"no pictures", false, "no pictures"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(InlinePictures(c.text, c.stylesheet, sources), c.inlined);
  }
  // Every reference of a page, not only the first.
  EXPECT_EQ(InlinePictures("<img src=\"images/logo.png\"/><img src=\"images/logo.png\"/>", false,
                           sources),
            "<img src=\"" + png + "\"/><img src=\"" + png + "\"/>");
}

}  // namespace
