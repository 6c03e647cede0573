// The function list of the help page (www/help.html, table "functionlist")
// evaluated through the formula engine: every function of the language is
// listed once, and each example gives what the page says it gives. Examples
// whose value depends on the day or the data ("varies") must evaluate
// without an error.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/FastStringFuncs.h"
#include "formula/FormulaParser.h"
#include "tests/formula/FormulaFixture.h"

namespace orv {
namespace {

struct THelpExample {
  std::string function, example, result;
  bool varies = false;
};

std::string Unescape(std::string text) {
  for (const auto& [entity, character] :
       {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&amp;", "&"}})
    text = ReplaceAll(text, entity, character);
  return text;
}

std::vector<THelpExample> HelpExamples() {
  std::ifstream in(std::string(ORVANDEL_SOURCE_DIR) + "/www/help.html", std::ios::binary);
  std::stringstream page;
  page << in.rdbuf();
  const std::string text = page.str();
  const size_t start = text.find("<table id=\"functionlist\">");
  const size_t end = text.find("</table>", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  const std::string table = text.substr(start, end - start);
  static const std::regex row(
      "<tr><td><code class=\"function\">([^<]*)</code>[^<]*</td><td><code "
      "class=\"example\">([^<]*)</code></td><td class=\"(result|varies)\">([^<]*)</td></tr>");
  std::vector<THelpExample> examples;
  for (std::sregex_iterator it(table.begin(), table.end(), row), last; it != last; ++it) {
    examples.push_back(
        {(*it)[1].str(), Unescape((*it)[2].str()), Unescape((*it)[4].str()), (*it)[3] == "varies"});
  }
  return examples;
}

TEST(HelpExamplesTest, EveryFunctionIsListedOnce) {
  const std::vector<THelpExample> examples = HelpExamples();
  std::multiset<std::string> listed;
  for (const THelpExample& e : examples) listed.insert(e.function);
  for (std::string_view name : FunctionNamesByName()) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(listed.count(std::string(name)), 1u);
  }
  EXPECT_EQ(examples.size(), FunctionNamesByName().size()) << "rows the check could not read";
}

TEST(HelpExamplesTest, EveryExampleGivesWhatThePageSays) {
  formulatest::TFormulaFixture fixture;
  for (const THelpExample& e : HelpExamples()) {
    SCOPED_TRACE(e.function + ": " + e.example);
    EXPECT_NE(UpperCase(e.example).find(UpperCase(e.function) + "("), std::string::npos)
        << "the example calls its function";
    // The report footer: where a report-wide aggregate has its summary items.
    TFormulaEngine engine(*fixture.report, fixture.catalog, &fixture.record);
    engine.SetCurrentSection(fixture.Section("footer"));
    const std::string value = engine.Evaluate(e.example);
    EXPECT_EQ(engine.ErrorCode(), 0) << engine.ErrorDetail();
    if (e.varies)
      EXPECT_FALSE(value.empty());
    else
      EXPECT_EQ(value, e.result);
  }
}

}  // namespace
}  // namespace orv
