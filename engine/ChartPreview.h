// The designer's live look at a graph definition: the chart drawn as the
// definition stands (before it is saved), from the first records of the
// report's query, or from sample values when the report has none to give.
//
// Contract:
// - The report is only read: the query runs on a copy of it that holds no
//   layout items but one hidden graph item of the definition, placed where
//   a run feeds it as the report would (the report footer when the
//   definition's group field names a report group: one point per group with
//   the definition's summary; otherwise the body: one point per record).
//   The copy keeps the tables, links, groups, sort, formulas, parameters and
//   record criteria, so the points are those the report's chart would get
//   from the same records.
// - At most the given number of records is read (kPreviewRecordLimit by
//   default), so a preview costs the same for any table size.
// - The picture is a PNG file in the session folder, written atomically;
//   the run writes nothing else there. Failures are values: the functions
//   return false with the reason as text, never throw.
// - The table store, when given, must be open on the report's database with
//   its dictionary loaded, as for a run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

class TGraphMasterItem;
class TTableStore;
class TWrenReport;

struct TChartRow {
  std::string label;
  std::string value;  // points whose value is no number are not drawn
};

inline constexpr int kPreviewRecordLimit = 50;
inline constexpr std::string_view kPreviewPictureName = "graphpreview.png";
// The preview's size when the page asks for none.
inline constexpr int kPreviewWidth = 400, kPreviewHeight = 300;

// Five labelled values for a definition that has no data to show.
[[nodiscard]] const std::vector<TChartRow>& SampleChartRows();

// The points the first maxRecords records of the report's query give the
// definition (see the contract). False, with the reason in why, when the
// report cannot be run for them: no connection or dictionary, the report not
// Connected, no tables, no data field, or a run error (its code and detail).
// True may still give no numeric value.
[[nodiscard]] bool QueryChartRows(TTableStore& store, const TWrenReport& report,
                                  const TGraphMasterItem& definition, int maxRecords,
                                  const std::string& sessionFolder, std::vector<TChartRow>& rows,
                                  std::string& why);

// Draws the definition's chart from rows as a PNG picture of width × height
// into fileName. False, with the reason in error, for a type that draws
// nothing, rows without a numeric value, a size out of range or a failed
// write.
[[nodiscard]] bool DrawChartPicture(const TGraphMasterItem& definition,
                                    const std::vector<TChartRow>& rows, int width, int height,
                                    const std::string& fileName, std::string& error);

enum class TPreviewSource { Query, Sample };

struct TChartPreview {
  std::string fileName;  // the picture written: sessionFolder + kPreviewPictureName
  TPreviewSource source = TPreviewSource::Sample;
  int records = 0;   // rows the query gave (0 for samples)
  std::string note;  // why the samples were drawn, or why nothing was
};

// The live preview: the query's rows when a store is given and they hold a
// numeric value, the sample values otherwise; written as sessionFolder +
// kPreviewPictureName (sessionFolder ends in "/"). False, with the reason in
// result.note, when no picture could be drawn or written (a type that draws
// nothing, a size out of range, a folder that cannot be written).
[[nodiscard]] bool DrawGraphPreview(TTableStore* store, const TWrenReport& report,
                                    const TGraphMasterItem& definition,
                                    const std::string& sessionFolder, int width, int height,
                                    TChartPreview& result);

}  // namespace orv
