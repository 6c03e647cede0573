/*
 * Previews a graph definition by running a stripped copy of the report and drawing the points that
 * run collects. DrawGraphPreview leads: QueryChartRows has PreviewCopy build the copy, runs it and
 * reads the points back from the hidden graph item, then DrawChartPicture draws them or the sample
 * rows. That item lives inside the copy, so the copy must last until its values have been read.
 */
#include "engine/ChartPreview.h"

#include <algorithm>

#include "base/RegionalFormats.h"
#include "db/TableStore.h"
#include "engine/ChartGenerator.h"
#include "engine/ReportRun.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

// Stops at the first row that parses as a number; no rows at all gives false. The parsed value
// itself is not used.
bool HasNumericValue(const std::vector<TChartRow>& rows) {
  double value = 0;
  return std::any_of(rows.begin(), rows.end(),
                     [&value](const TChartRow& row) { return TextToFloat(row.value, value); });
}

// The report without its layout, with the definition as it stands and one
// hidden item of it where a run feeds it. Returns that item.
TWRGraphField& PreviewCopy(const TWrenReport& report, const TGraphMasterItem& definition,
                           TWrenReport& copy) {
  // Copying through the report's text form lets everything below change the copy while the report
  // stays const.
  copy.ParseText(report.WriteText());
  // A run for the screen, whatever the report's own output.
  copy.output = TOutputFormat::kHtml;
  // Must come before the hidden item is added, which clearing would remove too.
  for (TWRReportSection* section : copy.AllSections()) section->Clear();
  // A definition under the same name is overwritten and an unknown name is added, so unsaved edits
  // are what the run sees.
  const int index = copy.graphs.IndexOfName(definition.graphname);
  TGraphMasterItem& graph = index >= 0 ? *copy.graphs.ItemAt(index) : copy.graphs.Add();
  graph = definition;

  // The group field is split at its first dot: "Orders.Region" looks up "Orders" and "Region".
  // Without a dot, or without such a group, the item goes to the body.
  const size_t dot = definition.graphgroup.find('.');
  const bool grouped =
      dot != std::string::npos &&
      copy.groups.Find(std::string_view(definition.graphgroup).substr(0, dot),
                       std::string_view(definition.graphgroup).substr(dot + 1)) != nullptr;
  TWRReportSection& section = grouped ? copy.footer : copy.body;
  TWRGraphField& item = section.graphfields.Add();
  item.name = definition.graphname;
  // Number 1 is free because the section has just been cleared.
  item.ItemName = section.SectionName + std::string(TWRGraphField::kKindWord) + "1";
  item.width = std::to_string(kPreviewWidth);
  item.height = std::to_string(kPreviewHeight);
  // Fed by the run, never drawn by it.
  item.suppress = true;
  return item;
}

}  // namespace

const std::vector<TChartRow>& SampleChartRows() {
  static const std::vector<TChartRow> rows = {
      {"North", "42"}, {"East", "27"}, {"South", "35"}, {"West", "18"}, {"Centre", "23"}};
  return rows;
}

bool QueryChartRows(TTableStore& store, const TWrenReport& report,
                    const TGraphMasterItem& definition, int maxRecords,
                    const std::string& sessionFolder, std::vector<TChartRow>& rows,
                    std::string& why) {
  // Cleared first, so an early return leaves no rows or reason from a former call.
  rows.clear();
  why.clear();
  if (!report.Connected || !store.Connection().Connected() || !store.Dictionary().Loaded) {
    why = "The report is not connected to its database.";
    return false;
  }
  if (report.tables.Count() == 0) {
    why = "The report has no tables.";
    return false;
  }
  if (definition.graphdata.empty()) {
    why = "The graph shows no field yet.";
    return false;
  }
  // Declared before the run that works on it, and item refers into it.
  TWrenReport copy;
  TWRGraphField& item = PreviewCopy(report, definition, copy);
  TReportRun run(store, sessionFolder, copy);
  run.SetRecordLimit(maxRecords > 0 ? maxRecords : kPreviewRecordLimit);
  std::string html, stylesheet;
  if (!run.Run(html, stylesheet)) {
    why = run.ErrorCode() != 0
              ? "Error " + std::to_string(run.ErrorCode()) + " : " + run.ErrorDetail()
              : "The report's query could not be run.";
    return false;
  }
  // Values decide the number of points: a missing label becomes empty and surplus labels are
  // dropped.
  for (size_t i = 0; i < item.AllValues.size(); ++i)
    rows.push_back(
        {i < item.AllLabels.size() ? item.AllLabels[i] : std::string(), item.AllValues[i]});
  return true;
}

bool DrawChartPicture(const TGraphMasterItem& definition, const std::vector<TChartRow>& rows,
                      int width, int height, const std::string& fileName, std::string& error) {
  error.clear();
  TChartGenerator chart;
  if (!chart.SetSize(std::to_string(width), std::to_string(height))) {
    error = "picture size out of range";
    return false;
  }
  chart.ApplyDefinition(definition);
  // Set after the definition is applied, so PNG holds whatever that call sets.
  chart.Format = TPictureFormat::Png;
  chart.FileName = fileName;
  for (const TChartRow& row : rows) {
    chart.Values.push_back(row.value);
    chart.Labels.push_back(row.label);
  }
  if (!chart.Draw()) {
    error = chart.LastError;
    return false;
  }
  return true;
}

bool DrawGraphPreview(TTableStore* store, const TWrenReport& report,
                      const TGraphMasterItem& definition, const std::string& sessionFolder,
                      int width, int height, TChartPreview& result) {
  // The reset makes Sample the source, so only the query branch below has to change it.
  result = TChartPreview();
  result.fileName = sessionFolder + std::string(kPreviewPictureName);
  std::vector<TChartRow> rows;
  if (!store) {
    result.note = "The report is not connected to its database.";
  } else if (QueryChartRows(*store, report, definition, kPreviewRecordLimit, sessionFolder, rows,
                            result.note)) {
    // Counted before the numeric test, so the count stays even when the samples are drawn.
    result.records = static_cast<int>(rows.size());
    if (HasNumericValue(rows))
      result.source = TPreviewSource::Query;
    else
      result.note = "The first records give the graph no numeric value.";
  }
  std::string error;
  const bool drawn = DrawChartPicture(
      definition, result.source == TPreviewSource::Query ? rows : SampleChartRows(), width, height,
      result.fileName, error);
  // A drawing error replaces the reason for using samples; after a successful drawing that reason
  // stays.
  if (!drawn) result.note = error;
  return drawn;
}

}  // namespace orv
