// The dispatcher's designer steps: View Source, the save step and the
// save-as page, and opening the designer on the page of its current tab.
#include <filesystem>
#include <string>
#include <system_error>

#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/Settings.h"
#include "designer/DesignerController.h"
#include "model/ReportFileFormat.h"
#include "pagekit/PageNames.h"
#include "pages/PageController.h"

namespace fs = std::filesystem;

namespace orv {

void TPageController::SendWorkingCopy() {
  if (!WorkingCopyExists()) {
    context_.SetError(kErrSessionReportNotFound, "");
    ShowReportList();
    return;
  }
  TWebResponse& response = context_.Response();
  response.status = 200;
  // The report's source as text: a browser shows it, runs nothing of it.
  response.contentType = "text/plain; charset=UTF-8";
  response.contentFile = WorkingCopy();
  response.headers.Add("Expires", HttpDate(response.RequestTime()));
}

bool TPageController::SaveReportFile(const std::string& givenName) {
  TDesignerController& designer = Designer();
  std::string name(Trim(givenName));
  if (name.empty()) {
    context_.SetError(kErrReportNameNotEntered, "");
    return false;
  }
  // The name may be typed with its extension; any other dot stays part of it.
  if (EndsText(name, ".xml")) name.resize(name.size() - 4);
  const std::string folder = CurrentSettings().reportsFolder;
  const std::string fileName = name + ".xml";
  // Nor under the working copy's name.
  if (name.empty() || !IsSafeFileName(fileName) || IsWorkingCopyName(name)) {
    context_.SetError(kErrCopyReportFile, givenName);
    return false;
  }
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    context_.SetError(kErrCopyReportFile, WorkingCopy());
    return false;
  }
  // An existing report is replaced only by someone who may replace it, and
  // keeps its author: saving is no way to take a report over.
  std::string target = folder + fileName;
  std::string author = context_.DatabaseStore().user;
  if (std::optional<std::string> existing = FindFileNoCase(folder, fileName)) {
    target = *existing;
    if (!RightsOnFile(target).mayReplace) {
      context_.SetError(kErrCopyReportFile, "you may not replace " + ExtractFileName(target) +
                                                "; save your changes under another name");
      return false;
    }
    TWrenReport saved;
    if (saved.ReadPropertiesFromFile(target)) author = saved.author;
  }
  TWrenReport& report = designer.Report();
  report.name = name;
  report.author = author;
  designer.ApplyRequest(true, context_.sessionFolder);
  if (context_.ErrorCode() != 0) return false;
  std::string text;
  // A new report is the server's alone, as every file it writes.
  if (!ReadWholeFile(WorkingCopy(), text) || WriteFileAtomically(target, text, 0600) != 0) {
    context_.SetError(kErrCopyReportFile, WorkingCopy());
    return false;
  }
  fs::remove(WorkingCopy(), ec);
  RememberOpenedReport({});
  // The saved report starts a new history.
  TDesignerController::StartNewHistory(context_.sessionFolder);
  const std::string savedName = ExtractFileName(target);
  notice_ = "Saved as " + savedName.substr(0, savedName.size() - 4);
  return true;
}

void TPageController::ShowSaveAs() {
  TDesignerController& designer = Designer();
  const TWrenReport& report = designer.Report();
  std::string warning;
  const std::string folder = CurrentSettings().reportsFolder;
  // The file the report was opened from, else the file of its internal name.
  std::string current = OpenedReportFile();
  if (!current.empty())
    current.resize(current.size() - 4);
  else
    current = report.name;
  if (!current.empty() && !folder.empty() && IsSafeFileName(current + ".xml") &&
      FindFileNoCase(folder, current + ".xml"))
    warning = "<p id=\"overwritewarning\">Current File Name : " + Esc(current) + "</p>";
  designer.ApplyRequest(false, context_.sessionFolder);
  context_.Response().content =
      context_.ScriptPageHead(
          "Save Report Data", ScriptFile("toolbar.js") + "\n", "",
          "document.getElementById('" + std::string(names::id::kReportfilename) + "').focus();") +
      context_.FormStart() + "<div id=\"menutoolbar\"><div class=\"savebuttonouter\">" +
      Link(context_.formUrl, "Cancel") + "</div><div class=\"savebuttonouter\">" +
      Link(TRaw("javascript:" + std::string(names::script::kMainSubmit) + "('savereport');"),
           "Save") +
      "</div><div class=\"savebuttonouter\">" +
      Element("a",
              {{"href", TRaw("javascript: " + std::string(names::script::kOpenHelp) + "();")},
               {"title", "Help"}},
              "Help") +
      "</div></div>" + "<div id=\"settingsouter\">" + context_.ErrorLine() + warning +
      "<p>Enter Report File Name <input type=\"text\" size=\"60\" id=\"" +
      std::string(names::id::kReportfilename) +
      "\" "
      "name=\"" +
      std::string(names::id::kReportfilename) + "\" /></p><br/>" +
      HiddenInput({{"name", names::field::kProgrambutton},
                   {"id", names::field::kProgrambutton},
                   {"value", ""}}) +
      "</div>" + "</form>" + TPageContext::PageEnd();
}

void TPageController::ShowDesigner(bool applyEdits) {
  TDesignerController& designer = Designer();
  // The graph page's preview picture applies nothing and answers the picture.
  if (!context_.FieldValue("graphpreview").empty()) {
    if (designer.OpenDesigner(false))
      designer.ShowGraphPreview();
    else
      ShowReportList();
    return;
  }
  if (designer.OpenDesigner(applyEdits))
    designer.ShowDesignerPage();
  else
    ShowReportList();
}

}  // namespace orv
