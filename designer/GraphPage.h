// TGraphPage: the graph page (the designer's Graphs tab): the graph
// definitions of the report, their editor with its property form, and the
// live look at the chart beside it.
//
// Contract: made by the designer controller for one request, on the
// request's page context, the report model and the session folder (where the
// preview's picture goes), which outlive it. The editor reports whether it
// changed the model; a refusal leaves its error in the context's error slot.
#pragma once

#include <string>

namespace orv {

class TPageContext;
class TWrenReport;

class TGraphPage {
 public:
  TGraphPage(TPageContext& context, TWrenReport& report, const std::string& sessionFolder);

  // "formulaedittype" with "formulatype" = "graph": the graph editor's
  // action; a save closes the definition that was open.
  bool EditGraph();

  // The page: the designer stylesheet and the page body.
  void Build(std::string& stylesheet, std::string& body);

  // The live look at the chart ("graphpreview"): the definition named by
  // "graphselector" drawn with the posted property values, answered as a PNG
  // picture (204 with the reason in the "X-Graph-Preview" header when
  // nothing can be drawn). The working copy is not written.
  void ShowPreview();

 private:
  TPageContext& context_;
  TWrenReport& report_;
  const std::string& sessionFolder_;
};

}  // namespace orv
