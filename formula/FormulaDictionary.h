// The formula engine's field catalogue over the request's database
// dictionary. Apart from FormulaParser.h so that the evaluator does not
// depend on the database layer (tests, the fuzzer and the benchmark bring
// catalogues of their own).
#pragma once

#include <string_view>

#include "formula/FormulaParser.h"

namespace orv {

class TDictionary;

// The dictionary must outlive the catalogue; none knows no field.
class TDictionaryCatalog final : public TFieldCatalog {
 public:
  explicit TDictionaryCatalog(const TDictionary* dictionary) : dictionary_(dictionary) {}
  [[nodiscard]] bool FieldTypeOf(std::string_view table, std::string_view field,
                                 int& typeCode) const override;

 private:
  const TDictionary* dictionary_;
};

}  // namespace orv
