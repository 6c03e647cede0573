// The report run and preview flow of TReportProcessor: the parameters page,
// the pick lists of parameter values, the preview page with its page counter,
// and the PDF download.
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/RegionalFormats.h"
#include "base/Settings.h"
#include "db/DBAccess.h"
#include "designer/DesignerController.h"
#include "engine/PagePieces.h"
#include "engine/PrintEngine.h"
#include "engine/ReportExport.h"
#include "model/ReportReferences.h"
#include "pagekit/PageNames.h"
#include "pages/PageController.h"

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

// The output a request asks for ("outputformat"); kOwn: the report's own.
enum class TOutput { kOwn, kHtml, kPdf, kCsv, kXlsx };

TOutput OutputOf(std::string_view name) {
  const std::string n = LowerCase(Trim(name));
  if (n == "html") return TOutput::kHtml;
  if (n == "pdf") return TOutput::kPdf;
  if (n == "csv") return TOutput::kCsv;
  if (n == "xlsx") return TOutput::kXlsx;
  return TOutput::kOwn;
}

std::string_view OutputName(TOutput output) {
  switch (output) {
    case TOutput::kHtml:
      return "html";
    case TOutput::kPdf:
      return "pdf";
    case TOutput::kCsv:
      return "csv";
    case TOutput::kXlsx:
      return "xlsx";
    case TOutput::kOwn:
      break;
  }
  return {};
}

// The run's statement on the server, stopped once the run is cancelled: a
// run waiting for the server's rows cannot look at its flag, so the
// statement is ended from a second connection of the same account (one may
// always end one's own connection), which frees the server's thread at once
// and ends the wait with an error.
class TStatementStopper {
 public:
  TStatementStopper(const TCancelFlag& cancel, TTableStore& store) : cancel_(cancel) {
    TDBQuery query(store.Connection());
    query.sql = "SELECT CONNECTION_ID()";
    if (!query.Open() || query.Eof()) return;
    id_ = query.AsString(0);
    if (id_.empty() || id_.find_first_not_of("0123456789") != std::string::npos) return;
    killer_.Configure({}, store.user, store.password, store.host, store.port, store.protocol,
                      store.security);
    thread_ = std::thread([this] { Watch(); });
  }
  ~TStatementStopper() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  TStatementStopper(const TStatementStopper&) = delete;
  TStatementStopper& operator=(const TStatementStopper&) = delete;

 private:
  void Watch() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!done_) {
      if (cancel_.Cancelled()) {
        hold.unlock();
        if (!killer_.Connect()) return;
        TDBQuery kill(killer_);
        kill.readOnly = false;
        kill.sql = "KILL CONNECTION " + id_;
        // Failing, the statement ends at the server's next write all the same.
        static_cast<void>(kill.Open());
        return;
      }
      ended_.wait_for(hold, std::chrono::milliseconds(50));
    }
  }

  const TCancelFlag& cancel_;
  std::string id_;
  TDBConnection killer_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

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
  // the exact name (Latin-1 here, UTF-8 on the wire) for those that read it.
  std::string plain, encoded;
  bool exact = true;
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto percent = [&](unsigned char byte) {
    encoded += '%';
    encoded += kHex[byte >> 4];
    encoded += kHex[byte & 15];
  };
  for (const char c : fileName) {
    const auto byte = static_cast<unsigned char>(c);
    const bool printable = byte >= 0x20 && byte < 0x7f;
    if (printable && c != '"' && c != '\\') {
      plain += c;
    } else {
      plain += '_';
      exact = false;
    }
    if (std::isalnum(byte) && byte < 0x80) {
      encoded += c;
    } else if (std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
      encoded += c;
    } else if (byte >= 0x80) {
      percent(static_cast<unsigned char>(0xC0 | (byte >> 6)));
      percent(static_cast<unsigned char>(0x80 | (byte & 0x3F)));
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

bool TReportProcessor::SendExport(TReportManager& manager, TExportFormat format,
                                  const std::string& documentName, TCancelFlag& cancel) {
  if (context_.sessionFolder.empty()) {
    context_.SetError(kErrSave, "no session folder");
    return false;
  }
  TTableStore& store = context_.DatabaseStore();
  const std::string extension(ExportExtension(format));
  // The run's own name, as the PDF's, so two downloads of one session never meet.
  const std::string path =
      context_.sessionFolder + "TempReport-" + NewSessionId().substr(0, 8) + "." + extension;
  TExportOptions options;
  options.cancel = &cancel;
  TStatus status;
  // As a run does: the export holds up no other request of the session.
  context_.ReleaseSessionLock();
  {
    TStatementStopper stopper(cancel, store);
    status = ExportReport(manager.Report(), store, format, path, options);
  }
  if (!status.ok()) {
    if (cancel.Cancelled()) {
      AnswerCancelled();
      return true;
    }
    context_.SetError(status);
    return false;
  }
  TWebResponse& response = context_.Response();
  response.headers.Add("Content-Disposition",
                       AttachmentContentDisposition(documentName + "." + extension));
  response.contentType = std::string(ExportContentType(format));
  response.content.clear();
  response.contentFile = path;
  response.removeContentFile = true;  // the run's own file: gone once sent
  MarkRunDone();
  return true;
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
  const TOutput output = OutputOf(context_.FieldValue("outputformat"));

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
  if (!manager.PrepareRun(workingCopy, context_.sessionFolder)) return false;

  // 9. Split mode.
  bool split = report.split;
  if (!context_.FieldValue("pagereport").empty())
    split = true;
  else if (!context_.FieldValue("singlepage").empty())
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
  // The records as a spreadsheet, when asked for: the same records the run
  // would show, with the same parameter values.
  if (output == TOutput::kCsv || output == TOutput::kXlsx) {
    return SendExport(manager, output == TOutput::kCsv ? TExportFormat::kCsv : TExportFormat::kXlsx,
                      documentName, cancel);
  }

  // 12. The run, as the document it becomes: a PDF asked for at run time is
  // run as a report whose own output is PDF (every page shown, pictures
  // read from their folders), and a report whose own output is PDF is run
  // as a web page when no renderer is there to make one. For PDF its HTML
  // is kept for the renderer.
  const bool pdfWanted =
      output == TOutput::kPdf || (output == TOutput::kOwn && report.output == TOutputFormat::kPdf);
  const bool toPdf = pdfWanted && IsRegularFile(settings.princePath);
  report.output = toPdf ? TOutputFormat::kPdf : TOutputFormat::kHtml;
  report.split = split;
  manager.SetCancelFlag(&cancel);
  if (toPdf) {
    std::string stylesheet;
    TStatus runError;
    bool ran = false;
    {
      TStatementStopper stopper(cancel, store);
      ran = manager.RunReport(stylesheet, runError);
    }
    if (cancel.Cancelled()) {
      AnswerCancelled();
      return true;
    }
    if (!ran) {
      context_.SetError(runError);
      return false;
    }
    // 13. The PDF, titled with the report's title.
    const std::string title = Trim(report.name).empty() ? documentName : report.name;
    std::string pdf;
    if (!manager.RenderPdf(context_.sessionFolder + "TempReport", manager.PdfDocument(title),
                           stylesheet, pdf)) {
      if (cancel.Cancelled()) {
        AnswerCancelled();
        return true;
      }
      return false;
    }
    if (!IsRegularFile(pdf)) {
      // The renderer ran but made nothing: its own log tells why.
      context_.SetError(kErrUnknownApplication, "The PDF renderer made no PDF; see tempreport.log");
      return false;
    }
    TWebResponse& response = context_.Response();
    response.headers.Add("Content-Disposition", InlineContentDisposition(documentName + ".pdf"));
    response.contentType = "application/pdf";
    response.content.clear();
    response.contentFile = pdf;
    response.removeContentFile = true;  // the run's own file: gone once sent
    MarkRunDone();
    return true;
  }

  // 14. The preview page, written as the run makes it (TPreviewPage): the
  // head and the report first, then what only the run's end tells, the
  // toolbar with its counts, which preview.css shows above the report.
  TPreviewPage page(context_, split);
  TStatus runError;
  bool ran = false;
  {
    TStatementStopper stopper(cancel, store);
    ran = manager.RunReportInto(page, runError);
  }
  if (!page.Started()) {
    // Nothing has gone out: the answer is still free to be another.
    context_.Response().content.clear();
    if (cancel.Cancelled()) {
      AnswerCancelled();
      return true;
    }
    if (!ran) {
      context_.SetError(runError);
      return false;
    }
  }
  // The working copy by the name the user knows it by.
  const std::string shown = workingCopy ? OpenReportCaption() : name;
  std::string end;
  if (ran) {
    const int records = manager.RecordCount();
    const int pages = manager.PageCount();
    std::string status = "( <div id=\"reportstatus\">" + std::to_string(records) + " record" +
                         (records == 1 ? "" : "s") + " in " +
                         SecondsText(manager.ElapsedTicks(), TPrintEngine::TicksPerSecond()) +
                         " seconds</div> )&nbsp;\n";
    std::string modeButton;
    if (pages > 1 && split) {
      const std::string count = std::to_string(pages);
      status +=
          "&nbsp;" +
          Link("javascript:" + std::string(names::script::kSetpage) + "(1)", "First Page", "<<") +
          "&nbsp;";
      status += "&nbsp;" +
                Link("javascript:" + std::string(names::script::kPageback) + "()",
                     "Previous Page", "<") +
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
    context_.SetError(runError);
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
  if (const TOutput output = OutputOf(context_.FieldValue("outputformat")); output != TOutput::kOwn)
    hidden += HiddenInput("outputformat", OutputName(output)) + "\n";
  context_.Response().content =
      context_.ScriptPageHead(
          "Set Parameters", ScriptFile("scw.js") + "\n" + TPageContext::RunProgressHead(), "", "") +
      context_.FormStart() + toolbar + "\n" + "<div id=\"settingsouter\">" + "<p>Parameters for " +
      Esc(shown) + "</p>" + "\n" + context_.ErrorLine() + parameterTable + DefaultSubmit() + "\n" +
      "</div>" + "\n" + hidden + "\n" + "</form>" + context_.PageEnd();
}

}  // namespace orv
