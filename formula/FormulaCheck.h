// The designer's Test of a formula text: the check the language makes (check
// mode, sample values), the place in the text where its fault lies, and
// warnings for what the language lets pass but is most likely a mistake.
// Nothing here changes what a formula does at run time; only what Test
// tells its writer.
//
// - A "{" without its "}" is reported as a missing "}" (code 209, "Missing
//   end bracket") at the "{"; the check itself calls it a mismatched brace.
// - Every fault has a place: the character of a structure fault, a
//   reference's "{", an aggregate or function call's name, otherwise the
//   statement the evaluation failed in.
// - A call of a function the language does not know (a name directly
//   followed by "(") is no call at run time: its parentheses are evaluated
//   as brackets and the name stays in the text. Test warns of each, naming
//   the nearest known function.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/Status.h"
#include "formula/FormulaParser.h"

namespace orv {

// Line and column of a place in a text, from 1: a line ends at LF, CR LF or
// CR; columns count characters (UTF-8 sequences), not bytes.
struct TTextPosition {
  int line = 1, column = 1;
};
[[nodiscard]] TTextPosition PositionOf(std::string_view text, size_t offset);

struct TFormulaWarning {
  size_t at = 0;             // where in the text
  std::string name;          // the unknown function as written
  std::string_view nearest;  // the nearest known function (canonical spelling)
};

struct TFormulaTestResult {
  TStatus error;       // code 0: none; the detail as the check gives it
  size_t errorAt = 0;  // where the fault lies (when there is an error)
  std::vector<TFormulaWarning> warnings;
};

// The Test of text as the formula named name, over the report and the
// catalogue.
[[nodiscard]] TFormulaTestResult TestFormula(const TWrenReport& report,
                                             const TFieldCatalog& catalog, std::string_view name,
                                             std::string_view text);

// The known function nearest to name: fewest letters changed, added or
// taken away, without regard to case; the first by name of those.
[[nodiscard]] std::string_view NearestFunctionName(std::string_view name);

}  // namespace orv
