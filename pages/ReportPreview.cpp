// The report run and preview flow of TReportProcessor: the parameters page,
// the pick lists of parameter values, the preview page with its page counter,
// and the PDF download.
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "db/DBAccess.h"
#include "designer/ReportManager.h"
#include "model/ReportReferences.h"
#include "pages/ReportProcessor.h"
#include "web/FastStringFuncs.h"
#include "web/Settings.h"
#include "web/SystemVars.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

constexpr int kErrDatabase = 100;
constexpr int kErrFieldsNotFound = 601;
constexpr int kErrParameterListEmpty = 803;
constexpr int kErrApplication = 900;
constexpr int kErrCannotOpenReport = 912;
constexpr int kOutputPdf = 1;

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// Elapsed ticks as seconds rounded to 3 decimals, in the shortest form.
std::string SecondsText(std::int64_t ticks, std::int64_t ticksPerSecond) {
  const double seconds = static_cast<double>(ticks) / static_cast<double>(ticksPerSecond);
  return FloatToStr(std::round(seconds * 1000.0) / 1000.0);
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace

void TReportProcessor::ShowPreviewFailure() {
  std::string message = std::to_string(ErrorCode()) + " - " + ErrorMessage(ErrorCode());
  if (!ErrorDetail().empty()) message += "\n" + ErrorDetail();
  ShowServerError(message, true);
}

bool TReportProcessor::PreviewReport(const std::string& previewType) {
  const TProgramSettings settings = CurrentSettings();
  TTableStore& store = DatabaseStore();

  // 1. Which file: a report of the list, or the session's working copy.
  std::string folder = settings.reportsFolder;
  std::string name = FieldValue("reportname");
  std::string closeField = "cancelpreview";
  if (name.empty()) name = std::string(kWorkingCopyName);
  const bool workingCopy = SameText(name, kWorkingCopyName);
  if (workingCopy) {
    folder = sessionFolder;
    closeField = "canceltemppreview";
  }
  // 2. A folder that is not there is told as such, before any file in it is looked for.
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    ShowServerError("Report folder not found " + folder + "\r\n", true);
    return true;
  }
  std::string path = folder + std::string(kWorkingCopyName);
  if (!workingCopy) {
    std::optional<std::string> file = ReportFileOf(folder, name);
    if (!file || !RightsOnFile(*file).runnable) {
      SetError(kErrCannotOpenReport, name);
      return false;
    }
    path = *file;
  }

  // 3. What the preview page carries back to Show All, Show Pages and Close.
  std::string hidden;
  if (!FieldValue("previewedit").empty())
    hidden += "<input type=\"hidden\" name=\"editing\" value=\"" + Esc(name) + "\"/>\n";
  hidden += "<input type=\"hidden\" name=\"reportname\" value=\"" + Esc(name) + "\"/>\n";

  // 4. The report, in a designer controller of its own.
  TReportManager manager(*this, sessionFolder);
  if (!manager.LoadWorkingCopy(path)) return false;
  TWrenReport& report = manager.Report();

  // 5. The report's database, and its dictionary unless the dispatcher loaded it already.
  if (!store.OpenDatabase(report.database)) {
    if (ErrorCode() == 0) SetError(kErrDatabase, report.database);
    return false;
  }
  if (!store.Dictionary().Loaded || !SameText(ChosenDatabase(), report.database)) {
    if (!store.LoadDictionary(report.database)) {
      SetError(kErrDatabase, report.database);
      return false;
    }
  }

  // 6.-8. Posted designer fields, the table tree and the check against the dictionary.
  manager.ApplyRequest(false, sessionFolder);
  TWRTable* root = report.tables.RootTable();
  MarkTableUsage(report, root);
  PruneTables(report, root);
  if (!ValidateFields(report, &store.Dictionary())) {
    SetError(kErrFieldsNotFound, Join(report.MissingFields, ", "));
    return false;
  }

  // 9. Split mode.
  bool split = report.split;
  if (!FieldValue("pagereport").empty())
    split = true;
  else if (!FieldValue("singlepage").empty())
    split = false;

  // 10. Parameter values: asked for until they are posted and of the right form.
  if (report.parameters.Count() > 0 && !manager.LoadParameterValues()) {
    std::string table = "<table>";
    int rows = 0;
    int n = -1;
    for (const auto& parameter : report.parameters) {
      ++n;
      if (!IsParameterUsed(report, parameter->parametername)) continue;
      const std::string field = "Param" + std::to_string(n);
      const std::string& type = parameter->parametertype;
      const std::string& lookup = parameter->parameterlookup;
      const size_t dot = lookup.find('.');
      std::string input;
      if (dot != std::string::npos && dot > 0 && dot + 1 < lookup.size()) {
        std::string options;
        if (!ParameterPickList(manager, lookup.substr(0, dot), options, type,
                               lookup.substr(dot + 1)))
          return false;
        input = "<select name=\"" + field + "\">" + options + "</select>\n";
      } else {
        const std::string value = FieldOrDefault(field, parameter->parametervalue);
        if (SameText(type, "date") || SameText(type, "datetime")) {
          input = "<input type=\"text\" name=\"" + field + "\" value=\"" + Esc(value) +
                  "\"/><a class=\"calbutton\" href=\"javascript:scwShow(document.forms[0]." +
                  field + ", document.forms[0]." + field + ");\">&nbsp;Calendar</a>\n";
        } else if (SameText(type, "boolean")) {
          input = "<select name=\"" + field + "\">\n";
          for (const char* v : {"", "true", "false"}) {
            input += std::string("<option value=\"") + v + "\" " +
                     (value == v ? "selected=\"selected\"" : "") + ">" + v + "</option>\n";
          }
          input += "</select>\n";
        } else {
          input = "<input type=\"text\" name=\"" + field + "\" value=\"" + Esc(value) + "\"/>";
        }
      }
      table += "<tr><td>" + Esc(parameter->parametertext) + "</td><td>" + input + "</td></tr>\n";
      ++rows;
    }
    table += "</table>";
    if (rows > 0) {
      ShowSetParameters(table, previewType);
      return true;
    }
  }

  // 11. The values travel with the preview page, so Show All and Show Pages
  // run again with them without asking once more.
  if (report.parameters.Count() > 0)
    hidden += "<input type=\"hidden\" name=\"parametersloaded\" value=\"true\"/>\n";
  int n = 0;
  for (const auto& parameter : report.parameters) {
    hidden += "<input type=\"hidden\" name=\"Param" + std::to_string(n++) + "\" value=\"" +
              Esc(parameter->parametervalue) + "\"/>\n";
  }

  // 12. The run.
  report.split = split;
  std::string html, stylesheet, errorText;
  int errorCode = 0;
  if (!manager.RunReport(html, stylesheet, errorText, errorCode)) {
    SetError(errorCode, errorText);
    return false;
  }

  // 13. PDF, when the renderer is there.
  if (report.output == kOutputPdf && IsRegularFile(settings.princePath)) {
    if (!manager.RenderPdf(sessionFolder + "TempReport", html, stylesheet)) return false;
    const std::string pdf = sessionFolder + "TempReport.PDF";
    if (!IsRegularFile(pdf)) {
      // The renderer ran but made nothing: its own log tells why.
      SetError(kErrApplication, "The PDF renderer made no PDF; see tempreport.log");
      return false;
    }
    TWebResponse& response = Response();
    response.headers.Add("Content-Disposition", "filename=tempreport.pdf");
    response.contentType = "application/pdf";
    response.content.clear();
    response.contentFile = pdf;
    return true;
  }

  // 14. The preview page.
  const int records = manager.RecordCount();
  const int pages = manager.PageCount();
  std::string status = "( <div id=\"reportstatus\">" + std::to_string(records) + " record" +
                       (records == 1 ? "" : "s") + " in " +
                       SecondsText(manager.ElapsedTicks(), TReportManager::TicksPerSecond()) +
                       " seconds</div> )&nbsp;\n";
  std::string headExtra, loadScript, modeButton;
  if (pages > 1 && split) {
    const std::string count = std::to_string(pages);
    headExtra =
        "<script type=\"text/javascript\" language=\"javascript\" src=\"preview.js\"></script>";
    loadScript = "initPageCounter('" + count + "');";
    status += "&nbsp;<a href=\"javascript:setpage(1)\" title=\"First Page\">&lt;&lt;</a>&nbsp;";
    status += "&nbsp;<a href=\"javascript:pageback()\" title=\"Previous Page\">&lt;</a>&nbsp;";
    status += "\n";
    status += "Page <input type=\"text\" name=\"pagenumber\" id=\"pagenumberedit\" ";
    status += "value=\"1\" size=\"3\" maxlength=\"3\" onkeypress=\"return onReturn(event)\" /> of ";
    status += count;
    status += "&nbsp;<a href=\"javascript:pageforward()\" title=\"Next Page\">&gt;</a>&nbsp;";
    status += "&nbsp;<a href=\"javascript:setpage(" + count +
              ")\" title=\"Last Page\">&gt;&gt;</a>&nbsp;";
    status += "\n";
    modeButton = "<input type=\"submit\" name=\"singlepage\" value=\"Show All\"/>\n";
  } else if (pages > 1) {
    modeButton = "<input type=\"submit\" name=\"pagereport\" value=\"Show Pages\"/>\n";
  }
  std::string toolbar;
  if (FieldValue("hidebuttons").empty()) {
    toolbar = "<div id=\"reportbuttons\">\n<b>" + Esc(name) + "</b>&nbsp;" + status + modeButton +
              "<input type=\"button\" value=\"Hide This\" "
              "onclick=\"javascript:document.getElementById('reportbuttons').style.display='none';"
              "\"/>\n" +
              "<input type=\"submit\" name=\"" + closeField + "\" value=\"Close\"/>\n</div>\n";
  }
  Response().content = StyledPageHead("Orvandel", headExtra, stylesheet, loadScript) + FormStart() +
                       toolbar + html + hidden + "</form>" + PageEnd();
  return true;
}

bool TReportProcessor::ParameterPickList(TReportManager& manager, const std::string& table,
                                         std::string& entries, const std::string& parameterType,
                                         const std::string& field) {
  entries.clear();
  TTableStore& store = DatabaseStore();
  if (store.OpenDatabase(manager.Report().database)) {
    TDBQuery query(store.Connection());
    query.readOnly = true;
    query.sql = "SELECT " + QuoteName(field) + " FROM " + QuoteName(table) + ";";
    const int column = query.Open() ? query.FindField(field) : -1;
    if (column >= 0) {
      const bool isDate = SameText(parameterType, "date");
      const bool isTime = SameText(parameterType, "time");
      std::unordered_set<std::string> seen;  // lower case: duplicates regardless of case
      for (query.First(); !query.Eof(); query.Next()) {
        std::string entry;
        TDateTime value = 0;
        if (query.IsNull(column)) {
          continue;
        } else if ((isDate || isTime) && query.AsDateTime(column, value)) {
          entry = FormatDateTime(isDate ? "ddddd" : "t", value);
        } else {
          entry = query.AsString(column);
        }
        if (entry.empty() || !seen.insert(LowerCase(entry)).second) continue;
        entries += "<option>" + Esc(entry) + "</option>\n";
      }
    }
  }
  if (entries.empty()) {
    SetError(kErrParameterListEmpty, table + "." + field);
    return false;
  }
  return true;
}

void TReportProcessor::ShowSetParameters(const std::string& parameterTable,
                                         const std::string& previewType) {
  std::string reportName = FieldValue("reportname");
  if (reportName.empty()) reportName = std::string(kWorkingCopyName);
  const std::string toolbar =
      "<div id=\"menutoolbar\">" +
      MainButton("javascript: document.forms[0].submit();", "Run Report", "Run Report") +
      MainButton(Esc(formUrl), "Back to Reports", "Cancel") + "</div>\n";
  const std::string hidden =
      "<input type=\"hidden\" name=\"previewtype\" value=\"" + Esc(previewType) + "\"/>\n" +
      "<input type=\"hidden\" name=\"parametersloaded\" value=\"true\"/>\n" +
      "<input type=\"hidden\" name=\"reportname\" value=\"" + Esc(reportName) + "\"/></p>\n";
  Response().content = ScriptPageHead("Set Parameters",
                                      "<script type=\"text/javascript\" language=\"javascript\" "
                                      "src=\"scw.js\"></script>\n",
                                      "", "") +
                       FormStart() + toolbar + "\n" + "<div id=\"settingsouter\">" +
                       "<p>Parameters for " + Esc(reportName) + "</p>" + "\n" + ErrorLine() +
                       parameterTable + "\n" + "</div>" + "\n" + hidden + "\n" + "</form>" +
                       PageEnd();
}

}  // namespace orv
