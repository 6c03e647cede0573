// The report run and preview flow of TReportProcessor: the parameters page,
// the pick lists of parameter values, the preview page with its page counter,
// and the PDF download.
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/RegionalFormats.h"
#include "base/Settings.h"
#include "base/TextEncoding.h"
#include "db/DBAccess.h"
#include "designer/DesignerController.h"
#include "engine/PagePieces.h"
#include "engine/PrintEngine.h"
#include "model/ParameterForms.h"
#include "model/ReportReferences.h"
#include "pagekit/PageNames.h"
#include "pages/PageController.h"
#include "run/RunService.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

// The form's implicit submission button, so Enter in a field runs the report
// as Run Report does: it posts nothing of its own and is kept out of view and
// out of the tab order, the toolbar link being the visible way.
std::string DefaultSubmit() {
  return EmptyTag("input", {{"type", "submit"},
                            {"class", "defaultsubmit"},
                            {"value", "Run Report"},
                            {"tabindex", "-1"}});
}

// Elapsed ticks as seconds rounded to 3 decimals, in the shortest form.
std::string SecondsText(std::int64_t ticks, std::int64_t ticksPerSecond) {
  const double seconds = static_cast<double>(ticks) / static_cast<double>(ticksPerSecond);
  return FloatToStr(std::round(seconds * 1000.0) / 1000.0);
}

// The runs that may be cancelled, by session and run id, and the cancels
// that came before their run.
class TRunTable {
 public:
  static TRunTable& Instance() {
    static TRunTable table;
    return table;
  }

  void Add(const std::string& key, TCancelFlag& flag) {
    std::lock_guard<std::mutex> hold(mutex_);
    Prune();
    runs_[key] = &flag;
    if (early_.erase(key) > 0) flag.Cancel();
  }
  void Remove(const std::string& key, const TCancelFlag& flag) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = runs_.find(key);
    if (it != runs_.end() && it->second == &flag) runs_.erase(it);
  }
  void Cancel(const std::string& key) {
    std::lock_guard<std::mutex> hold(mutex_);
    Prune();
    if (auto it = runs_.find(key); it != runs_.end()) {
      it->second->Cancel();
      return;
    }
    // A bounded memory: cancels for runs that never come are forgotten.
    if (early_.size() < kMaxEarly) early_[key] = Clock::now();
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxEarly = 4096;
  void Prune() {
    const Clock::time_point old = Clock::now() - std::chrono::minutes(1);
    std::erase_if(early_, [&](const auto& item) { return item.second < old; });
  }

  std::mutex mutex_;
  std::map<std::string, TCancelFlag*> runs_;
  std::map<std::string, Clock::time_point> early_;
};

// The preview page as the run writes it (TPageSink): the head with the
// run's stylesheet and the form's start before the report's first part, then
// the report as it comes; the caller writes the rest once the run has ended.
// A report shown page by page is held by the run to its end, so its page
// count is known for the page counter in the head.
class TPreviewPage final : public TPageSink {
 public:
  TPreviewPage(TPageContext& context, bool split) : context_(context), split_(split) {}

  bool Begin(std::string_view stylesheet, int pages) override {
    std::string headExtra, loadScript;
    if (pages > 1 && split_) {
      headExtra = ScriptFile("preview.js");
      loadScript =
          std::string(names::script::kInitPageCounter) + "('" + std::to_string(pages) + "');";
    }
    TWebResponse& response = context_.Response();
    response.content.clear();
    started_ = true;
    return response.Send(context_.StyledPageHead("Orvandel",
                                                 TPageContext::StylesheetLink("preview.css") +
                                                     TPageContext::RunProgressHead() + headExtra,
                                                 stylesheet, loadScript) +
                         context_.FormStart());
  }
  bool Write(std::string_view html) override { return context_.Response().Send(html); }
  [[nodiscard]] bool Started() const { return started_; }

 private:
  TPageContext& context_;
  bool split_;
  bool started_ = false;
};

std::string RunKey(const std::string& sessionId, const std::string& runId) {
  return sessionId + "\n" + runId;
}

std::string ContentDisposition(std::string_view type, std::string_view fileName) {
  // The quoted name keeps what any client reads safely; filename* carries
  // the exact name in UTF-8 for those that read it.
  std::string plain, encoded;
  bool exact = true;
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto percent = [&](unsigned char byte) {
    encoded += '%';
    encoded += kHex[byte >> 4];
    encoded += kHex[byte & 15];
  };
  const std::string name = ValidUtf8(fileName);
  for (size_t i = 0; i < name.size();) {
    const char c = name[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      // One "_" for the whole character, every byte of it encoded.
      const size_t start = i;
      (void)NextCodePoint(name, i);
      plain += '_';
      exact = false;
      for (size_t k = start; k < i; ++k) percent(static_cast<unsigned char>(name[k]));
      continue;
    }
    ++i;
    const bool printable = byte >= 0x20 && byte < 0x7f;
    if (printable && c != '"' && c != '\\') {
      plain += c;
    } else {
      plain += '_';
      exact = false;
    }
    if (std::isalnum(byte)) {
      encoded += c;
    } else if (std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      percent(byte);
    }
  }
  std::string header = std::string(type) + "; filename=\"" + plain + "\"";
  if (!exact) header += "; filename*=UTF-8''" + encoded;
  return header;
}

}  // namespace

std::string InlineContentDisposition(std::string_view fileName) {
  return ContentDisposition("inline", fileName);
}

std::string AttachmentContentDisposition(std::string_view fileName) {
  return ContentDisposition("attachment", fileName);
}

bool IsRunId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void CancelRun(const std::string& sessionId, const std::string& runId) {
  if (sessionId.empty() || !IsRunId(runId)) return;
  TRunTable::Instance().Cancel(RunKey(sessionId, runId));
}

TRegisteredRun::TRegisteredRun(std::string sessionId, std::string runId, TCancelFlag& flag)
    : key_(RunKey(sessionId, runId)), flag_(flag) {
  TRunTable::Instance().Add(key_, flag_);
}

TRegisteredRun::~TRegisteredRun() { TRunTable::Instance().Remove(key_, flag_); }

void TReportProcessor::CancelRunRequest() {
  CancelRun(context_.DatabaseStore().sessionId, context_.FieldValue("cancelrun"));
  AnswerCancelled();
}

void TReportProcessor::AnswerCancelled() {
  TWebResponse& response = context_.Response();
  response.status = 204;
  response.content.clear();
  response.contentFile.clear();
  response.headers.Remove("Content-Disposition");
}

void TReportProcessor::MarkRunDone() {
  const std::string runId = context_.FieldValue("runid");
  if (IsRunId(runId)) context_.SetCookie("rundone", runId);
}

void TReportProcessor::SendRunFile(TOutputFormat output, const std::string& file,
                                   const std::string& documentName) {
  const TOutputKind& kind = OutputKind(output);
  const std::string shownName = documentName + std::string(kind.extension);
  TWebResponse& response = context_.Response();
  // A PDF opens in the browser; the spreadsheets are downloads.
  response.headers.Add("Content-Disposition", output == TOutputFormat::kPdf
                                                  ? InlineContentDisposition(shownName)
                                                  : AttachmentContentDisposition(shownName));
  response.contentType = std::string(kind.contentType);
  response.content.clear();
  response.contentFile = file;
  response.removeContentFile = true;  // the run's own file: gone once sent
  MarkRunDone();
}

void TReportProcessor::ShowPreviewFailure() {
  std::string message =
      std::to_string(context_.ErrorCode()) + " - " + context_.ErrorMessage(context_.ErrorCode());
  if (!context_.ErrorDetail().empty()) message += "\n" + context_.ErrorDetail();
  context_.ShowServerError(message, true);
}

bool TReportProcessor::PreviewReport(const std::string& previewType) {
  const TProgramSettings settings = CurrentSettings();
  TTableStore& store = context_.DatabaseStore();
  const std::optional<TOutputFormat> output = OutputFromName(context_.FieldValue("outputformat"));

  // The run stops when its client goes away or its page cancels it.
  TCancelFlag ownFlag;
  TCancelFlag& cancel = context_.Request().cancel ? *context_.Request().cancel : ownFlag;
  std::optional<TRegisteredRun> registered;
  if (const std::string runId = context_.FieldValue("runid");
      IsRunId(runId) && !store.sessionId.empty())
    registered.emplace(store.sessionId, runId, cancel);

  // 1. Which file: a report of the list, or the session's working copy.
  std::string folder = settings.reportsFolder;
  std::string name = context_.FieldValue("reportname");
  std::string closeField = "cancelpreview";
  if (name.empty()) name = std::string(kWorkingCopyName);
  const bool workingCopy = SameText(name, kWorkingCopyName);
  if (workingCopy) {
    folder = context_.sessionFolder;
    closeField = "canceltemppreview";
  }
  // 2. A folder that is not there is told as such, before any file in it is looked for.
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    context_.ShowServerError("Report folder not found\r\n", true);
    return true;
  }
  std::string path = folder + std::string(kWorkingCopyName);
  if (!workingCopy) {
    std::optional<std::string> file = ReportFileOf(folder, name);
    if (!file || !RightsOnFile(*file).runnable) {
      context_.SetError(kErrOpenReportFile, name);
      return false;
    }
    path = *file;
  }

  // 3. What the preview page carries back to Show All, Show Pages and Close.
  std::string hidden;
  if (!context_.FieldValue("previewedit").empty()) hidden += HiddenInput("editing", name) + "\n";
  hidden += HiddenInput(names::id::kReportname, name) + "\n";

  // 4. The report, in the request's designer controller.
  TReportManager& manager = Designer();
  if (!manager.LoadWorkingCopy(path)) return false;
  TWrenReport& report = manager.Report();

  // 5.-8. The report's database, and its dictionary unless the dispatcher
  // loaded it already; posted designer fields (only to the working copy: a
  // report of the list is run as it is saved, and never written over the
  // working copy), the table tree and the check against the dictionary.
  if (TStatus opened = OpenReportDatabase(report, store); !opened.ok()) {
    context_.SetError(opened);
    return false;
  }
  // The run's pictures and files go to the session folder.
  if (!manager.EnsureFolder(context_.sessionFolder)) {
    context_.SetError(kErrCreateFolder, context_.sessionFolder);
    return false;
  }
  if (workingCopy) manager.ApplyRequest(false, context_.sessionFolder);
  if (TStatus prepared = PrepareReportRun(report, store); !prepared.ok()) {
    context_.SetError(prepared);
    return false;
  }

  // 9. Split mode.
  bool split = report.split;
  if (!context_.FieldValue("pagereport").empty())
    split = true;
  else if (!context_.FieldValue("singlepage").empty())
    split = false;

  // 10. Parameter values: asked for until they are posted and of the right
  // form. The page posts them by place ("Param" + n); the run takes them by name.
  TParameterValues values;
  int place = 0;
  for (const auto& parameter : report.parameters)
    values.emplace_back(parameter->parametername,
                        context_.FieldValue("Param" + std::to_string(place++)));
  bool ask = false;
  if (report.parameters.Count() > 0) {
    ask = context_.FieldValue(names::field::kParametersloaded).empty();
    if (!ask) {
      if (TStatus taken = SetParameterValues(report, values); !taken.ok()) {
        context_.SetError(taken);
        ask = true;
      }
    }
  }
  if (ask) {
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
        // The entry chosen before stays chosen when the page comes back.
        std::string options;
        if (!ParameterPickList(manager, lookup.substr(0, dot), options, type,
                               lookup.substr(dot + 1),
                               context_.FieldOrDefault(field, parameter->parametervalue)))
          return false;
        input = Select(field, TRaw(options)) + "\n";
      } else {
        const std::string value = context_.FieldOrDefault(field, parameter->parametervalue);
        if (SameText(type, "date") || SameText(type, "datetime")) {
          const std::string show = "javascript:" + std::string(names::script::kScwShow) +
                                   "(document.forms[0]." + field + ", document.forms[0]." + field +
                                   ");";
          input = TextInput(field, value) +
                  Element("a", {{"class", "calbutton"}, {"href", show}}, TRaw("&nbsp;Calendar")) +
                  "\n";
        } else if (SameText(type, "boolean")) {
          std::string options = "\n";
          for (const char* v : {"", "true", "false"}) options += Option(v, v, value == v) + "\n";
          input = Select(field, TRaw(options)) + "\n";
        } else {
          input = TextInput(field, value);
        }
        // The form a typed value must have, beside the field it is typed in.
        if (const TParameterForm* form = ParameterFormOf(type); form && !form->shown.empty())
          input += Element("span", {{"class", "parameterform"}}, form->shown);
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
    hidden += HiddenInput(names::field::kParametersloaded, "true") + "\n";
  int n = 0;
  for (const auto& parameter : report.parameters)
    hidden += HiddenInput("Param" + std::to_string(n++), parameter->parametervalue) + "\n";

  // Downloads are offered under the report's name (a report file's name; the
  // working copy's title).
  std::string documentName = workingCopy ? report.name : ExtractFileName(path);
  if (!workingCopy && EndsText(documentName, ".xml")) documentName.resize(documentName.size() - 4);
  if (Trim(documentName).empty()) documentName = "Report";

  if (cancel.Cancelled()) {
    AnswerCancelled();
    return true;
  }
  // 12. The run, as the document it becomes: the records as a spreadsheet
  // when asked for (the same records the run would show, with the same
  // parameter values); a PDF asked for at run time, or the report's own
  // output when no other is asked for, is run as a report whose output is
  // PDF (every page shown, pictures read from their folders), but as a web
  // page when no renderer is there to make one.
  TRunOrder order;
  order.output = output.value_or(report.output);
  if (order.output == TOutputFormat::kHtmlDocument) order.output = TOutputFormat::kHtml;
  if (order.output == TOutputFormat::kPdf && !IsRegularFile(settings.princePath))
    order.output = TOutputFormat::kHtml;
  order.parameters = std::move(values);
  order.folder = context_.sessionFolder;
  order.title = Trim(report.name).empty() ? documentName : report.name;
  order.cancel = &cancel;
  report.split = split;
  // The working copy is read and written by now: the run, however long,
  // holds up no other request of the session.
  context_.ReleaseSessionLock();
  if (order.output != TOutputFormat::kHtml) {
    const TRunResult result = RunReport(report, store, order);
    if (result.status.code() == kErrRunCancelled) {
      AnswerCancelled();
      return true;
    }
    if (!result.status.ok()) {
      context_.SetError(result.status);
      return false;
    }
    SendRunFile(order.output, result.file, documentName);
    return true;
  }

  // 13. The preview page, written as the run makes it (TPreviewPage): the
  // head and the report first, then what only the run's end tells, the
  // toolbar with its counts, which preview.css shows above the report.
  TPreviewPage page(context_, split);
  order.sink = &page;
  const TRunResult result = RunReport(report, store, order);
  const bool ran = result.status.ok();
  if (!page.Started()) {
    // Nothing has gone out: the answer is still free to be another.
    context_.Response().content.clear();
    if (cancel.Cancelled()) {
      AnswerCancelled();
      return true;
    }
    if (!ran) {
      context_.SetError(result.status);
      return false;
    }
  }
  // The working copy by the name the user knows it by.
  const std::string shown = workingCopy ? OpenReportCaption() : name;
  std::string end;
  if (ran) {
    const long long records = result.records;
    const int pages = result.pages;
    std::string status = "( <div id=\"reportstatus\">" + std::to_string(records) + " record" +
                         (records == 1 ? "" : "s") + " in " +
                         SecondsText(result.elapsedTicks, TPrintEngine::TicksPerSecond()) +
                         " seconds</div> )&nbsp;\n";
    std::string modeButton;
    if (pages > 1 && split) {
      const std::string count = std::to_string(pages);
      status +=
          "&nbsp;" +
          Link("javascript:" + std::string(names::script::kSetpage) + "(1)", "First Page", "<<") +
          "&nbsp;";
      status +=
          "&nbsp;" +
          Link("javascript:" + std::string(names::script::kPageback) + "()", "Previous Page", "<") +
          "&nbsp;";
      status += "\n";
      // The page number field has always had a space before its "/>".
      status += "Page <input type=\"text\" name=\"pagenumber\" id=\"" +
                std::string(names::id::kPagenumberedit) + "\" ";
      status += "value=\"1\" size=\"3\" maxlength=\"3\" onkeypress=\"return " +
                std::string(names::script::kOnReturn) + "(event)\" /> of ";
      status += count;
      status +=
          "&nbsp;" +
          Link("javascript:" + std::string(names::script::kPageforward) + "()", "Next Page", ">") +
          "&nbsp;";
      status += "&nbsp;" +
                Link("javascript:" + std::string(names::script::kSetpage) + "(" + count + ")",
                     "Last Page", ">>") +
                "&nbsp;";
      status += "\n";
      modeButton = SubmitButton("singlepage", "Show All") + "\n";
    } else if (pages > 1) {
      modeButton = SubmitButton("pagereport", "Show Pages") + "\n";
    }
    end = PreviewToolbar(shown, status + modeButton, closeField, settings.princeAvailable);
  } else {
    // Part of the page went out before the run failed: the page element it
    // was writing is closed and the error stands below it, in view, with the
    // toolbar to leave by.
    context_.SetError(result.status);
    end = "</div>\n<div class=\"runfailed\">" + context_.ErrorLine() + "</div>\n" +
          PreviewToolbar(shown, "", closeField, settings.princeAvailable);
  }
  (void)page.Write(end + hidden + "</form>" + context_.PageEnd());
  return true;
}

std::string TReportProcessor::PreviewToolbar(const std::string& shown, const std::string& status,
                                             const std::string& closeField, bool pdfOffered) {
  if (!context_.FieldValue("hidebuttons").empty()) return {};
  // The same report, with the same parameter values, as another output.
  std::string outputButtons;
  auto outputButton = [&](std::string_view value, std::string_view caption,
                          std::string_view title) {
    outputButtons += Element("button",
                             {{"type", "submit"},
                              {"name", "outputformat"},
                              {"value", value},
                              {"class", "outputbutton"},
                              {"title", title}},
                             caption) +
                     "\n";
  };
  if (pdfOffered) outputButton("pdf", "PDF", "Open as PDF");
  outputButton("csv", "CSV", "Download as CSV");
  outputButton("xlsx", "Excel", "Download as an Excel workbook");
  // The toolbar has the look of the other pages (preview.css); once hidden,
  // a small button in the corner brings it back.
  return "<div id=\"reportbuttons\">\n<b>" + Esc(shown) + "</b>&nbsp;" + status + outputButtons +
         EmptyTag("input", {{"type", "button"},
                            {"value", "Hide This"},
                            {"onclick",
                             "javascript:document.getElementById('reportbuttons').style."
                             "display='none';document.getElementById('showbuttons').style."
                             "display='block';"}}) +
         "\n" + SubmitButton(closeField, "Close") + "\n</div>\n" +
         EmptyTag("input", {{"type", "button"},
                            {"id", "showbuttons"},
                            {"value", "Show Toolbar"},
                            {"title", "Show the toolbar again"},
                            {"onclick",
                             "javascript:document.getElementById('reportbuttons').style."
                             "display='';this.style.display='none';"}}) +
         "\n";
}

bool TReportProcessor::ParameterPickList(TReportManager& manager, const std::string& table,
                                         std::string& entries, const std::string& parameterType,
                                         const std::string& field, const std::string& chosen) {
  entries.clear();
  TTableStore& store = context_.DatabaseStore();
  if (store.OpenDatabase(manager.Report().database)) {
    TDBQuery query(store.Connection());
    query.readOnly = true;
    query.sql = "SELECT " + QuoteName(field) + " FROM " + QuoteName(table) + ";";
    if (!query.Open()) {
      // The server's own reason, rather than an empty list.
      context_.SetError(query.Status());
      return false;
    }
    const int column = query.FindField(field);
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
        entries += (entry == chosen ? Element("option", {{"selected", "selected"}}, entry)
                                    : Option(entry)) +
                   "\n";
      }
    }
  }
  if (entries.empty()) {
    context_.SetError(kErrParameterListEmpty, table + "." + field);
    return false;
  }
  return true;
}

void TReportProcessor::ShowSetParameters(const std::string& parameterTable,
                                         const std::string& previewType) {
  std::string reportName = context_.FieldValue("reportname");
  if (reportName.empty()) reportName = std::string(kWorkingCopyName);
  // The working copy by the name the user knows it by.
  const std::string shown =
      SameText(reportName, kWorkingCopyName) ? OpenReportCaption() : reportName;
  const std::string toolbar =
      "<div id=\"menutoolbar\">" +
      context_.MainButton("javascript: document.forms[0].submit();", "Run Report", "Run Report") +
      context_.MainButton(context_.formUrl, "Back to Reports", "Cancel") + "</div>\n";
  std::string hidden = HiddenInput(names::field::kPreviewtype, previewType) + "\n" +
                       HiddenInput(names::field::kParametersloaded, "true") + "\n" +
                       HiddenInput(names::id::kReportname, reportName) + "</p>\n";
  // The output asked for comes once the values are in.
  if (const std::optional<TOutputFormat> output =
          OutputFromName(context_.FieldValue("outputformat")))
    hidden += HiddenInput("outputformat", OutputFormatName(*output)) + "\n";
  context_.Response().content =
      context_.ScriptPageHead(
          "Set Parameters", ScriptFile("scw.js") + "\n" + TPageContext::RunProgressHead(), "", "") +
      context_.FormStart() + toolbar + "\n" + "<div id=\"settingsouter\">" + "<p>Parameters for " +
      Esc(shown) + "</p>" + "\n" + context_.ErrorLine() + parameterTable + DefaultSubmit() + "\n" +
      "</div>" + "\n" + hidden + "\n" + "</form>" + context_.PageEnd();
}

}  // namespace orv
