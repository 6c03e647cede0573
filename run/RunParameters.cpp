#include "run/RunParameters.h"

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "model/ParameterForms.h"
#include "model/ReportReferences.h"
#include "model/WrenReport.h"

namespace orv {

namespace {

// The parameter as the parameters page names it: its prompt without a
// closing colon, or its name when it has no prompt.
std::string ParameterCaption(const TParameterMasterItem& parameter) {
  std::string caption(Trim(parameter.parametertext));
  while (!caption.empty() && (caption.back() == ':' || caption.back() == ' ')) caption.pop_back();
  return caption.empty() ? parameter.parametername : caption;
}

std::string ParameterNames(const TWrenReport& report) {
  std::string names;
  for (const auto& parameter : report.parameters)
    names += (names.empty() ? "" : ", ") + parameter->parametername;
  return names;
}

}  // namespace

int ParameterIndex(const TWrenReport& report, std::string_view name) {
  const int exact = report.parameters.IndexOfName(name);
  if (exact >= 0) return exact;
  int found = -1;
  int index = 0;
  for (const auto& parameter : report.parameters) {
    if (SameText(parameter->parametername, name)) {
      if (found >= 0) return -1;
      found = index;
    }
    ++index;
  }
  return found;
}

TStatus SetParameterValues(TWrenReport& report, const TParameterValues& values) {
  std::vector<const std::string*> given(static_cast<size_t>(report.parameters.Count()), nullptr);
  for (const auto& [name, value] : values) {
    const int index = ParameterIndex(report, name);
    if (index < 0) {
      const std::string known = ParameterNames(report);
      return {kErrInvalidName, name + (known.empty() ? " (the report has no parameters)"
                                                     : " (its parameters: " + known + ")")};
    }
    if (given[static_cast<size_t>(index)]) return {kErrInvalidName, name + " (given twice)"};
    given[static_cast<size_t>(index)] = &value;
  }
  size_t n = 0;
  for (const auto& parameter : report.parameters) {
    const std::string* entered = given[n++];
    if (!IsParameterUsed(report, parameter->parametername)) continue;
    const TParameterForm* form = ParameterFormOf(parameter->parametertype);
    if (!entered || Trim(*entered).empty()) {
      // Nothing entered keeps the saved value. Without one, a value of a
      // kind would only break the formulas that use it: ask again.
      if (form && Trim(parameter->parametervalue).empty())
        return {form->error, ParameterCaption(*parameter) + ": " + std::string(form->form)};
      continue;
    }
    // The error names the parameter and the form it expects, not only what
    // was typed.
    if (form && !form->reads(*entered))
      return {form->error,
              ParameterCaption(*parameter) + ": " + *entered + "; " + std::string(form->form)};
    parameter->parametervalue = *entered;
  }
  return {};
}

}  // namespace orv
