// The graph page: the graph definitions of the report and their editor.
#include "designer/DesignerText.h"
#include "designer/ReportManager.h"

namespace orv {

void TReportManager::BuildGraphPage(std::string& stylesheet, std::string& body) {
  // The page comes with a change of its own; the frame around it works.
  stylesheet = DesignerStylesheet();
  body = PendingTabBody(context_, "Graphs");
}

// "formulaedittype" with "formulatype" = "graph".
bool TReportManager::EditGraph() { return false; }

}  // namespace orv
