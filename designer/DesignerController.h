// TDesignerController (the notes' TReportManager): the designer controller of
// one request. It owns the report model of the working copy (or of the report
// being run) and keeps the request cycle: it opens the working copy, applies
// the posted designer fields to it through the tab that owns each field,
// saves it with the version before kept for Undo, checks it against the
// dictionary and answers with the page of the current tab in the designer's
// frame. Each tab is a class of its own (TLinkingPage, TFieldRepairPage,
// TLayoutPage, TFieldsPage, TGraphPage, TSettingsPage), made with the model,
// the page context and what else it needs; the action steps that reach them
// are in DesignerActions, the frame in DesignerFrame. Runs of the model are
// the run service's (run/RunService.h).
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

  // Creates folder when missing; the session's own folder gets its owner
  // file. False when it cannot be made.
  [[nodiscard]] bool EnsureFolder(const std::string& folder);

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
  // The tabs the action steps reach.
  [[nodiscard]] TDesignerTabs Tabs();
  // Writes the model as the working copy in sessionFolder, keeping the
  // version before it for Undo (a history that cannot be written is an error
  // of the page unless forced); a failed write goes to the error slot.
  void WriteWorkingCopy(bool forced, const std::string& sessionFolder);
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
  std::string connectedDatabase_;  // the database ConnectReportDatabase opened
  bool editsApplied_ = false;      // the request's posted fields were applied
  std::function<bool(const std::string& path)> mayOpen_;

  // The tabs, on the model, the context and the folder above.
  TFieldRepairPage fieldRepair_;
  TLinkingPage linking_;
  TLayoutPage layout_;
  TFieldsPage fields_;
  TGraphPage graphs_;
  TSettingsPage settings_;
};

// The name the notes give the designer controller.
using TReportManager = TDesignerController;

}  // namespace orv
