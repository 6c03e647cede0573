// A run's parameter values by name, and the checks the parameters page
// applies to them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Status.h"

namespace orv {

class TWrenReport;

// Values by parameter name, in the order given. An empty value keeps the
// value the report holds (its saved default).
using TParameterValues = std::vector<std::pair<std::string, std::string>>;

// The parameter a name refers to: the exact name first, then the one name
// that differs only in letter case (as formulas refer to parameters). -1 for
// none, and for a name two parameters share that way.
[[nodiscard]] int ParameterIndex(const TWrenReport& report, std::string_view name);

// Takes the values into the report's parameters. Error 214 for a name the
// report does not have or one given twice; for each parameter the report
// uses, error 811 to 815 for a value of the wrong form (the parameter, the
// entered text and the form it asks for as detail) or for a date, time,
// number or boolean left without a value (the parameter and the form). The values taken before a
// failure stay taken.
[[nodiscard]] TStatus SetParameterValues(TWrenReport& report, const TParameterValues& values);

}  // namespace orv
