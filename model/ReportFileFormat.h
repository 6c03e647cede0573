// The report file format: what its reader (ReportFileReader) and its writer
// (ReportFileWriter) share. A report file is an XML-like text without
// attributes, read by a tag scanner of its own and written in a fixed line
// layout that the scanner depends on:
// - single-byte text, every line ended by CR LF (the last one too); the first
//   line is the XML declaration without an encoding, the rest one <report>
//   element;
// - every element of a repeated kind (table, link, formula, parameter, graph,
//   group, layout item) is followed directly by CR LF: the reader steps over
//   two characters after each closing tag of such an element;
// - texts (comments, criteria, formula texts, prompts, graph titles, label
//   texts) are written as character references and decoded on reading; every
//   other value stands between its tags as it is, and one that would not read
//   back is refused by the writer;
// - flags are "yes" and "no" in the report properties, the definitions and
//   the groups; items and sections write only the flags that are set.
// The element names below are the format: files written with them are read
// with them, and older files are read only while they stay as they are.
#pragma once

#include <string_view>

namespace orv {

// The working copy's fixed name inside the session folder.
inline constexpr std::string_view kWorkingCopyName = "TempReport.xml";
// Whether a report name is the working copy's ("TempReport", with or without
// ".xml", without regard to case): no report is saved or run under it.
[[nodiscard]] bool IsWorkingCopyName(std::string_view name);
// Beside the working copy: the name of the report file it was opened from, so
// Save writes back to that file. None for a new report.
inline constexpr std::string_view kOpenedReportName = "TempReport.opened";

namespace reportfile {

// The first line of every file.
inline constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>";

// The element names, compared case-sensitively.
namespace tag {
inline constexpr std::string_view kReport = "report";
// Report properties.
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kAuthor = "author";
inline constexpr std::string_view kCreator = "creator";
inline constexpr std::string_view kComments = "comments";
inline constexpr std::string_view kGridSize = "gridsize";
inline constexpr std::string_view kCreateDate = "createdate";
inline constexpr std::string_view kLastEditDate = "lasteditdate";
inline constexpr std::string_view kPublished = "published";
inline constexpr std::string_view kReadOnly = "readonly";
inline constexpr std::string_view kSplit = "split";
inline constexpr std::string_view kGroup = "group";  // also a group of the groups element
inline constexpr std::string_view kLandscape = "landscape";
inline constexpr std::string_view kShowFormulaErrors = "showformulaerrors";
inline constexpr std::string_view kShowPageHeader = "showpageheader";
inline constexpr std::string_view kShowPageFooter = "showpagefooter";
inline constexpr std::string_view kPageSize = "pagesize";
inline constexpr std::string_view kPageWidth = "pagewidth";    // read, never written
inline constexpr std::string_view kPageHeight = "pageheight";  // read, never written
inline constexpr std::string_view kMarginLeft = "marginleft";
inline constexpr std::string_view kMarginTop = "margintop";
inline constexpr std::string_view kMarginBottom = "marginbottom";
inline constexpr std::string_view kMarginRight = "marginright";
inline constexpr std::string_view kReportUnits = "reportunits";
inline constexpr std::string_view kDatabase = "database";
inline constexpr std::string_view kOutput = "output";
// Record criteria and sort.
inline constexpr std::string_view kSelect = "select";
inline constexpr std::string_view kFunction = "function";
inline constexpr std::string_view kSorting = "sorting";
inline constexpr std::string_view kSort = "sort";
inline constexpr std::string_view kField = "field";  // also a group's field
inline constexpr std::string_view kReverse = "reverse";
// Tables and links.
inline constexpr std::string_view kStructure = "structure";
inline constexpr std::string_view kTable = "table";  // also an item's and a group's table
inline constexpr std::string_view kTableName = "tablename";
inline constexpr std::string_view kIndex = "index";
inline constexpr std::string_view kLeft = "left";
inline constexpr std::string_view kTop = "top";
inline constexpr std::string_view kWidth = "width";    // also an item's width
inline constexpr std::string_view kHeight = "height";  // also an item's and a section's height
inline constexpr std::string_view kLink = "link";
inline constexpr std::string_view kLinkTable = "linktable";
inline constexpr std::string_view kLinkField = "linkfield";
inline constexpr std::string_view kThisField = "thisfield";
inline constexpr std::string_view kJoinType = "jointype";
// Formula and parameter definitions.
inline constexpr std::string_view kFormulae = "formulae";
inline constexpr std::string_view kFormula = "formula";  // also a formula item
inline constexpr std::string_view kFormulaName = "formulaname";
inline constexpr std::string_view kFormulaText = "formulatext";
inline constexpr std::string_view kParameters = "parameters";
inline constexpr std::string_view kParameter = "parameter";  // also a parameter item
inline constexpr std::string_view kParameterName = "parametername";
inline constexpr std::string_view kParameterText = "parametertext";
inline constexpr std::string_view kParameterType = "parametertype";
inline constexpr std::string_view kParameterLookup = "parameterlookup";
inline constexpr std::string_view kParameterValue = "parametervalue";  // only when not empty
// Graph definitions, in the order the writer writes them.
inline constexpr std::string_view kGraphs = "graphs";
inline constexpr std::string_view kGraph = "graph";  // also a graph item
inline constexpr std::string_view kGraphName = "graphname";
inline constexpr std::string_view kGraphType = "graphtype";
inline constexpr std::string_view kGraphGroup = "graphgroup";
inline constexpr std::string_view kGraphData = "graphdata";
inline constexpr std::string_view kGraphLabel = "graphlabel";
inline constexpr std::string_view kGraphSummary = "graphsummary";
inline constexpr std::string_view kGraphHeader = "graphheader";
inline constexpr std::string_view kGraphHeaderAlign = "graphheaderalign";
inline constexpr std::string_view kGraphFooter = "graphfooter";
inline constexpr std::string_view kGraphFooterAlign = "graphfooteralign";
inline constexpr std::string_view kGraphLegendAlign = "graphlegendalign";
inline constexpr std::string_view kGraph3D = "graph3D";
inline constexpr std::string_view kGraphOrthogonal = "graphorthogonal";
inline constexpr std::string_view kGraphLegend = "graphlegend";
inline constexpr std::string_view kGraph3DPercent = "graph3Dpercent";
inline constexpr std::string_view kGraphMarks = "graphmarks";
inline constexpr std::string_view kGraphMarksType = "graphmarkstype";
inline constexpr std::string_view kGraphLegendMaxRows = "graphlegendmaxrows";
inline constexpr std::string_view kGraphPieCircular = "graphpiecircular";
inline constexpr std::string_view kGraphPieExplode = "graphpieexplode";
inline constexpr std::string_view kGraphPieRotation = "graphpierotation";
inline constexpr std::string_view kGraphBarColour = "graphbarcolour";
inline constexpr std::string_view kGraphBarShape = "graphbarshape";
inline constexpr std::string_view kGraphBarOrigin = "graphbarorigin";
inline constexpr std::string_view kGraphLineColour = "graphlinecolour";
inline constexpr std::string_view kGraphLineStair = "graphlinestair";
inline constexpr std::string_view kGraphLinePoints = "graphlinepoints";
inline constexpr std::string_view kGraphPointShape = "graphpointshape";
inline constexpr std::string_view kGraphPointWidth = "graphpointwidth";
inline constexpr std::string_view kGraphPointHeight = "graphpointheight";
inline constexpr std::string_view kGraphAreaColour = "graphareacolour";
inline constexpr std::string_view kGraphAreaStair = "graphareastair";
// Groups.
inline constexpr std::string_view kGroups = "groups";
inline constexpr std::string_view kReverseSort = "reversesort";
inline constexpr std::string_view kGroupHeader = "groupheader";
inline constexpr std::string_view kGroupFooter = "groupfooter";
// Sections and their properties.
inline constexpr std::string_view kHeader = "header";
inline constexpr std::string_view kBody = "body";
inline constexpr std::string_view kFooter = "footer";
inline constexpr std::string_view kPageHeader = "pageheader";
inline constexpr std::string_view kPageFooter = "pagefooter";
inline constexpr std::string_view kFields = "fields";
inline constexpr std::string_view kColour = "colour";  // also an item's background
inline constexpr std::string_view kSuppressGroup = "suppressgroup";
inline constexpr std::string_view kSuppressEmpty = "suppressempty";
inline constexpr std::string_view kNewPageAfter = "newpageafter";
inline constexpr std::string_view kNewPageBefore = "newpagebefore";
// Layout items: their elements, then their values.
inline constexpr std::string_view kTextField = "textfield";
inline constexpr std::string_view kDataField = "datafield";
inline constexpr std::string_view kSummaryField = "summaryfield";
inline constexpr std::string_view kImageField = "imagefield";
inline constexpr std::string_view kBox = "box";
inline constexpr std::string_view kSpecial = "special";
inline constexpr std::string_view kUserText = "usertext";
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kGroupTable = "grouptable";
inline constexpr std::string_view kGroupField = "groupfield";
inline constexpr std::string_view kImage = "image";
inline constexpr std::string_view kStretchFit = "stretchfit";
inline constexpr std::string_view kSuppress = "suppress";
inline constexpr std::string_view kBoxWidth = "boxwidth";
inline constexpr std::string_view kBoxHeight = "boxheight";
inline constexpr std::string_view kBoxLeft = "boxleft";
inline constexpr std::string_view kBoxTop = "boxtop";
inline constexpr std::string_view kBoxColour = "boxcolour";
inline constexpr std::string_view kPosition = "position";
inline constexpr std::string_view kXPos = "x-pos";
inline constexpr std::string_view kYPos = "y-pos";
inline constexpr std::string_view kStyle = "style";
inline constexpr std::string_view kFontName = "font-name";
inline constexpr std::string_view kItalic = "italic";
inline constexpr std::string_view kUnderline = "underline";
inline constexpr std::string_view kBold = "bold";
inline constexpr std::string_view kFontSize = "font-size";
inline constexpr std::string_view kFontColour = "fontcolour";
inline constexpr std::string_view kTextAlign = "textalign";
inline constexpr std::string_view kTextColour = "textcolour";  // written, never read
inline constexpr std::string_view kSelected = "selected";
}  // namespace tag

// The display format of an item: one element inside the item, written only
// when the item has a format. Readers that do not know it never look for it,
// so a file with formats reads there as it did without them. Its names are
// none of the format's element names above, so no value of the item can be
// taken from inside it.
namespace formattag {
inline constexpr std::string_view kDisplayFormat = "displayformat";
inline constexpr std::string_view kDecimals = "decimals";
inline constexpr std::string_view kThousands = "thousands";
inline constexpr std::string_view kCurrency = "currency";  // a text
inline constexpr std::string_view kCurrencyAfter = "currencyafter";
inline constexpr std::string_view kPercent = "percent";
inline constexpr std::string_view kNegative = "negative";  // "brackets"
inline constexpr std::string_view kNegativeRed = "negativered";
inline constexpr std::string_view kDateTimeFormat = "datetimeformat";  // a text
inline constexpr std::string_view kTextCase = "textcase";              // "upper", "lower"
}  // namespace formattag

inline constexpr std::string_view kFormatElementNames[] = {
    formattag::kDisplayFormat, formattag::kDecimals,      formattag::kThousands,
    formattag::kCurrency,      formattag::kCurrencyAfter, formattag::kPercent,
    formattag::kNegative,      formattag::kNegativeRed,   formattag::kDateTimeFormat,
    formattag::kTextCase,
};

// Every element name of the format, each once.
inline constexpr std::string_view kElementNames[] = {
    tag::kReport,
    tag::kName,
    tag::kAuthor,
    tag::kCreator,
    tag::kComments,
    tag::kGridSize,
    tag::kCreateDate,
    tag::kLastEditDate,
    tag::kPublished,
    tag::kReadOnly,
    tag::kSplit,
    tag::kGroup,
    tag::kLandscape,
    tag::kShowFormulaErrors,
    tag::kShowPageHeader,
    tag::kShowPageFooter,
    tag::kPageSize,
    tag::kPageWidth,
    tag::kPageHeight,
    tag::kMarginLeft,
    tag::kMarginTop,
    tag::kMarginBottom,
    tag::kMarginRight,
    tag::kReportUnits,
    tag::kDatabase,
    tag::kOutput,
    tag::kSelect,
    tag::kFunction,
    tag::kSorting,
    tag::kSort,
    tag::kField,
    tag::kReverse,
    tag::kStructure,
    tag::kTable,
    tag::kTableName,
    tag::kIndex,
    tag::kLeft,
    tag::kTop,
    tag::kWidth,
    tag::kHeight,
    tag::kLink,
    tag::kLinkTable,
    tag::kLinkField,
    tag::kThisField,
    tag::kJoinType,
    tag::kFormulae,
    tag::kFormula,
    tag::kFormulaName,
    tag::kFormulaText,
    tag::kParameters,
    tag::kParameter,
    tag::kParameterName,
    tag::kParameterText,
    tag::kParameterType,
    tag::kParameterLookup,
    tag::kParameterValue,
    tag::kGraphs,
    tag::kGraph,
    tag::kGraphName,
    tag::kGraphType,
    tag::kGraphGroup,
    tag::kGraphData,
    tag::kGraphLabel,
    tag::kGraphSummary,
    tag::kGraphHeader,
    tag::kGraphHeaderAlign,
    tag::kGraphFooter,
    tag::kGraphFooterAlign,
    tag::kGraphLegendAlign,
    tag::kGraph3D,
    tag::kGraphOrthogonal,
    tag::kGraphLegend,
    tag::kGraph3DPercent,
    tag::kGraphMarks,
    tag::kGraphMarksType,
    tag::kGraphLegendMaxRows,
    tag::kGraphPieCircular,
    tag::kGraphPieExplode,
    tag::kGraphPieRotation,
    tag::kGraphBarColour,
    tag::kGraphBarShape,
    tag::kGraphBarOrigin,
    tag::kGraphLineColour,
    tag::kGraphLineStair,
    tag::kGraphLinePoints,
    tag::kGraphPointShape,
    tag::kGraphPointWidth,
    tag::kGraphPointHeight,
    tag::kGraphAreaColour,
    tag::kGraphAreaStair,
    tag::kGroups,
    tag::kReverseSort,
    tag::kGroupHeader,
    tag::kGroupFooter,
    tag::kHeader,
    tag::kBody,
    tag::kFooter,
    tag::kPageHeader,
    tag::kPageFooter,
    tag::kFields,
    tag::kColour,
    tag::kSuppressGroup,
    tag::kSuppressEmpty,
    tag::kNewPageAfter,
    tag::kNewPageBefore,
    tag::kTextField,
    tag::kDataField,
    tag::kSummaryField,
    tag::kImageField,
    tag::kBox,
    tag::kSpecial,
    tag::kUserText,
    tag::kType,
    tag::kGroupTable,
    tag::kGroupField,
    tag::kImage,
    tag::kStretchFit,
    tag::kSuppress,
    tag::kBoxWidth,
    tag::kBoxHeight,
    tag::kBoxLeft,
    tag::kBoxTop,
    tag::kBoxColour,
    tag::kPosition,
    tag::kXPos,
    tag::kYPos,
    tag::kStyle,
    tag::kFontName,
    tag::kItalic,
    tag::kUnderline,
    tag::kBold,
    tag::kFontSize,
    tag::kFontColour,
    tag::kTextAlign,
    tag::kTextColour,
    tag::kSelected,
};

// "yes"/"no" as the report properties, definitions and groups write them.
[[nodiscard]] inline std::string_view YesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace reportfile
}  // namespace orv
