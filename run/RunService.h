// The run service: one report run to one output, for every caller (the
// preview and its downloads, the report list's output links, "orvandel
// run"). It readies the report (its database, dictionary, table tree and the
// check of its fields), takes the parameter values by name, runs the engine
// or the export and gives back a status and what the run made.
//
// Contract:
// - The report is changed by the run: parameter values, the table tree, its
//   output and, for a document, split. The store is the account's; its
//   connection is opened on the report's database unless it is already.
// - The run's folder (TRunOrder::folder) must exist; the run's pictures and
//   the files it makes go there. A file the result names is the caller's to
//   remove.
// - A cancel flag set from another thread stops the run (error 818): the
//   record loop within kCancelCheckInterval records, a statement the server
//   is still working on at once, a PDF renderer still running.
// - Failures are values, never code 0: the status the step that failed set.
// - Adding an output: a word in TOutputFormat (model/ReportVocabulary.h) and a
//   row of the output table in RunService.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/CancelFlag.h"
#include "base/Status.h"
#include "model/ReportVocabulary.h"
#include "run/RunParameters.h"

namespace orv {

class TPageSink;
class TTableStore;
class TWrenReport;

// What one run is asked for.
struct TRunOrder {
  TOutputFormat output = TOutputFormat::kHtml;
  TParameterValues parameters;
  std::string folder;  // ends in "/"
  // The title of a document (PDF, HTML document); empty: the report's name.
  std::string title;
  const TCancelFlag* cancel = nullptr;
  // Called on the run's thread every kCancelCheckInterval records read.
  std::function<void(long long records)> progress;
  // The preview's page, written as it is made (the HTML output). Without a
  // sink the page's HTML and stylesheet are in the result.
  TPageSink* sink = nullptr;
};

// What it made.
struct TRunResult {
  TStatus status;
  std::string html;        // the HTML document, or the page without a sink
  std::string stylesheet;  // the page's, without a sink
  std::string file;        // PDF, CSV, Excel: the file in the run's folder
  bool streamed = false;   // part of the page went to the sink before a failure
  long long records = 0;   // records shown, or rows exported
  int pages = 0;
  std::int64_t elapsedTicks = 0;  // TPrintEngine::TicksPerSecond a second
};

// An output's file extension (with its dot) and content type.
struct TOutputKind {
  TOutputFormat format;
  std::string_view extension;
  std::string_view contentType;
};
[[nodiscard]] const TOutputKind& OutputKind(TOutputFormat output);
// "html", "pdf", "csv" or "xlsx", without regard to case or surrounding
// spaces; "html" is the page. None for anything else.
[[nodiscard]] std::optional<TOutputFormat> OutputFromName(std::string_view name);

// The store opened on the report's database (unless it is already) with its
// dictionary loaded (unless it is already): 100 naming the database, or
// the server's error.
[[nodiscard]] TStatus OpenReportDatabase(TWrenReport& report, TTableStore& store);

// The first step of every run, apart for callers that ask for parameter
// values in between: OpenReportDatabase, the table tree built and every
// field checked against the dictionary (601 naming the missing ones).
[[nodiscard]] TStatus PrepareReportRun(TWrenReport& report, TTableStore& store);

// The whole run.
[[nodiscard]] TRunResult RunReport(TWrenReport& report, TTableStore& store, const TRunOrder& order);

}  // namespace orv
