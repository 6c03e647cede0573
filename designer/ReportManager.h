// TReportManager: the designer controller of one request. It owns the report
// model of the working copy (or of the report being run), applies the posted
// designer fields to it, runs the report engine on it and hands a finished
// report to the PDF renderer. Its member definitions are spread over files
// named for what they hold:
//   ReportManager.cpp   loading, applying, running, parameter values
//   PdfRenderer.cpp     RenderPdf
//   DesignerFrame.cpp   OpenDesigner, ShowDesignerPage (the designer frame)
//   DesignerActions.cpp ApplyDesignerActions and its table of steps
//   LinkingPage.cpp, LayoutPage.cpp, FieldsPage.cpp, GraphPage.cpp,
//   SettingsPage.cpp    one tab each: its page builder and its edit steps
//
// Contract: created by the page controller for one request (at most one per
// request) and destroyed at its end; used by the request's thread only. The
// page context must outlive the manager: the manager reads request fields,
// writes the error slot and uses the database store through it. Failures are
// values: operations return false and leave the reason in the context's
// error slot unless stated otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Status.h"
#include "model/WrenReport.h"
#include "pagekit/PageContext.h"

namespace orv {

class TPrintEngine;

class TReportManager {
 public:
  // Create: an empty report, the database list copied from the context's
  // store and the form URL of the request. sessionFolder ends in "/".
  TReportManager(TPageContext& context, std::string sessionFolder);
  ~TReportManager();
  TReportManager(const TReportManager&) = delete;
  TReportManager& operator=(const TReportManager&) = delete;

  [[nodiscard]] TPageContext& Context() { return context_; }
  [[nodiscard]] const TPageContext& Context() const { return context_; }
  [[nodiscard]] TWrenReport& Report() { return report_; }
  [[nodiscard]] const std::string& SessionFolder() const { return sessionFolder_; }
  [[nodiscard]] const std::string& FormUrl() const { return formUrl_; }
  [[nodiscard]] const std::vector<std::string>& Databases() const { return databases_; }

  // Loads a report file into the model; on failure the reader's error code
  // and text become the page's error.
  [[nodiscard]] bool LoadWorkingCopy(const std::string& fileName);

  // Applies the posted designer fields to the model and saves the working
  // copy in sessionFolder when something changed or when forced. Creates the
  // session folder first; when it cannot be made nothing is applied or saved.
  void ApplyRequest(bool forceSave, const std::string& sessionFolder);

  // The designer actions, every step whose field was posted, in the fixed
  // order of the action table; true when a step changed the model.
  [[nodiscard]] bool ApplyDesignerActions();
  // The names of the steps ApplyDesignerActions would apply to this request,
  // in the order it applies them.
  [[nodiscard]] std::vector<std::string_view> DesignerActionsOf() const;

  // Runs the report engine on the model with the session folder as output
  // folder. On success keeps the record count, page count and elapsed ticks
  // (TPrintEngine::TicksPerSecond a second); on failure gives the engine's
  // error, whose code is never 0.
  [[nodiscard]] bool RunReport(std::string& html, std::string& stylesheet, TStatus& error);
  // The same run keeping the report's HTML in its engine until
  // AppendReportHtml, so a page can be assembled around it in one pass.
  [[nodiscard]] bool RunReport(std::string& stylesheet, TStatus& error);
  // The size of the kept HTML (0 when none is kept).
  [[nodiscard]] size_t ReportHtmlSize() const;
  // Appends the kept HTML to out and lets the run go.
  void AppendReportHtml(std::string& out);
  [[nodiscard]] int RecordCount() const { return recordCount_; }
  [[nodiscard]] int PageCount() const { return pageCount_; }
  [[nodiscard]] std::int64_t ElapsedTicks() const { return elapsedTicks_; }

  // Takes the parameter values posted by the parameters page ("parametersloaded",
  // "Param" + n). False when the page was not posted, or with error 811 to 815
  // (the entered text as detail) for a value of the wrong form; the values
  // taken before the wrong one stay taken.
  [[nodiscard]] bool LoadParameterValues();

  // Writes fileName's folder + base name + ".HTML" and ".CSS", runs the PDF
  // renderer (setting PrincePath) on them without a shell, with the time
  // limit of the settings, and deletes them again. The renderer writes the
  // base name + ".PDF" and "tempreport.log" in the same folder. False, with
  // the reason in the error slot, when the input files cannot be written, the
  // renderer cannot be started (the input files then stay) or it overran the
  // time limit and was stopped. A renderer that ran and failed still gives
  // true; the PDF is then missing and the log says why.
  [[nodiscard]] bool RenderPdf(const std::string& fileName, const std::string& html,
                               const std::string& stylesheet);

  // The designer frame, called by the dispatcher once the designer pages
  // exist: OpenDesigner loads (or starts) the working copy, applies the
  // posted edits when asked and checks the report against the dictionary;
  // ShowDesignerPage writes the page of the current tab. Not built yet:
  // OpenDesigner opens nothing and ShowDesignerPage writes nothing.
  [[nodiscard]] bool OpenDesigner(bool applyEdits);
  void ShowDesignerPage();

  // The page builders of the tabs: the stylesheet text and the page body.
  // Not built yet: both stay empty.
  void BuildLinkingPage(std::string& stylesheet, std::string& body);
  void BuildLayoutPage(std::string& stylesheet, std::string& body);
  void BuildFieldsPage(std::string& stylesheet, std::string& body);
  void BuildGraphPage(std::string& stylesheet, std::string& body);
  void BuildSettingsPage(std::string& stylesheet, std::string& body);

  // The posted section and item fields of one section; true when it changed.
  [[nodiscard]] bool ApplySectionEdits(TWRReportSection& section);

 private:
  // One step of the designer actions: when its field was posted, apply it.
  struct TActionStep {
    std::string_view name;
    bool (*applies)(const TPageContext& context);
    bool (TReportManager::*apply)();  // true when the model changed
  };
  [[nodiscard]] static const std::vector<TActionStep>& ActionSteps();

  // The edit steps, each in the file of its tab; true when the model changed.
  // Steps whose page is not built yet change nothing.
  // Fields page (FieldsPage.cpp).
  bool EditFormula();
  bool EditParameter();
  bool EditCriteria();
  // Graph page (GraphPage.cpp).
  bool EditGraph();
  // Tables page (LinkingPage.cpp).
  bool RemoveTable();
  bool DeleteLink();
  // Layout page (LayoutPage.cpp).
  bool SetReportSort();
  bool ToggleSuppress();
  bool ToggleSuppressEmpty();
  bool MoveGroupDown();
  bool MoveGroupUp();
  bool ApplyAllSectionEdits();
  bool ApplyGroupReverse(int groupIndex);
  bool EditGroup();
  bool AddReportItem();

  TPageContext& context_;
  TWrenReport report_;
  std::string formUrl_;
  std::string sessionFolder_;
  std::vector<std::string> databases_;
  std::unique_ptr<TPrintEngine> keptRun_;  // holds the HTML of the last run
  int recordCount_ = 0;
  int pageCount_ = 0;
  std::int64_t elapsedTicks_ = 0;
};

}  // namespace orv
