/*
 * Forwards field type lookups to the database dictionary; a null dictionary makes each lookup
 * fail, leaving typeCode untouched.
 */
#include "formula/FormulaDictionary.h"

#include "db/ReportDictionary.h"

namespace orv {

bool TDictionaryCatalog::FieldTypeOf(std::string_view table, std::string_view field,
                                     int& typeCode) const {
  return dictionary_ && dictionary_->FieldTypeOf(table, field, typeCode);
}

}  // namespace orv
