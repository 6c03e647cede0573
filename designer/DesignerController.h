// TDesignerController (the notes' TReportManager): the designer controller of
// one request. It owns the report model of the working copy (or of the report
// being run) and keeps the request cycle: it opens the working copy, applies
// the posted designer fields to it through the tab that owns each field,
// saves it with the version before kept for Undo, checks it against the
// dictionary and answers with the page of the current tab in the designer's
// frame. Each tab is a class of its own (TLinkingPage, TFieldRepairPage,
// TLayoutPage, TFieldsPage, TGraphPage, TSettingsPage), made with the model,
// the page context and what else it needs; the action steps that reach them
// are in DesignerActions, the frame in DesignerFrame. It also runs the report
// engine on the model and hands a finished report to the PDF renderer
// (DesignerController.cpp, PdfRenderer.cpp).
//
// Contract: created by the page controller for one request (at most one per
// request) and destroyed at its end; used by the request's thread only. The
// page context must outlive the controller: the controller and its tabs read
// request fields, write the error slot and use the database store through it.
// Failures are values: operations return false and leave the reason in the
// context's error slot unless stated otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/CancelFlag.h"
#include "base/Status.h"
#include "designer/FieldRepairPage.h"
#include "designer/FieldsPage.h"
#include "designer/GraphPage.h"
#include "designer/LayoutPage.h"
#include "designer/LinkingPage.h"
#include "designer/SettingsPage.h"
#include "model/WrenReport.h"
#include "pagekit/PageContext.h"

namespace orv {

class TDictionary;
class TPageSink;
class TPrintEngine;
struct TDesignerTabs;

class TDesignerController {
 public:
  // Create: an empty report, the database list copied from the context's
  // store and the form URL of the request. sessionFolder ends in "/".
  TDesignerController(TPageContext& context, std::string sessionFolder);
  ~TDesignerController();
  TDesignerController(const TDesignerController&) = delete;
  TDesignerController& operator=(const TDesignerController&) = delete;

  [[nodiscard]] TPageContext& Context() { return context_; }
  [[nodiscard]] const TPageContext& Context() const { return context_; }
  [[nodiscard]] TWrenReport& Report() { return report_; }
  [[nodiscard]] const std::string& SessionFolder() const { return sessionFolder_; }
  [[nodiscard]] const std::string& FormUrl() const { return formUrl_; }
  [[nodiscard]] const std::vector<std::string>& Databases() const { return databases_; }

  // Which other report files the user may open (the page controller's rights
  // on a report file's path); the tables page offers and loads the links of
  // those only. Without one, none.
  void SetReportAccess(std::function<bool(const std::string& path)> mayOpen) {
    mayOpen_ = std::move(mayOpen);
  }
  [[nodiscard]] bool MayOpenReport(const std::string& path) const {
    return mayOpen_ && mayOpen_(path);
  }

  // Loads a report file into the model; on failure the reader's error code
  // and text become the page's error.
  [[nodiscard]] bool LoadWorkingCopy(const std::string& fileName);

  // Readies the loaded report for a run, as the preview and the command line
  // run it: opens its database and loads its dictionary (unless the request's
  // store holds that database's already), creates sessionFolder when one is
  // given (error 911 when it cannot be made), applies the posted designer
  // fields when applyEdits (ApplyRequest with sessionFolder), builds the table tree
  // and checks every field against the dictionary (error 601 naming the
  // missing ones). False with the reason in the error slot.
  [[nodiscard]] bool PrepareRun(bool applyEdits, const std::string& sessionFolder = {});

  // Applies the posted designer fields to the model and saves the working
  // copy in sessionFolder when something changed or when forced. Creates the
  // session folder first; when it cannot be made nothing is applied or saved.
  // The fields are applied by the first call of the request only; a later
  // call writes the model when forced and applies nothing.
  void ApplyRequest(bool forceSave, const std::string& sessionFolder);

  // Undo ("undo") or redo ("redo") of the working copy's history: the kept
  // version replaces the working copy. True when it was replaced; a failed
  // write leaves its error in the error slot and the working copy as it was.
  bool StepHistory(std::string_view button);
  // Forgets the undo and redo steps of the session's working copy (Save,
  // Save As, clearing the working copy, opening a report, a new report).
  static void StartNewHistory(const std::string& sessionFolder);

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
  // The same run written to sink as it is made, where the page allows it
  // (TPrintEngine::RunInto); the sink knows what of it went out.
  [[nodiscard]] bool RunReportInto(TPageSink& sink, TStatus& error);
  // The size of the kept HTML (0 when none is kept).
  [[nodiscard]] size_t ReportHtmlSize() const;
  // Appends the kept HTML to out and lets the run go.
  void AppendReportHtml(std::string& out);
  // A flag that stops RunReport (error 818) and RenderPdf (the renderer is
  // stopped, its PDF removed, error 818) once set; null for none. It must
  // outlive the runs it is given to.
  void SetCancelFlag(const TCancelFlag* flag) { cancel_ = flag; }
  [[nodiscard]] int RecordCount() const { return recordCount_; }
  [[nodiscard]] int PageCount() const { return pageCount_; }
  [[nodiscard]] std::int64_t ElapsedTicks() const { return elapsedTicks_; }

  // Takes the parameter values posted by the parameters page ("parametersloaded",
  // "Param" + n). False when the page was not posted, or with error 811 to 815
  // for a value of the wrong form (the entered text as detail) or for a date,
  // time, number or boolean left empty without a stored value (the parameter
  // and the form it asks for as detail); the values taken before stay taken.
  [[nodiscard]] bool LoadParameterValues();

  // Writes the HTML and stylesheet into fileName's folder under a name of
  // this run's own (the base name, "-" and eight random characters, with
  // ".HTML" and ".CSS"), runs the PDF renderer (setting PrincePath, which
  // must be an allowed renderer) on them without a shell, with the time limit
  // of the settings, and deletes them again. The renderer writes the run's
  // ".PDF", whose path pdfPath gets (the caller removes it once sent), and
  // its log, which becomes "tempreport.log" in the same folder. False, with
  // the reason in the error slot, when the renderer is not allowed, the input
  // files cannot be written, the renderer cannot be started (the input files
  // then stay) or it overran the time limit and was stopped. A renderer that
  // ran and failed still gives true; the PDF is then missing and the log says why.
  [[nodiscard]] bool RenderPdf(const std::string& fileName, const std::string& html,
                               const std::string& stylesheet, std::string& pdfPath);
  // The renderer's input: the kept run HTML (RunReport) as a document of its
  // own, whose title the PDF takes as its Title. The HTML is copied once,
  // straight into it, and the run let go.
  [[nodiscard]] std::string PdfDocument(std::string_view title);

  // Clears the model, makes the user its author and creator and database its
  // database, and saves it as the working copy in folder. False (with error
  // 100 and the name) for a database that is not one of the user's, or with
  // the writer's error when the working copy cannot be written.
  [[nodiscard]] bool NewWorkingCopy(const std::string& database, const std::string& folder,
                                    const std::string& user);

  // The request cycle. OpenDesigner loads the working copy (or starts one
  // for "databasename"), connects to the report's database, applies the
  // posted edits when asked (the program toolbar's Undo and Redo step the
  // history instead and apply none of the page's other fields), marks the
  // tables the query needs and checks the report against the dictionary (601
  // when fields are missing and no other error is set). False when there is
  // no working copy and none can be made. ShowDesignerPage writes the page of
  // the current tab as the response.
  [[nodiscard]] bool OpenDesigner(bool applyEdits);
  void ShowDesignerPage();

  // The report settings save ("programbutton" = "savesettings"): loads the
  // working copy, applies the settings fields and writes it (forced). Does
  // nothing without a working copy.
  void SaveReportSettings();

  // The graph page's live look at the chart ("graphpreview"), answered as a
  // picture (TGraphPage::ShowPreview). Call after OpenDesigner without edits.
  void ShowGraphPreview() { graphs_.ShowPreview(); }

 private:
  // The counts of a run that ran; its engine's error (never code 0) otherwise.
  bool TakeRun(const TPrintEngine& engine, bool ran, TStatus& error);
  // The tabs the action steps reach.
  [[nodiscard]] TDesignerTabs Tabs();
  // Writes the model as the working copy in sessionFolder, keeping the
  // version before it for Undo (a history that cannot be written is an error
  // of the page unless forced); a failed write goes to the error slot.
  void WriteWorkingCopy(bool forced, const std::string& sessionFolder);
  // Creates folder when missing; the session's own folder gets its owner
  // file. False when it cannot be made.
  [[nodiscard]] bool EnsureFolder(const std::string& folder);
  // Opens the store on the report's database (Connected) and loads its
  // dictionary unless the one loaded is already that database's.
  void ConnectReportDatabase();
  // The dictionary of the report's database when it is loaded, else null.
  [[nodiscard]] const TDictionary* LoadedDictionary() const;

  TPageContext& context_;
  TWrenReport report_;
  std::string formUrl_;
  std::string sessionFolder_;
  std::vector<std::string> databases_;
  std::string connectedDatabase_;          // the database ConnectReportDatabase opened
  bool editsApplied_ = false;              // the request's posted fields were applied
  std::unique_ptr<TPrintEngine> keptRun_;  // holds the HTML of the last run
  int recordCount_ = 0;
  int pageCount_ = 0;
  std::int64_t elapsedTicks_ = 0;
  const TCancelFlag* cancel_ = nullptr;
  std::function<bool(const std::string& path)> mayOpen_;

  // The tabs, on the model, the context and the folder above.
  TFieldRepairPage fieldRepair_;
  TLinkingPage linking_;
  TLayoutPage layout_;
  TFieldsPage fields_;
  TGraphPage graphs_;
  TSettingsPage settings_;
};

// The name the notes give the designer controller; the run's members are
// still defined under it until they move to the run service.
using TReportManager = TDesignerController;

// The renderer's input made of a report's HTML: a document of its own, whose
// title the PDF takes as its Title.
[[nodiscard]] std::string PdfDocument(std::string_view title, std::string_view html);

}  // namespace orv
