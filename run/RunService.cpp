#include "run/RunService.h"

#include <optional>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/Metrics.h"
#include "base/SessionKeys.h"
#include "base/Settings.h"
#include "db/TableStore.h"
#include "engine/PrintEngine.h"
#include "engine/ReportExport.h"
#include "model/ReportReferences.h"
#include "model/WrenReport.h"
#include "run/HtmlDocument.h"
#include "run/PdfOutput.h"
#include "run/StatementStopper.h"

namespace orv {

namespace {

// Takes a finished engine run's counts; its error otherwise (never code 0).
bool TakeRun(const TPrintEngine& engine, bool ran, TRunResult& result) {
  result.streamed = engine.Streamed();
  if (!ran) {
    result.status = engine.Status();
    // Every failure of the run has its code; only a run that made no page at
    // all ends without one.
    if (result.status.ok()) result.status = {kErrUnknownEngine, "the report made no page"};
    return false;
  }
  result.records = engine.RecordCount();
  result.pages = engine.PageCount();
  result.elapsedTicks = engine.ElapsedTicks();
  return true;
}

// The engine of a run, set up as the order asks.
struct TEngineRun {
  TEngineRun(TWrenReport& report, TTableStore& store, const TRunOrder& order)
      : engine(store, order.folder, report) {
    engine.SetCancelFlag(order.cancel);
    engine.SetProgress(order.progress);
  }
  TPrintEngine engine;
};

// The preview's page: to the sink as it is made, or kept whole.
void MakePage(TWrenReport& report, TTableStore& store, const TRunOrder& order, TRunResult& result) {
  report.output = TOutputFormat::kHtml;
  TEngineRun run(report, store, order);
  if (order.sink) {
    TakeRun(run.engine, run.engine.RunInto(*order.sink), result);
    return;
  }
  const bool ran = run.engine.Run(result.html, result.stylesheet) && !result.html.empty();
  TakeRun(run.engine, ran, result);
}

// One page with every page of the report, its stylesheet and pictures inside.
void MakeHtmlDocument(TWrenReport& report, TTableStore& store, const TRunOrder& order,
                      TRunResult& result) {
  report.output = TOutputFormat::kHtml;
  report.split = false;  // a document has no page counter
  TEngineRun run(report, store, order);
  std::string html, stylesheet;
  const bool ran = run.engine.Run(html, stylesheet) && !html.empty();
  if (!TakeRun(run.engine, ran, result)) return;
  std::string folder = order.folder;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  const TProgramSettings settings = CurrentSettings();
  const std::vector<TPictureSource> sources = {
      {settings.imageUrlPrefix, settings.imagesFolder},
      {"sessions/" + ExtractFileName(folder) + "/", order.folder}};
  const std::string title = Trim(order.title).empty() ? report.name : order.title;
  result.html = HtmlDocument(title, stylesheet, html, sources);
}

void MakePdfOutput(TWrenReport& report, TTableStore& store, const TRunOrder& order,
                   TRunResult& result) {
  // Every page shown, pictures read from their folders.
  report.output = TOutputFormat::kPdf;
  TEngineRun run(report, store, order);
  MakePdf(run.engine, report, order, result);
}

// The records as a spreadsheet: the same records the run would show, with
// the same parameter values.
void MakeExport(TWrenReport& report, TTableStore& store, const TRunOrder& order,
                TRunResult& result) {
  // The run's own name, so two downloads of one session never meet.
  const std::string path = order.folder + "TempReport-" + NewSessionId().substr(0, 8) +
                           std::string(OutputKind(order.output).extension);
  TExportOptions options;
  options.cancel = order.cancel;
  options.progress = order.progress;
  TExportStats stats;
  result.status = ExportReport(report, store, order.output, path, options, &stats);
  result.records = stats.records;
  result.elapsedTicks = stats.elapsedTicks;
  if (result.status.ok()) result.file = path;
}

using TMaker = void (*)(TWrenReport&, TTableStore&, const TRunOrder&, TRunResult&);

struct TOutputRow {
  TOutputKind kind;
  TMaker make;
};

// Every output: its word is the vocabulary's (OutputFormatName).
constexpr TOutputRow kOutputs[] = {
    {{TOutputFormat::kHtml, ".html", "text/html; charset=UTF-8"}, MakePage},
    {{TOutputFormat::kHtmlDocument, ".html", "text/html; charset=UTF-8"}, MakeHtmlDocument},
    {{TOutputFormat::kPdf, ".pdf", "application/pdf"}, MakePdfOutput},
    {{TOutputFormat::kCsv, ".csv", "text/csv; charset=utf-8"}, MakeExport},
    {{TOutputFormat::kXlsx, ".xlsx",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
     MakeExport},
};

const TOutputRow& RowOf(TOutputFormat output) {
  for (const TOutputRow& row : kOutputs)
    if (row.kind.format == output) return row;
  return kOutputs[0];
}

}  // namespace

const TOutputKind& OutputKind(TOutputFormat output) { return RowOf(output).kind; }

std::optional<TOutputFormat> OutputFromName(std::string_view name) {
  const std::string_view word = Trim(name);
  for (const TOutputRow& row : kOutputs)
    if (SameText(word, OutputFormatName(row.kind.format))) return row.kind.format;
  return std::nullopt;
}

TStatus OpenReportDatabase(TWrenReport& report, TTableStore& store) {
  // A store already on the report's database (the dispatcher's) is kept.
  const TDBConnection& connection = store.Connection();
  const bool open = connection.Connected() && connection.database == report.database;
  if (!open && !store.OpenDatabase(report.database)) return store.Status();
  const bool loaded =
      store.Dictionary().Loaded && SameText(store.DictionaryDatabase(), report.database);
  if (!loaded && !store.LoadDictionary(report.database)) return store.Status();
  return {};
}

TStatus PrepareReportRun(TWrenReport& report, TTableStore& store) {
  if (TStatus opened = OpenReportDatabase(report, store); !opened.ok()) return opened;
  TWRTable* root = report.tables.RootTable();
  MarkTableUsage(report, root);
  PruneTables(report, root);
  if (!ValidateFields(report, &store.Dictionary())) {
    std::string missing;
    for (const std::string& field : report.MissingFields)
      missing += (missing.empty() ? "" : ", ") + field;
    return {kErrFieldsNotFound, missing};
  }
  return {};
}

TRunResult RunReport(TWrenReport& report, TTableStore& store, const TRunOrder& order) {
  TRunResult result;
  result.status = PrepareReportRun(report, store);
  if (!result.status.ok()) return result;
  if (report.parameters.Count() > 0 || !order.parameters.empty()) {
    result.status = SetParameterValues(report, order.parameters);
    if (!result.status.ok()) return result;
  }
  if (order.cancel && order.cancel->Cancelled()) {
    result.status = {kErrRunCancelled, {}};
    return result;
  }
  std::optional<TStatementStopper> stopper;
  if (order.cancel) stopper.emplace(*order.cancel, store);
  {
    static const TCancelFlag kNeverCancelled;
    const std::string_view extension = OutputKind(order.output).extension;
    TRunMeter meter(std::string(extension.substr(1)),
                    order.cancel ? *order.cancel : kNeverCancelled);
    RowOf(order.output).make(report, store, order, result);
  }
  stopper.reset();
  if (result.status.ok() && order.output == TOutputFormat::kPdf) CountPdfPages(result.pages);
  // A run stopped on purpose says so, whatever step noticed first.
  if (!result.status.ok() && order.cancel && order.cancel->Cancelled())
    result.status = {kErrRunCancelled, {}};
  return result;
}

}  // namespace orv
