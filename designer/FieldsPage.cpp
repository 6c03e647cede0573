// The fields page: formulas, parameters, pictures and the record criteria,
// with the editors it posts.
#include "designer/DesignerText.h"
#include "designer/ReportManager.h"

namespace orv {

void TReportManager::BuildFieldsPage(std::string& stylesheet, std::string& body) {
  // The page comes with a change of its own; the frame around it works.
  stylesheet = DesignerStylesheet();
  body = PendingTabBody(context_, "Fields");
}

// "formulaedittype" with "formulatype" = "formula", "parameter", "criteria".
bool TReportManager::EditFormula() { return false; }
bool TReportManager::EditParameter() { return false; }
bool TReportManager::EditCriteria() { return false; }

}  // namespace orv
