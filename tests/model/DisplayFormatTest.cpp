/*
 * Checks how a display format turns a field's stored text into the text shown, and how the format
 * itself survives storage. The first tests run tables of values and patterns through the
 * formatting functions and compare the exact output, including the codes given to spreadsheets.
 * The later ones send formats through the two forms that carry them, the report file and the
 * one-line text of the page, and compare what comes back with what went in. Small builders supply
 * the formats and a sample report, so that several tests check against the same values.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "model/DisplayFormat.h"
#include "model/ReportFileFormat.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

// Sets only the decimals and the thousands flag; the other members keep their defaults, so a test
// can add one property at a time or compare a whole format with the result.
TDisplayFormat Number(int decimals, bool thousands = false) {
  TDisplayFormat f;
  f.decimals = decimals;
  f.thousands = thousands;
  return f;
}

// Each row gives a format, a raw value and the column's default decimals. The rounding rows pick
// exact halves: 6280.5 without decimals must give 6281, where rounding half to even would give
// 6280. Percent multiplies before it rounds: 0.1234 becomes 12.34 and then 12.3%. The slashed
// dates are read day first, so 03/01/2027 is 3 Jan.
TEST(DisplayFormat, NumbersDatesAndTexts) {
  TDisplayFormat money = Number(2, true);
  money.currency = "$";
  TDisplayFormat kroner = Number(2, true);
  kroner.currency = "kr";
  kroner.currencyAfter = true;
  // Copied after the currency is set, so the brackets row expects the symbol inside the brackets:
  // ($12.50).
  TDisplayFormat brackets = money;
  brackets.negativeBrackets = true;
  TDisplayFormat percent = Number(1);
  percent.percent = true;
  TDisplayFormat shortDate;
  shortDate.dateTime = "ddddd";
  TDisplayFormat custom;
  custom.dateTime = "d mmm yyyy hh:nn";
  TDisplayFormat upper;
  upper.textCase = TDisplayFormat::kCaseUpper;
  TDisplayFormat lower;
  lower.textCase = TDisplayFormat::kCaseLower;
  struct Case {
    const char* name;
    TDisplayFormat format;
    const char* value;
    // -1 means the column has no default: 2695.2 then stays as it is, while a default of 2 turns
    // 6280.3 into 6280.30. Decimals set in the format win over it.
    int defaultDecimals;
    const char* shown;
    // The sign is judged on the rounded result: -0.04 with one decimal shows 0.0 and counts as not
    // negative.
    bool negative;
  };
  const Case cases[] = {
      {"sum with two decimals", Number(2), "6280.3", -1, "6280.30", false},
      {"default decimals of the column", TDisplayFormat(), "6280.3", 2, "6280.30", false},
      {"decimals of the format before the column's", Number(0), "6280.5", 2, "6281", false},
      {"no format keeps the digits", TDisplayFormat(), "2695.2", -1, "2695.2", false},
      {"rounds half away from zero on the digits", Number(2), "0.125", -1, "0.13", false},
      {"negative rounds away from zero", Number(2), "-0.125", -1, "-0.13", true},
      {"carry into a new digit", Number(1), "999.96", -1, "1000.0", false},
      {"thousands", Number(2, true), "94142.09", -1, "94,142.09", false},
      {"millions", Number(0, true), "-1234567", -1, "-1,234,567", true},
      {"currency before", money, "51", -1, "$51.00", false},
      {"currency after", kroner, "1234.5", -1, "1,234.50 kr", false},
      {"negative in brackets", brackets, "-12.5", -1, "($12.50)", true},
      {"minus zero after rounding is zero", Number(1), "-0.04", -1, "0.0", false},
      {"percent", percent, "0.1234", -1, "12.3%", false},
      {"exponent written out", Number(2), "1.5E3", -1, "1500.00", false},
      {"a text under a number format stays", money, "n/a", -1, "n/a", false},
      {"empty stays empty", money, "", -1, "", false},
      {"regional date from the shown form", shortDate, "03/01/2027", -1, "03/01/2027", false},
      {"custom date from the server's form", custom, "2027-01-03 14:05:00", -1, "3 Jan 2027 14:05",
       false},
      {"custom date from the regional form", custom, "03/01/2027 09:30:00", -1, "3 Jan 2027 09:30",
       false},
      {"a date pattern leaves a number alone", custom, "12.5", -1, "12.5", false},
      {"upper case", upper, "Ann Smith", -1, "ANN SMITH", false},
      {"lower case", lower, "Ann Smith", -1, "ann smith", false},
      {"upper case of other scripts", upper,
       "Zo\xC3\xAB \xCE\xB5\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7 \xE6\x9D\xB1", -1,
       "ZO\xC3\x8B \xCE\x95\xCE\x9B\xCE\x88\xCE\x9D\xCE\x97 \xE6\x9D\xB1", false},
      {"lower case of other scripts", lower, "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", -1,
       "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails the
    // row.
    bool negative = !c.negative;
    EXPECT_EQ(FormatDisplayValue(c.format, c.value, c.defaultDecimals, &negative), c.shown)
        << c.name;
    EXPECT_EQ(negative, c.negative) << c.name;
  }
}

// The same properties expressed as number format codes. With red and brackets together the
// negative numbers get a second section after the semicolon, which carries both. Without a format
// the column's default decimals still give a code, and with neither the code is empty.
TEST(DisplayFormat, SpreadsheetCodes) {
  TDisplayFormat money = Number(2, true);
  money.currency = "$";
  TDisplayFormat red = Number(2);
  red.negativeRed = true;
  red.negativeBrackets = true;
  TDisplayFormat percent = Number(1);
  percent.percent = true;
  EXPECT_EQ(SpreadsheetNumberFormat(money, -1), "\"$\"#,##0.00");
  EXPECT_EQ(SpreadsheetNumberFormat(red, -1), "0.00;[Red](0.00)");
  EXPECT_EQ(SpreadsheetNumberFormat(percent, -1), "0.0%");
  EXPECT_EQ(SpreadsheetNumberFormat(TDisplayFormat(), 2), "0.00");
  EXPECT_EQ(SpreadsheetNumberFormat(TDisplayFormat(), -1), "");
  EXPECT_EQ(SpreadsheetDateFormat("ddddd"), "dd/mm/yyyy");
  // The minutes change from nn to mm, while the month keeps its own letters. The next pattern,
  // with milliseconds, has no code and gives an empty text.
  EXPECT_EQ(SpreadsheetDateFormat("d mmm yyyy hh:nn"), "d mmm yyyy hh:mm");
  EXPECT_EQ(SpreadsheetDateFormat("hh:nn:ss.zzz"), "");
}

// Fills every property these tests use, including combinations no single value would need, so a
// member lost in writing or reading shows up in a comparison. The quotes and spaces of the date
// pattern have to survive as well.
TDisplayFormat Everything() {
  TDisplayFormat f = Number(3, true);
  f.currency = "<\xE2\x82\xAC>";  // a symbol that would open an element
  f.currencyAfter = true;
  f.percent = true;
  f.negativeBrackets = true;
  f.negativeRed = true;
  f.dateTime = "dd \"of\" mmmm";
  f.textCase = TDisplayFormat::kCaseLower;
  return f;
}

// A small report with a format on each of the four kinds that take one.
void FormattedReport(TWrenReport& report) {
  report.name = "Formats";
  TWRDataField& data = report.body.datafields.Add();
  data.table = "orders";
  data.name = "total";
  data.displayformat = Everything();
  // Stays without a format on purpose: the round trip checks that it reads back unset and writes
  // no element.
  TWRDataField& plain = report.body.datafields.Add();
  plain.table = "orders";
  plain.name = "id";
  TWRSummaryField& summary = report.footer.summaryfields.Add();
  summary.table = "orders";
  summary.name = "total";
  summary.type = kSummarySum;
  summary.displayformat = Number(2, true);
  report.body.formulafields.Add().name = "f";
  report.body.formulafields.ItemAt(0)->displayformat.textCase = TDisplayFormat::kCaseUpper;
  report.header.parameterfields.Add().name = "p";
  report.header.parameterfields.ItemAt(0)->displayformat.dateTime = "dddddd";
  report.body.RenumberItems();
  report.footer.RenumberItems();
  report.header.RenumberItems();
}

// The file text of the report as the reader completes it (default sizes and
// fonts filled in), so texts compare byte for byte.
std::string FormattedText() {
  TWrenReport report, read;
  FormattedReport(report);
  read.ParseText(report.WriteText());
  return read.WriteText();
}

TEST(DisplayFormat, FormatsRoundTripThroughTheReportFile) {
  TWrenReport report;
  FormattedReport(report);
  // FormattedText writes without asking for a status, so this separate write is what shows that
  // the formats are not refused.
  TStatus refused;
  (void)report.WriteText(&refused);
  EXPECT_TRUE(refused.ok()) << refused.detail();
  const std::string text = FormattedText();

  TWrenReport read;
  read.ParseText(text);
  EXPECT_TRUE(read.LoadMessages.empty());
  EXPECT_EQ(read.body.datafields.ItemAt(0)->displayformat, Everything());
  EXPECT_FALSE(read.body.datafields.ItemAt(1)->displayformat.IsSet());
  EXPECT_EQ(read.footer.summaryfields.ItemAt(0)->displayformat, Number(2, true));
  EXPECT_EQ(read.body.formulafields.ItemAt(0)->displayformat.textCase, TDisplayFormat::kCaseUpper);
  EXPECT_EQ(read.header.parameterfields.ItemAt(0)->displayformat.dateTime, "dddddd");
  EXPECT_EQ(read.WriteText(), text);
  // One element per formatted item, none for the item without a format.
  size_t count = 0;
  // The search includes the opening bracket, so closing tags are not counted. The four hits are
  // the data, summary, formula and parameter field.
  for (size_t at = text.find("<displayformat>"); at != std::string::npos;
       at = text.find("<displayformat>", at + 1))
    ++count;
  EXPECT_EQ(count, 4u);
}

// The page carries a format as one line of text: every format comes back
// from it, and what the page posts is read only when every part is sound.
TEST(DisplayFormat, TheTextFormOfThePage) {
  TDisplayFormat money = Number(2, true);
  money.currency = "$";
  TDisplayFormat after = Number(0);
  // Holds a space and the characters that separate and escape the parts of the text form, so they
  // must be escaped to come back intact.
  after.currency = "k r&=%";
  after.currencyAfter = after.negativeRed = true;
  for (const TDisplayFormat& format : {TDisplayFormat(), Everything(), money, after}) {
    // Starts with 7 decimals so that leftovers show: reading the text of an empty format must
    // clear them.
    TDisplayFormat read = Number(7);
    const std::string text = DisplayFormatText(format);
    EXPECT_TRUE(ReadDisplayFormatText(text, read)) << text;
    EXPECT_EQ(read, format) << text;
  }
  EXPECT_EQ(DisplayFormatText(money), "decimals=2&thousands=true&currency=%24");
  // An unset format has a word of its own, because an empty text is refused below.
  EXPECT_EQ(DisplayFormatText(TDisplayFormat()), "none");

  // The refused rows cover numbers out of range, trailing characters, a repeated or unknown key, a
  // missing or unknown value, and broken escapes. The last two rows mark the limit of a date
  // pattern: 40 characters are read, 41 are not.
  const struct {
    std::string text;
    bool read;
  } cases[] = {
      {"decimals=2&thousands=true&currency=%24", true},
      {"currency=%E2%82%AC&negative=brackets&textcase=lower", true},
      {"datetimeformat=dd+mmm+yyyy", true},
      {"percent=false", true},
      {"", false},
      {"decimals=31", false},
      {"decimals=-1", false},
      {"decimals=2x", false},
      {"decimals=2&decimals=3", false},
      {"colour=red", false},
      {"thousands", false},
      {"thousands=yes", false},
      {"negative=minus", false},
      {"textcase=title", false},
      {"currency=", false},
      {"currency=123456789", false},
      {"currency=%0A", false},
      {"currency=%2", false},
      {"currency=%zz", false},
      {"datetimeformat=" + std::string(40, 'd'), true},
      {"datetimeformat=" + std::string(41, 'd'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Begins with thousands set, which serves both branches: an accepted text that does not name
    // thousands must clear it, and a refused text must leave the format equal to money.
    TDisplayFormat format = money;
    EXPECT_EQ(ReadDisplayFormatText(c.text, format), c.read);
    if (c.read) {
      // A text read replaces the whole format: nothing of the old one stays.
      EXPECT_NE(format.thousands, c.text.find("thousands") == std::string::npos);
    } else {
      EXPECT_EQ(format, money) << "a refused text leaves the format";
    }
  }
  TDisplayFormat euro;
  // Three escaped bytes must join into one UTF-8 symbol, and zero decimals must count as a set
  // value.
  ASSERT_TRUE(ReadDisplayFormatText("currency=%E2%82%AC&decimals=0", euro));
  EXPECT_EQ(euro.currency, "\xE2\x82\xAC");
  EXPECT_EQ(euro.decimals, 0);
}

// The reader of today never looks for the formats: a file with them reads as
// the same file without them, apart from the formats.
TEST(DisplayFormat, AFileWithFormatsReadsAsWithoutThem) {
  const std::string text = FormattedText();
  // Cuts each format block by its layout: the opening line at six spaces, the lines indented by
  // eight, then the closing line. The assertion after it fails if the writer's indentation changes
  // and a block stays behind.
  const std::string stripped =
      std::regex_replace(text,
                         std::regex("      <displayformat>\r\n(        [^\r]*\r\n)*"
                                    "      </displayformat>\r\n"),
                         "");
  ASSERT_EQ(stripped.find("displayformat"), std::string::npos);

  TWrenReport withFormats, without;
  withFormats.ParseText(text);
  without.ParseText(stripped);
  EXPECT_TRUE(withFormats.LoadMessages.empty());
  for (TWRReportSection* s : withFormats.AllSections()) {
    // Clearing the formats on all four kinds leaves the rest of the report as read, so equal texts
    // prove that the formats disturbed nothing else.
    for (auto& i : s->datafields) i->displayformat = {};
    for (auto& i : s->summaryfields) i->displayformat = {};
    for (auto& i : s->formulafields) i->displayformat = {};
    for (auto& i : s->parameterfields) i->displayformat = {};
  }
  EXPECT_EQ(withFormats.WriteText(), without.WriteText());
  // Also holds the stripped text to a round trip, so reading it adds or drops nothing.
  EXPECT_EQ(without.WriteText(), stripped);
}

TEST(DisplayFormat, ItsElementNamesAreNoneOfTheFormats) {
  // Gathers the report file's element names for lookup, so the loop can report each format element
  // name that clashes with one of them.
  std::set<std::string_view> names(std::begin(reportfile::kElementNames),
                                   std::end(reportfile::kElementNames));
  for (std::string_view name : reportfile::kFormatElementNames)
    EXPECT_FALSE(names.count(name)) << name;
}

}  // namespace
}  // namespace orv
