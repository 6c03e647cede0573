// The fields page: formulas, parameters, pictures and the record criteria,
// with the editors it posts.
#include "designer/ReportManager.h"

namespace orv {

void TReportManager::BuildFieldsPage(std::string& stylesheet, std::string& body) {
  stylesheet.clear();
  body.clear();
}

// "formulaedittype" with "formulatype" = "formula", "parameter", "criteria".
bool TReportManager::EditFormula() { return false; }
bool TReportManager::EditParameter() { return false; }
bool TReportManager::EditCriteria() { return false; }

}  // namespace orv
