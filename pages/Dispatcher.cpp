// The dispatcher of TPageController as a route table: rows of (row number,
// condition, what the row does), read top to bottom. The first row whose
// condition holds answers the request, except the rows that go on: row 1
// (the report settings, then row 2), row 11 (the choice of the report's
// database, which answers only when the request ends there) and row 15 (the
// preview of the working copy, which goes on with row 16 when it fails).
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/FastStringFuncs.h"
#include "designer/DesignerController.h"
#include "pages/PageController.h"

namespace orv {

struct TPageController::TRoute {
  int row;
  bool (*matches)(const TPageController& p);
  // What the row does; true when the request has its answer.
  bool (*run)(TPageController& p);
  // Whether a matching row answers the request, as RouteOf reads it without
  // running the row.
  bool (*answers)(const TPageController& p);
  // What a row that goes on changes for the rows after it, as RouteOf
  // foresees it; none for the others.
  void (*foresee)(TPageController& p) = nullptr;
};

namespace {

bool Always(const TPageController&) { return true; }
bool Never(const TPageController&) { return false; }

std::string Field(const TPageController& p, std::string_view name) {
  return p.Context().FieldValue(name);
}

bool Posted(const TPageController& p, std::string_view name) { return !Field(p, name).empty(); }

// A row answered by one step of the processor.
template <void (TPageController::*step)()>
bool Answer(TPageController& p) {
  (p.*step)();
  return true;
}

}  // namespace

const std::vector<TPageController::TRoute>& TPageController::Routes() {
  using P = TPageController;
  // The rows that work on the working copy open the designer on it, with the
  // request's edits applied; without a working copy open for editing, the
  // report list answers instead.
  static constexpr auto designerOpened = [](P& p) {
    if (p.EditingActive() && p.Designer().OpenDesigner(true)) return true;
    p.ShowReportList();
    return false;
  };
  // After a save: the report list once the report is saved, else the
  // designer page again with the error.
  static constexpr auto afterSave = [](P& p, bool saved) {
    if (saved) {
      p.context_.ClearCookie("editing");
      p.ShowReportList();
    } else {
      p.Designer().ShowDesignerPage();
    }
    return true;
  };
  static const std::vector<TRoute> routes = {
      // A page stopping the run it started: answered before anything else
      // is looked at, so it never waits behind a database.
      {24, [](const P& p) { return Posted(p, "cancelrun"); }, Answer<&P::CancelRunRequest>, Always},
      // Its Running box asking how far the run is, as often.
      {25, [](const P& p) { return Posted(p, "runprogress"); }, Answer<&P::RunProgressRequest>,
       Always},
      // Before any other field: the working copy's source.
      {0, [](const P& p) { return Field(p, "programbutton") == "download"; },
       Answer<&P::SendWorkingCopy>, Always},

      // Rows 1 to 10: file operations and pages that need no report database.
      {1, [](const P& p) { return Field(p, "programbutton") == "savesettings"; },
       [](P& p) {
         p.Designer().SaveReportSettings();
         return false;
       },
       Never},
      {2, [](const P& p) { return Field(p, "reportoption") == "delete"; },
       [](P& p) {
         p.DeleteReport(Field(p, "reportname"));
         return true;
       },
       Always},
      {3, [](const P& p) { return Field(p, "reportoption") == "publish"; },
       [](P& p) {
         p.SetPublished(Field(p, "reportname"), "yes");
         return true;
       },
       Always},
      {4, [](const P& p) { return Field(p, "reportoption") == "unpublish"; },
       [](P& p) {
         p.SetPublished(Field(p, "reportname"), "no");
         return true;
       },
       Always},
      {5, [](const P& p) { return Posted(p, "managedatabase"); }, Answer<&P::ShowManageDatabase>,
       Always},
      {6, [](const P& p) { return Posted(p, "databasesettings"); },
       Answer<&P::ShowDatabaseSettings>, Always},
      {7, [](const P& p) { return Posted(p, "viewlog"); }, Answer<&P::ShowLogViewer>, Always},
      {8, [](const P& p) { return Posted(p, "view"); }, Answer<&P::ShowReportList>, Always},
      {9, [](const P& p) { return Posted(p, "backtoreports"); },
       [](P& p) {
         p.context_.ClearCookie("editing");
         p.ShowReportList();
         return true;
       },
       Always},
      {10, [](const P& p) { return Posted(p, "cleartemp"); }, Answer<&P::ClearWorkingCopy>, Always},

      // The new-report wizard: its steps need the database they name only.
      {25, [](const P& p) { return Posted(p, "wizardstep"); }, Answer<&P::ShowReportWizard>,
       Always},

      // Row 11: the report's database, then the rows that work on a report.
      {11, Always, [](P& p) { return !p.ChooseDatabase(); },
       [](const P& p) { return p.DatabaseChoiceEnds(); },
       [](P& p) { p.editing_ = p.EditingAfterChoice(); }},

      {12, [](const P& p) { return Posted(p, "pickcolour"); },
       [](P& p) {
         // The edits posted with the request are kept, so the selector
         // offers the colours the page shows.
         if (designerOpened(p)) p.ShowColourSelector();
         return true;
       },
       Always},
      {13, [](const P& p) { return Posted(p, "programsettings"); },
       [](P& p) {
         std::string tab(Trim(Field(p, "programsettings")));
         p.ShowProgramSettings(tab.empty() ? "application" : tab);
         return true;
       },
       Always},
      {14, [](const P& p) { return Posted(p, "previewtype"); },
       [](P& p) {
         if (!p.PreviewReport(Field(p, "previewtype"))) p.ShowPreviewFailure();
         return true;
       },
       Always},
      // A preview of the working copy that fails goes on to the rows below.
      {15, [](const P& p) { return Field(p, "programbutton") == "preview"; },
       [](P& p) { return p.PreviewReport("edit"); }, Always},
      // "backtoreports" never matches here: row 9 answers every request that
      // carries it. That is the order the dispatch table gives, kept as it is.
      {16,
       [](const P& p) {
         return Posted(p, "backtoreports") || Posted(p, "cancelpreview") ||
                Field(p, "programbutton") == "mainpage";
       },
       [](P& p) {
         p.ShowReportList();
         p.context_.ClearCookie("editing");
         return true;
       },
       Always},
      {17, [](const P& p) { return Posted(p, "canceltemppreview"); },
       [](P& p) {
         if (p.EditingActive())
           p.ShowDesigner(false);
         else
           p.ShowReportList();
         return true;
       },
       Always},
      // The preview page's own buttons: the same run in the other mode, or
      // as another output.
      {18,
       [](const P& p) {
         return Posted(p, "pagereport") || Posted(p, "singlepage") || Posted(p, "outputformat");
       },
       [](P& p) {
         if (!p.PreviewReport("")) p.ShowPreviewFailure();
         return true;
       },
       Always},
      // Save writes back to the file the report was opened from; a new
      // report's first Save asks for its name, as Save As does.
      {19, [](const P& p) { return Field(p, "programbutton") == "save"; },
       [](P& p) {
         if (!designerOpened(p)) return true;
         const std::string opened = p.OpenedReportFile();
         if (opened.empty()) {
           p.ShowSaveAs();
           return true;
         }
         const bool saved = p.SaveReportFile(opened);
         if (saved) p.context_.ClearError();
         return afterSave(p, saved);
       },
       Always},
      {20, [](const P& p) { return Field(p, "programbutton") == "saveas"; },
       [](P& p) {
         if (designerOpened(p)) p.ShowSaveAs();
         return true;
       },
       Always},
      {21, [](const P& p) { return Field(p, "programbutton") == "savereport"; },
       [](P& p) {
         if (!designerOpened(p)) return true;
         (void)p.SaveReportFile(Field(p, "reportfilename"));
         return afterSave(p, p.context_.ErrorCode() == 0);
       },
       Always},
      {22, [](const P& p) { return p.EditingActive(); },
       [](P& p) {
         p.ShowDesigner(true);
         return true;
       },
       Always},
      {23, Always, Answer<&P::ShowReportList>, Always},
  };
  return routes;
}

void TPageController::Dispatch() {
  if (context_.DatabaseStore().host.empty()) {
    ShowProgramSettings("admin");
    return;
  }
  ReadRequestState();
  // The session's requests take turns at its working copy and history; the
  // stop of a run and the question how far it is never wait for that.
  if (!Posted(*this, "cancelrun") && !Posted(*this, "runprogress")) context_.HoldSessionLock();
  for (const TRoute& route : Routes()) {
    if (route.matches(*this) && route.run(*this)) return;
  }
}

std::vector<int> TPageController::RouteOf() {
  std::vector<int> rows;
  if (context_.DatabaseStore().host.empty()) return rows;
  ReadRequestState();
  for (const TRoute& route : Routes()) {
    if (!route.matches(*this)) continue;
    rows.push_back(route.row);
    if (route.answers(*this)) break;
    if (route.foresee) route.foresee(*this);
  }
  return rows;
}

}  // namespace orv
