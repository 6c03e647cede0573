// The graph page: the graph definitions of the report and their editor.
#include "designer/ReportManager.h"

namespace orv {

void TReportManager::BuildGraphPage(std::string& stylesheet, std::string& body) {
  stylesheet.clear();
  body.clear();
}

// "formulaedittype" with "formulatype" = "graph".
bool TReportManager::EditGraph() { return false; }

}  // namespace orv
