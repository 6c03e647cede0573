// What each parameter type asks of its value: the form the parameters page
// shows beside the field and in its error, the error of a value of another
// form, and the check itself. Shared by the designer (a default value) and the
// run (an entered value), so both take the same values.
#pragma once

#include <string_view>

namespace orv {

struct TParameterForm {
  std::string_view type;   // one of kParameterTypes
  int error;               // 811 to 815
  std::string_view shown;  // the form beside the field ("dd/mm/yyyy"), "" for a choice
  std::string_view form;   // the sentence of the error ("Enter a date as dd/mm/yyyy")
  bool (*reads)(std::string_view text);
};

// The form of a type (compared without regard to case); null for a type that
// takes any text, the empty one too.
[[nodiscard]] const TParameterForm* ParameterFormOf(std::string_view type);

}  // namespace orv
