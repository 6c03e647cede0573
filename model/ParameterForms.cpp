#include "model/ParameterForms.h"

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"

namespace orv {

namespace {

// true, false (without regard to case) or any number.
bool ReadsAsBoolean(std::string_view text) {
  double number = 0;
  return SameText(Trim(text), "true") || SameText(Trim(text), "false") || TextToFloat(text, number);
}

// Whether a text reads as a value of the kind that read takes it to.
template <class Value, bool (*Read)(std::string_view, Value&)>
bool ReadsAs(std::string_view text) {
  Value value{};
  return Read(text, value);
}

const TParameterForm kParameterForms[] = {
    {"datetime", kErrDateTimeParameter, "dd/mm/yyyy hh:mm",
     "Enter a date and time as dd/mm/yyyy hh:mm", ReadsAs<TDateTime, StrToDateTime>},
    {"time", kErrTimeParameter, "hh:mm", "Enter a time as hh:mm", ReadsAs<TDateTime, StrToTime>},
    {"date", kErrDateParameter, "dd/mm/yyyy", "Enter a date as dd/mm/yyyy",
     ReadsAs<TDateTime, StrToDate>},
    {"numeric", kErrNumericParameter, "a number, e.g. -1234.5", "Enter a number",
     ReadsAs<double, TextToFloat>},
    {"boolean", kErrBooleanParameter, "", "Choose true or false", ReadsAsBoolean},
};

}  // namespace

const TParameterForm* ParameterFormOf(std::string_view type) {
  for (const TParameterForm& form : kParameterForms)
    if (SameText(type, form.type)) return &form;
  return nullptr;
}

}  // namespace orv
