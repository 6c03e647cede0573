// TPageController (the notes' TReportProcessor): the page controller of one
// request. It holds the request's page context (TPageContext) and, once a
// page needs it, the request's one designer controller (TDesignerController,
// which edits the working copy). The dispatcher reads its route table top to
// bottom and runs the row that answers the request. Its member definitions
// are spread over files named for what they hold: PageController.cpp (the
// controller and its entry), Dispatcher.cpp (the route table),
// ReportListPages.cpp, ReportPreview.cpp, ProgramSettingsPages.cpp,
// DatabasePages.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/CancelFlag.h"
#include "model/ReportFileFormat.h"
#include "model/WrenReport.h"
#include "pagekit/PageContext.h"

namespace orv {

class TDesignerController;

// What one user may do with one report of the list.
struct TReportRights {
  bool listed = false;
  bool runnable = false;
  bool mayEdit = false;
  bool mayDelete = false;  // deleting and publishing need the same right
  // Saving over the file (Save, or Save As onto its name): its author, the
  // administrator, or anyone when it has no author and is not marked
  // read-only. Opening a report of someone else's to edit it is not the
  // right to replace it: such a report is saved under a name of one's own.
  bool mayReplace = false;
};

// The rights of user (with the databases they may see) on a report whose
// properties were read; fileReadOnly: the report file cannot be written.
[[nodiscard]] TReportRights ReportRights(const TWrenReport& report, bool fileReadOnly,
                                         std::string_view user,
                                         const std::vector<std::string>& databases);
// A report file counts as read-only when its owner may not write it, or when
// this process may not write it.
[[nodiscard]] bool IsFileReadOnly(const std::string& path);
// The report file in folder that a request's report name stands for: the name
// with ".xml" added unless it ends so, matched without regard to case. None
// for a name the report-name rule refuses or a file that does not exist.
[[nodiscard]] std::optional<std::string> ReportFileOf(const std::string& folder,
                                                      const std::string& name);

// The Content-Disposition value that shows a downloaded file in the browser
// under fileName: "inline; filename=..." with a name any client reads safely
// (characters outside printable ASCII, quotes and backslashes as "_"), and,
// when that differs from the name, the exact name as filename* (RFC 6266).
[[nodiscard]] std::string InlineContentDisposition(std::string_view fileName);
// The same for a file the browser saves rather than shows: "attachment; ...".
[[nodiscard]] std::string AttachmentContentDisposition(std::string_view fileName);

// Runs that their own page may stop. A page names its run with a "runid" of
// its own making; a cancel request of the same session naming that id sets
// the run's flag. An id is 1 to 64 letters, digits, "-" or "_".
[[nodiscard]] bool IsRunId(std::string_view id);
// Stops the session's run of that id; a run that has not started yet is
// stopped as it starts (the cancel is remembered for a minute).
void CancelRun(const std::string& sessionId, const std::string& runId);
// While it lives, the run of that session and id is the one CancelRun stops,
// through flag, which must outlive it.
class TRegisteredRun {
 public:
  TRegisteredRun(std::string sessionId, std::string runId, TCancelFlag& flag);
  ~TRegisteredRun();
  TRegisteredRun(const TRegisteredRun&) = delete;
  TRegisteredRun& operator=(const TRegisteredRun&) = delete;

 private:
  std::string key_;
  TCancelFlag& flag_;
};

class TPageController {
 public:
  TPageController(TWebRequest& request, TWebResponse& response);
  ~TPageController();
  TPageController(const TPageController&) = delete;
  TPageController& operator=(const TPageController&) = delete;

  [[nodiscard]] TPageContext& Context() { return context_; }
  [[nodiscard]] const TPageContext& Context() const { return context_; }
  // The request's designer controller, created on first use and shared by
  // every step of the request that needs it.
  [[nodiscard]] TDesignerController& Designer();

  // The dispatcher: chooses and builds the answer of the request.
  void Dispatch();
  // The session folder (only for an id of the generated form) and whether
  // editing is active; the dispatcher reads them before its route table.
  void ReadRequestState();
  // The rows of the route table this request runs through, in order, without
  // running any (it reads the request state as Dispatch does): each matching
  // row that goes on is followed by the rows after it, up to the row that
  // answers. Row 15 is taken to succeed (on failure it goes on with row 16),
  // and opening a report for editing to succeed when the user may edit it.
  // Empty while no MySQL server is configured (the administrator settings
  // page answers then).
  [[nodiscard]] std::vector<int> RouteOf();

  std::string outcomeMessage;

  // Report run and preview. PreviewReport answers with the parameters page,
  // the preview page or the PDF; false (nothing written, the reason in the
  // error slot) when the report cannot be run.
  [[nodiscard]] bool PreviewReport(const std::string& previewType);
  // The Server Error page for a preview that failed: code, " - ", message, Back.
  void ShowPreviewFailure();
  // The cancel request of a page's run ("cancelrun" = its run id): stops the
  // session's run of that id and answers 204, whether or not one ran.
  void CancelRunRequest();
  void ShowSetParameters(const std::string& parameterTable, const std::string& previewType);
  // The options of a parameter whose values come from table.field, the entry
  // equal to chosen selected; false with error 803 when there are none.
  [[nodiscard]] bool ParameterPickList(TDesignerController& manager, const std::string& table,
                                       std::string& entries, const std::string& parameterType,
                                       const std::string& field, const std::string& chosen = {});

  // Program settings pages and log viewer. The application and administrator
  // tabs are read-only, without Save, for a user who may not change the
  // installation; clearing the log is the administrator's alone.
  void ShowProgramSettings(const std::string& tab);
  [[nodiscard]] bool InstallationReadOnly() const;
  [[nodiscard]] std::string ApplicationTab() const;
  [[nodiscard]] std::string AdminTab() const;
  // The administrator tab's row of the set-up code, while unconfigured.
  [[nodiscard]] std::string SetupCodeRow() const;
  [[nodiscard]] std::string ReportDefaultsTab() const;
  [[nodiscard]] std::string FontsTab() const;
  void ShowLogViewer();

  // Database pages.
  void ShowDatabaseSettings();
  void ShowManageDatabase();
  // The colour selector of the designer: the palette and the colours the
  // working copy already uses for "group" ("background", "font", any other
  // value the sections' colours, none when empty). The designer must have
  // opened the working copy.
  void ShowColourSelector();

  // Report list and the report file operations that precede it.
  void ShowReportList();
  [[nodiscard]] std::string BuildReportTable();
  [[nodiscard]] std::string ListNavigation(int count, int page, const std::string& linkStart) const;
  [[nodiscard]] std::string SortHeader(std::string_view key, std::string_view caption) const;
  // Each of these needs the user's right on the report; without it, or for a
  // refused name, nothing changes. Each ends with the report list.
  void DeleteReport(const std::string& name);
  void SetPublished(const std::string& name, std::string_view value);  // "yes" or "no"
  void ClearWorkingCopy();
  // Copies the report file over the working copy. True, with the database the
  // working copy names, when editing starts.
  [[nodiscard]] bool OpenForEditing(const std::string& name, std::string& database);
  // The database selection page that starts a new report.
  void ShowSelectDatabase();
  // Clears the designer's tab cookies so a report opens on its first tab.
  void ResetDesignerTabs();

  // The designer's own steps of the dispatcher (DesignerPages.cpp).
  // View Source: the working copy sent byte for byte; without one, the
  // report list with error 902.
  void SendWorkingCopy();
  // The save step: the working copy, with the given name as the report's name,
  // copied into the reports folder as name + ".xml" (a file of that name in
  // any letter case is replaced, and keeps its author; a new file gets the
  // signed-in user as its author); the working copy is then deleted and the
  // report list will say "Saved as NAME". 901 for an empty name; 903 for a
  // name the report-name rule refuses, a file the user may not replace
  // (mayReplace), no reports folder or a failed copy.
  [[nodiscard]] bool SaveReportFile(const std::string& name);
  // The file in the reports folder that the working copy was opened from
  // (its name, "Customers.xml"); empty for a new report.
  [[nodiscard]] std::string OpenedReportFile() const;
  // What the working copy is called on the pages: the name of the report it
  // was opened from, else its internal name, else "New report".
  [[nodiscard]] std::string OpenReportCaption() const;
  // Whether the working copy holds work that is in no report file: a new
  // report, or one that differs from the file it was opened from.
  [[nodiscard]] bool WorkingCopyUnsaved() const;
  // The save-as page, asking for the file name.
  void ShowSaveAs();
  // The designer rows: OpenDesigner with or without edits, then the page of
  // the current tab; the report list when the designer cannot be opened.
  void ShowDesigner(bool applyEdits);

  [[nodiscard]] bool EditingActive() const { return editing_; }
  [[nodiscard]] const std::string& ChosenDatabase() const { return database_; }

 private:
  [[nodiscard]] std::string WorkingCopy() const {
    return std::string(context_.sessionFolder).append(kWorkingCopyName);
  }
  [[nodiscard]] bool WorkingCopyExists() const;
  // One row of the route table (Dispatcher.cpp).
  struct TRoute;
  [[nodiscard]] static const std::vector<TRoute>& Routes();

  // Chooses the report's database; false when the request ends here (with a
  // page or without one).
  [[nodiscard]] bool ChooseDatabase();
  // Whether the database choice ends the request (a print of a report that
  // is not there, a new report without a database), as ChooseDatabase decides it.
  [[nodiscard]] bool DatabaseChoiceEnds() const;
  // Whether editing is active once ChooseDatabase has run, foreseen without
  // running it.
  [[nodiscard]] bool EditingAfterChoice() const;
  // Opening a report for editing ("reportoption" = "edit") while the working
  // copy holds unsaved work: the report that is open resumes with its work;
  // another one that would replace it is opened only with "discard" = "t",
  // else a page asks first (ShowUnsavedQuestion: Save, Discard, Cancel).
  [[nodiscard]] bool ResumesOpenReport() const;
  [[nodiscard]] bool AsksBeforeOpening() const;
  void ShowUnsavedQuestion(const std::string& name);

  // The rights of the signed-in user on the report file at path; a file that
  // cannot be read as a report is the administrator's alone.
  [[nodiscard]] TReportRights RightsOnFile(const std::string& path) const;

  // Parts of the run flow (ReportPreview.cpp). A cancelled run answers 204
  // and nothing else: its browser has gone or asked to stop.
  void AnswerCancelled();
  // A run's file (PDF, CSV, Excel) as the answer under documentName and
  // the output's extension: a PDF to open, the others as downloads. The
  // file goes once sent.
  void SendRunFile(TOutputFormat output, const std::string& file, const std::string& documentName);
  // Tells the page whose run ended in a download that it ended (the cookie
  // "rundone" with the run's id), since the page stays as it was.
  void MarkRunDone();
  // The preview's toolbar: the report's name, status (the run's counts and
  // page counter, as markup), the output buttons and Close (closeField);
  // empty when the request hides the buttons.
  [[nodiscard]] std::string PreviewToolbar(const std::string& name, const std::string& status,
                                           const std::string& closeField, bool pdfOffered);

  // Remembers the report file the working copy now stands for (empty: none).
  void RememberOpenedReport(const std::string& fileName);

  TPageContext context_;
  std::unique_ptr<TDesignerController> designer_;
  std::string notice_;  // what the report list tells first ("Saved as NAME")
  bool editing_ = false;
  std::string database_;
  bool anyReportListed_ = false;  // decides whether the column headings are links
  std::string search_;            // the report list's search, which its links keep
};

// The name the notes give the page controller; the run and preview flow's
// members are still defined under it.
using TReportProcessor = TPageController;

// The page controller's entry: creates a TPageController for the request,
// fills its context from the session values, runs the dispatcher and
// destroys the controller.
void ProcessRequest(TWebRequest& request, TWebResponse& response);

}  // namespace orv
