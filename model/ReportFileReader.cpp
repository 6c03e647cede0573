// Reading the report file: the tag scanner and the reader of every part of
// the report.
#include "model/ReportFileReader.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"

namespace orv {

// ---- The tag scanner -----------------------------------------------------------

namespace reportfile {

// Returns the 1-based position of the "<" so that 0 can mean "not found"; callers take one off
// before cutting the text. The name must be followed by ">" or a space, which keeps names that
// begin alike apart: looking for "graph" in "<graphs><graph>" passes over position 1, where an "s"
// follows, and returns 9.
size_t FindOpen(std::string_view name, std::string_view text) {
  const std::string needle = "<" + std::string(name);
  size_t from = 0;
  while (from < text.size()) {
    const size_t at = text.find(needle, from);
    if (at == std::string_view::npos) return 0;
    const size_t next = at + needle.size();
    // A text that ends right after the bare name is no match, and the length is tested first so
    // that text[next] is never read past the end.
    if (next < text.size() && (text[next] == '>' || text[next] == ' ')) return at + 1;
    from = at + 1;
  }
  return 0;
}

// Returns the 1-based position just after the closing ">", or 0 for none. For "<a>x</a>", eight
// characters long, that is 9, so the result less one is the length of the text up to and including
// the closing tag.
size_t FindClose(std::string_view name, std::string_view text) {
  const std::string needle = "</" + std::string(name) + ">";
  const size_t at = text.find(needle);
  if (at == std::string_view::npos) return 0;
  return at + needle.size() + 1;
}

// The element handed back runs from its own "<" to the ">" of its closing tag, both tags included.
// It is a view into text, so text must outlive it. The first closing tag of the name ends it, so
// an element must not hold another of the same name. An absent element gives false without a
// message; only an opened and unclosed one is reported.
bool ElementText(std::string_view name, std::string_view text, std::string_view& element,
                 std::vector<std::string>* messages) {
  element = {};
  const size_t open = FindOpen(name, text);
  if (open == 0) return false;
  // The closing tag counts only after the opening one, so a stray closing tag
  // earlier in a hand-edited file cannot produce an element that ends before
  // it starts.
  const std::string_view rest = text.substr(open - 1);
  // Searching rest rather than text makes close count from the opening tag, so close - 1 is the
  // element's length.
  const size_t close = FindClose(name, rest);
  if (close == 0) {
    if (messages) messages->push_back(std::string(kMsgSectionNotClosed) + std::string(name));
    return false;
  }
  element = rest.substr(0, close - 1);
  return true;
}

// Gives what stands between the tags, or def when the element is absent or empty. The result tells
// the two apart: true only for a non-empty value found in the text, false when value holds def, so
// "<width></width>" with the default "120" gives "120" and false.
bool ElementValue(std::string_view name, std::string_view text, std::string& value,
                  std::string_view def) {
  std::string_view element;
  value.clear();
  if (ElementText(name, text, element)) {
    // The value starts after the first ">", which passes over the whole opening tag, also one with
    // something after a space in it.
    size_t i = element.find('>');
    i = (i == std::string_view::npos) ? element.size() : i + 1;
    while (i < element.size()) {
      // Closing tags are dropped wherever they stand, while opening tags of inner elements stay in
      // the value: "<sort><field>A</field></sort>" yields "<field>A". Values are therefore taken
      // from innermost elements, except where only their being non-empty matters.
      if (element[i] == '<' && i + 1 < element.size() && element[i + 1] == '/') {
        const size_t end = element.find('>', i);
        if (end == std::string_view::npos) break;
        i = end + 1;
        continue;
      }
      value += element[i];
      ++i;
    }
  }
  if (!value.empty()) return true;
  value.assign(def);
  return false;
}

// Collects the elements of one name in file order, as views into text. False means an opening tag
// had no closing tag; the elements found before it are still in the list, and callers go on with
// those.
bool Elements(std::string_view name, std::string_view text,
              std::vector<std::string_view>& elements) {
  elements.clear();
  std::string_view rest = text;
  for (;;) {
    const size_t open = FindOpen(name, rest);
    if (open == 0) return true;
    rest = rest.substr(open - 1);
    const size_t close = FindClose(name, rest);
    if (close == 0) return false;
    elements.push_back(rest.substr(0, close - 1));
    // Step over the CR LF the writer puts after every repeated element; the
    // rest always shrinks, so the scan ends.
    const size_t next = close + 1;
    // An element that ends the text without a line end puts next beyond its size, where substr
    // would throw; the test turns that into an empty rest, and the next FindOpen ends the loop.
    rest = next < rest.size() ? rest.substr(next) : std::string_view();
  }
}

// The count is set even when the result is false; it then covers the complete elements ahead of
// the unclosed one.
bool CountElements(std::string_view name, std::string_view text, int& count) {
  std::vector<std::string_view> elements;
  const bool complete = Elements(name, text, elements);
  count = static_cast<int>(elements.size());
  return complete;
}

std::string_view NthElement(std::string_view name, std::string_view text, int n) {
  // Past an opening tag without a closing tag no later element can close
  // either, so the elements Elements finds are all there are.
  std::vector<std::string_view> elements;
  (void)Elements(name, text, elements);
  // n counts from 1, and a number outside 1 to the count gives an empty view. Each call scans the
  // text afresh, so a loop over all elements is better served by one call of Elements.
  if (n < 1 || n > static_cast<int>(elements.size())) return {};
  return elements[static_cast<size_t>(n - 1)];
}

}  // namespace reportfile

namespace tag = reportfile::tag;
using reportfile::Elements;
using reportfile::ElementText;
using reportfile::ElementValue;

namespace {

// ---- Reading -------------------------------------------------------------------

// Values that are not texts hold characters above 255 as references.
std::string Value(std::string_view name, std::string_view text, std::string_view def = {}) {
  std::string value;
  // The result can be ignored because ElementValue has already put def into value when nothing was
  // found. The default goes through the same decoding as a value from the file.
  ElementValue(name, text, value, def);
  return DecodeFileValue(value);
}

// A broken character reference keeps the text as it stands rather than losing
// it.
std::string Unescaped(std::string_view name, std::string_view text) {
  std::string raw;
  // Texts hold their special characters as references, so a "<" typed by the user does not look
  // like a tag while ElementValue picks the text out; decoding has to come after it.
  ElementValue(name, text, raw);
  std::string decoded;
  if (!DecodeCharRefs(raw, decoded)) return raw;
  return decoded;
}

// Anything but "yes" in any case is false, and so is an absent element. This suits items and
// sections, which write only the flags that are set.
bool IsYes(std::string_view name, std::string_view text) {
  return SameText(Value(name, text), "yes");
}

// The report properties are read with this looser form, which takes a single "y" too.
bool IsYesOrY(std::string_view name, std::string_view text) {
  const std::string value = Value(name, text);
  return SameText(value, "yes") || SameText(value, "y");
}

// The value when present; the field keeps what it has otherwise.
void TakeIfPresent(std::string_view name, std::string_view text, std::string& field) {
  std::string value;
  // An element that is there but empty counts as absent, so "<colour></colour>" leaves the colour
  // the field already has.
  if (ElementValue(name, text, value)) field = DecodeFileValue(value);
}

// A missing or unreadable number leaves the field alone, so the value the item was created with
// serves as its default.
void TakeInteger(std::string_view name, std::string_view text, int& field) {
  if (const auto number = StrToInt(Value(name, text))) field = *number;
}

std::string ErrorReadingSection(std::string_view name) {
  return std::string(kMsgErrorReadingSection) + "\"" + std::string(name) + "\"";
}

// The item's display format, when it has one; absent parts stay unset.
void ReadDisplayFormat(std::string_view item, TDisplayFormat& format) {
  namespace ft = reportfile::formattag;
  // Clearing first means that an item without the element ends with an unset format, whatever the
  // caller passed in.
  format = TDisplayFormat();
  std::string_view e;
  if (!ElementText(ft::kDisplayFormat, item, e)) return;
  // A number out of range is dropped, not clamped: 30 is taken, while 31 or -2 leaves decimals at
  // kAsValue.
  if (const auto decimals = StrToInt(Value(ft::kDecimals, e));
      decimals && *decimals >= 0 && *decimals <= TDisplayFormat::kMaxDecimals)
    format.decimals = *decimals;
  format.thousands = IsYes(ft::kThousands, e);
  format.currency = Unescaped(ft::kCurrency, e);
  format.currencyAfter = IsYes(ft::kCurrencyAfter, e);
  format.percent = IsYes(ft::kPercent, e);
  // Only the word "brackets" turns this on; any other value means a plain minus sign.
  format.negativeBrackets = SameText(Value(ft::kNegative, e), "brackets");
  format.negativeRed = IsYes(ft::kNegativeRed, e);
  format.dateTime = Unescaped(ft::kDateTimeFormat, e);
  const std::string textCase = Value(ft::kTextCase, e);
  // Any other word matches neither test and leaves kCaseAsIs from the reset above.
  if (SameText(textCase, "upper")) format.textCase = TDisplayFormat::kCaseUpper;
  if (SameText(textCase, "lower")) format.textCase = TDisplayFormat::kCaseLower;
}

// What every layout item reads first, before the values of its kind.
struct TItemCommon {
  // Kept as the text of the file, without a check that positions and sizes are numbers. Width,
  // height and the font have defaults; the position, font colour and alignment are empty when
  // absent.
  std::string xpos, ypos, fontcolour, textalign, fontsize, width, height, fontname;
  TItemCommon(std::string_view text, const TReportDefaults& defaults)
      : xpos(Value(tag::kXPos, text)),
        ypos(Value(tag::kYPos, text)),
        fontcolour(Value(tag::kFontColour, text)),
        textalign(Value(tag::kTextAlign, text)),
        fontsize(Value(tag::kFontSize, text, defaults.fontSize)),
        width(Value(tag::kWidth, text, "100")),
        height(Value(tag::kHeight, text, "20")),
        fontname(Value(tag::kFontName, text, defaults.fontName)) {}

  // Used on its own by image and graph items, which take no font from the file.
  void Position(TWRReportField& item) const {
    item.xpos = xpos;
    item.ypos = ypos;
    item.width = width;
    item.height = height;
  }
  // Position and size, font, colours, alignment and the five flags.
  void All(TWRReportField& item, std::string_view text) const {
    Position(item);
    item.fontsize = fontsize;
    item.fontname = fontname;
    item.fontcolour = fontcolour;
    item.textalign = textalign;
    // Unlike the font values this one is not read in the constructor: an absent colour must keep
    // the item's own preset instead of becoming empty.
    TakeIfPresent(tag::kColour, text, item.colour);
    item.selected = IsYes(tag::kSelected, text);
    item.suppress = IsYes(tag::kSuppress, text);
    item.italic = IsYes(tag::kItalic, text);
    item.underline = IsYes(tag::kUnderline, text);
    item.bold = IsYes(tag::kBold, text);
  }
};

// Reads every element with tag into a new item of the collection, naming it
// section name + kind word + its number.
template <class List, class ReadOne>
void ReadItems(List& list, std::string_view tag, std::string_view kind,
               const TWRReportSection& section, std::string_view text,
               const TReportDefaults& defaults, ReadOne readOne) {
  // An unclosed element ends the list without a message here; the items before it are still read.
  std::vector<std::string_view> elements;
  (void)Elements(tag, text, elements);
  for (std::string_view element : elements) {
    // The item joins the list before it is filled, so Count() below already includes it and the
    // first item of a kind gets number 1.
    auto& item = list.Add();
    const TItemCommon common(element, defaults);
    readOne(item, element, common);
    item.ItemName = section.SectionName + std::string(kind) + std::to_string(list.Count());
  }
}

// What differs between the sections: the page header and page footer are read with both flags off,
// all others with both on.
struct TSectionKinds {
  bool graphs;     // graph items are read
  bool pageFlags;  // newpageafter and newpagebefore are read
};

// Reads the section's own properties and then its items kind by kind, so the order of items of
// different kinds in the file is not kept. Each search for a property covers the whole section
// element, items included, and the first element of a name wins; height and colour, which items
// have too, must therefore stand ahead of the items.
void ReadSection(TWRReportSection& section, std::string_view text, TSectionKinds kinds,
                 const TReportDefaults& defaults) {
  section.height = Value(tag::kHeight, text, defaults.groupHeight);
  TakeIfPresent(tag::kColour, text, section.colour);
  std::string any;
  // Any non-empty value sets this flag, whatever the word; the other flags here need "yes".
  section.suppressgroup = ElementValue(tag::kSuppressGroup, text, any);
  section.suppressempty = IsYes(tag::kSuppressEmpty, text);
  if (kinds.pageFlags) {
    section.newpageafter = IsYes(tag::kNewPageAfter, text);
    section.newpagebefore = IsYes(tag::kNewPageBefore, text);
  }

  ReadItems(section.labelfields, tag::kTextField, TWRLabelField::kKindWord, section, text, defaults,
            [](TWRLabelField& item, std::string_view e, const TItemCommon& c) {
              item.usertext = Unescaped(tag::kUserText, e);
              c.All(item, e);
            });
  ReadItems(section.datafields, tag::kDataField, TWRDataField::kKindWord, section, text, defaults,
            [](TWRDataField& item, std::string_view e, const TItemCommon& c) {
              item.table = Value(tag::kTable, e);
              item.name = Value(tag::kName, e);
              // The format is looked up inside this item's element only, so it cannot be taken
              // from a neighbouring item.
              ReadDisplayFormat(e, item.displayformat);
              c.All(item, e);
            });
  ReadItems(section.summaryfields, tag::kSummaryField, TWRSummaryField::kKindWord, section, text,
            defaults, [](TWRSummaryField& item, std::string_view e, const TItemCommon& c) {
              item.table = Value(tag::kTable, e);
              item.name = Value(tag::kName, e);
              item.SetTypeByName(Value(tag::kType, e));
              item.grouptable = Value(tag::kGroupTable, e);
              item.groupfield = Value(tag::kGroupField, e);
              ReadDisplayFormat(e, item.displayformat);
              c.All(item, e);
            });
  // Parameter and formula items have nothing of their own but the name.
  const auto readNamed = [](auto& item, std::string_view e, const TItemCommon& c) {
    item.name = Value(tag::kName, e);
    ReadDisplayFormat(e, item.displayformat);
    c.All(item, e);
  };
  // The tag is also that of a parameter definition. The two do not mix because this search sees
  // only the section's text, and the definitions are searched for inside the parameters element.
  ReadItems(section.parameterfields, tag::kParameter, TWRParameterField::kKindWord, section, text,
            defaults, readNamed);
  ReadItems(section.formulafields, tag::kFormula, TWRFormulaField::kKindWord, section, text,
            defaults, readNamed);
  ReadItems(section.imagefields, tag::kImageField, TWRImageField::kKindWord, section, text,
            defaults, [](TWRImageField& item, std::string_view e, const TItemCommon& c) {
              // Images take position, size, colour and two flags one by one instead of through
              // All, which would also set font values and alignment.
              TakeIfPresent(tag::kImage, e, item.image);
              c.Position(item);
              item.stretchfit = IsYes(tag::kStretchFit, e);
              TakeIfPresent(tag::kColour, e, item.colour);
              item.selected = IsYes(tag::kSelected, e);
              item.suppress = IsYes(tag::kSuppress, e);
            });
  ReadItems(section.specialfields, tag::kSpecial, TWRSpecialField::kKindWord, section, text,
            defaults, [](TWRSpecialField& item, std::string_view e, const TItemCommon& c) {
              item.type = Value(tag::kType, e);
              c.All(item, e);
            });
  // Boxes have size and position elements of their own, so the common values are left unused and
  // their defaults do not apply: a box without boxwidth gets an empty width, not "100".
  ReadItems(section.boxfields, tag::kBox, TWRBoxField::kKindWord, section, text, defaults,
            [](TWRBoxField& item, std::string_view e, const TItemCommon&) {
              item.width = Value(tag::kBoxWidth, e);
              item.height = Value(tag::kBoxHeight, e);
              item.xpos = Value(tag::kBoxLeft, e);
              item.ypos = Value(tag::kBoxTop, e);
              TakeIfPresent(tag::kBoxColour, e, item.colour);
              item.selected = IsYes(tag::kSelected, e);
              item.suppress = IsYes(tag::kSuppress, e);
            });
  // Where graphs are not allowed, graph elements in the text are passed over without a message.
  if (kinds.graphs) {
    ReadItems(section.graphfields, tag::kGraph, TWRGraphField::kKindWord, section, text, defaults,
              [](TWRGraphField& item, std::string_view e, const TItemCommon& c) {
                item.name = Value(tag::kName, e);
                c.Position(item);
                item.selected = IsYes(tag::kSelected, e);
                item.suppress = IsYes(tag::kSuppress, e);
              });
  }
}

// Replaces the tables by those of a structure element. A structure beyond
// the bounds of tables and links is refused before anything is built: the
// tables stay as they were and the bound error is returned.
TStatus ReadStructure(TWRTables& tables, std::string_view text) {
  std::vector<std::string_view> tableElements;
  (void)Elements(tag::kTable, text, tableElements);
  // Runs parallel to tableElements: entry i holds the links of table i. The views collected for
  // counting are used again below, so the links are not scanned for twice.
  std::vector<std::vector<std::string_view>> linkElements(tableElements.size());
  size_t links = 0;
  // With too many tables the links are not even looked for; links stays 0 and the number of tables
  // alone decides the check.
  if (tableElements.size() <= static_cast<size_t>(kMaxReportTables)) {
    for (size_t i = 0; i < tableElements.size(); ++i) {
      (void)Elements(tag::kLink, tableElements[i], linkElements[i]);
      links += linkElements[i].size();
    }
  }
  if (TStatus bounds = CheckStructureBounds(tableElements.size(), links); !bounds.ok())
    return bounds;

  // From here on nothing can be refused, so the old tables are given up only once the new
  // structure has passed its bounds.
  tables.DestroyAll();
  for (size_t i = 0; i < tableElements.size(); ++i) {
    const std::string_view t = tableElements[i];
    TWRTable& table = tables.Add();
    table.tablename = Value(tag::kTableName, t);
    table.index = Value(tag::kIndex, t);
    table.width = Value(tag::kWidth, t, "120");
    table.height = Value(tag::kHeight, t, "120");
    table.left = Value(tag::kLeft, t);
    table.top = Value(tag::kTop, t);
    for (std::string_view l : linkElements[i]) {
      // All four arguments are texts, so a swapped pair would still compile: the order is linked
      // table, linked field, join type, this table's field.
      table.links.Add(Value(tag::kLinkTable, l), Value(tag::kLinkField, l),
                      Value(tag::kJoinType, l), Value(tag::kThisField, l));
    }
  }
  return {};
}

// Fills a newly added graph definition. Numbers keep the item's presets when absent, but flags
// become false and plain values empty. Header and footer are texts of the user and so are decoded
// from character references.
void ReadGraph(TGraphMasterItem& g, std::string_view e) {
  g.graphname = Value(tag::kGraphName, e);
  g.SetTypeByName(Value(tag::kGraphType, e));
  g.graphgroup = Value(tag::kGraphGroup, e);
  g.graphdata = Value(tag::kGraphData, e);
  g.graphlabel = Value(tag::kGraphLabel, e);
  g.SetSummaryByName(Value(tag::kGraphSummary, e));
  g.graphheader = Unescaped(tag::kGraphHeader, e);
  g.graphheaderalign = Value(tag::kGraphHeaderAlign, e);
  g.graphfooter = Unescaped(tag::kGraphFooter, e);
  g.graphfooteralign = Value(tag::kGraphFooterAlign, e);
  g.graphlegendalign = Value(tag::kGraphLegendAlign, e);
  g.graph3D = IsYes(tag::kGraph3D, e);
  g.graphorthogonal = IsYes(tag::kGraphOrthogonal, e);
  g.graphlegend = IsYes(tag::kGraphLegend, e);
  TakeInteger(tag::kGraph3DPercent, e, g.graph3Dpercent);
  g.graphmarks = IsYes(tag::kGraphMarks, e);
  g.graphmarkstype = Value(tag::kGraphMarksType, e);
  TakeInteger(tag::kGraphLegendMaxRows, e, g.graphlegendmaxrows);
  g.graphpiecircular = IsYes(tag::kGraphPieCircular, e);
  TakeInteger(tag::kGraphPieExplode, e, g.graphpieexplode);
  TakeInteger(tag::kGraphPieRotation, e, g.graphpierotation);
  g.graphbarcolour = IsYes(tag::kGraphBarColour, e);
  g.graphbarshape = Value(tag::kGraphBarShape, e);
  TakeInteger(tag::kGraphBarOrigin, e, g.graphbarorigin);
  g.graphlinecolour = IsYes(tag::kGraphLineColour, e);
  g.graphlinestair = IsYes(tag::kGraphLineStair, e);
  g.graphlinepoints = IsYes(tag::kGraphLinePoints, e);
  g.graphpointshape = Value(tag::kGraphPointShape, e);
  TakeInteger(tag::kGraphPointWidth, e, g.graphpointwidth);
  TakeInteger(tag::kGraphPointHeight, e, g.graphpointheight);
  g.graphareacolour = IsYes(tag::kGraphAreaColour, e);
  g.graphareastair = IsYes(tag::kGraphAreaStair, e);
}

// The report properties from the file's text in UTF-8.
void ReadProperties(TWrenReport& r, std::string_view text) {
  // A copy of the settings held for the whole function: d refers into it, and all properties see
  // the same state even if the settings change meanwhile.
  const TProgramSettings settings = CurrentSettings();
  const TReportDefaults& d = settings.reportDefaults;
  // Every property is searched for in the whole report, and the first element of its name wins.
  // Items use "name" too, so the properties must stand at the head of the file.
  r.name = Value(tag::kName, text);
  r.author = Value(tag::kAuthor, text);
  r.creator = Value(tag::kCreator, text);
  r.lasteditdate = Value(tag::kLastEditDate, text);
  r.createdate = Value(tag::kCreateDate, text);
  r.gridsize = Value(tag::kGridSize, text);
  r.database = Value(tag::kDatabase, text);
  r.pagewidth = Value(tag::kPageWidth, text, d.pageWidth);
  r.pageheight = Value(tag::kPageHeight, text, d.pageHeight);
  r.marginleft = Value(tag::kMarginLeft, text, d.marginLeft);
  r.marginright = Value(tag::kMarginRight, text, d.marginRight);
  r.margintop = Value(tag::kMarginTop, text, d.marginTop);
  r.marginbottom = Value(tag::kMarginBottom, text, d.marginBottom);
  r.reportunits = Value(tag::kReportUnits, text, d.units);
  // A report saved for PDF opens as HTML where princeAvailable is false, as does one with any
  // other word or none.
  r.output = (SameText(Value(tag::kOutput, text), "pdf") && settings.princeAvailable)
                 ? TOutputFormat::kPdf
                 : TOutputFormat::kHtml;
  r.comments = Unescaped(tag::kComments, text);
  r.published = IsYesOrY(tag::kPublished, text);
  r.readonly = IsYesOrY(tag::kReadOnly, text);
  // The name is shared with the elements of the groups list, so this property has to come before
  // that list.
  r.group = IsYesOrY(tag::kGroup, text);
  r.landscape = IsYesOrY(tag::kLandscape, text);
  r.split = IsYesOrY(tag::kSplit, text);
  r.showformulaerrors = IsYesOrY(tag::kShowFormulaErrors, text);
  r.pagesize = PaperSizeIndex(Value(tag::kPageSize, text));
  // Otherwise both fields keep what they held before the call, whatever the file says.
  if (settings.princeAvailable) {
    r.showpageheader = IsYesOrY(tag::kShowPageHeader, text);
    r.showpagefooter = IsYesOrY(tag::kShowPageFooter, text);
  }
}

}  // namespace

// ---- Reading the file ----------------------------------------------------------

bool TWrenReport::LoadFileText(const std::string& path) {
  std::error_code ec;
  // With an error code exists does not throw; a path that cannot be examined gives false and is
  // reported as not found.
  if (!std::filesystem::exists(path, ec)) {
    SetError(kErrSourceFileNotFound, path);
    return false;
  }
  // Comes after the test for the file, so a wrong path leaves the report in memory as it was. A
  // file that exists but cannot be read, or is empty, leaves it reset.
  Reset();
  FileText.clear();
  // One read into memory: others may be writing the file meanwhile, and an
  // atomic rename on their side means we see the old or the new text whole.
  std::string content;
  int error = 0;
  if (!ReadWholeFile(path, content, error)) {
    // A folder or a failing device opens but cannot be read.
    SetError(error == EISDIR || error == EIO ? kErrReadFile : kErrOpenReportFile, path);
    return false;
  }
  if (content.empty()) {
    SetError(kErrSourceFileEmpty, path);
    return false;
  }
  FileText = std::move(content);
  return true;
}

bool TWrenReport::ReadFile(const std::string& path) {
  if (!LoadFileText(path)) return false;
  // ParseText gets a view of FileText and calls Reset before it reads the bytes, so Reset must
  // leave FileText alone or the view would no longer hold the text.
  ParseText(FileText);
  // A text that could be loaded is read as far as it goes; only a report
  // beyond the bounds of its structure is not read at all.
  return status_.code() != kErrReportTooLarge;
}

// A lighter read for callers that need only the properties: tables, sections and definitions stay
// as Reset leaves them, and Loaded is not set here.
bool TWrenReport::ReadPropertiesFromFile(const std::string& path) {
  if (!LoadFileText(path)) return false;
  ParseProperties(FileText);
  return true;
}

void TWrenReport::ParseProperties(std::string_view text) {
  // The converted text lives until this call ends, which is long enough because the properties are
  // stored as strings of their own, not as views.
  ReadProperties(*this, ReportFileText(text));
}

// Rebuilds the whole report from the bytes of a file: properties, structure, sections, sorting,
// criteria, definitions, groups. A missing or broken part adds a line to LoadMessages at most and
// the rest is still read; only empty input and a structure beyond its bounds stop the work with an
// error.
void TWrenReport::ParseText(std::string_view bytes) {
  Reset();
  LoadMessages.clear();
  if (bytes.empty()) {
    SetError(kErrEmptyReportFile, "");
    return;
  }
  // Read once into UTF-8; the tags are ASCII, so the scanner finds them the same.
  const std::string utf8 = ReportFileText(bytes);
  // Every element view below points into utf8, so it must stay unchanged until the end of the
  // function.
  const std::string_view text = utf8;
  const TReportDefaults defaults = CurrentSettings().reportDefaults;
  ReadProperties(*this, text);

  std::string_view element;
  if (ElementText(tag::kStructure, text, element, &LoadMessages)) {
    // On refusal the properties have been read but no section or definition, and Loaded is not
    // set.
    if (TStatus bounds = ReadStructure(tables, element); !bounds.ok()) {
      SetError(bounds.code(), std::move(bounds.detail()));
      return;
    }
  }

  struct TFixedSection {
    std::string_view tag;
    TWRReportSection& section;
    TSectionKinds kinds;
    std::string_view missing;  // message when the section is not found, or ""
  };
  // The tags are matched as whole names, so "header" is not found in "groupheader" or
  // "pageheader". An empty message marks a section that may be absent without notice.
  const TFixedSection fixed[] = {
      {tag::kHeader, header, {true, true}, kMsgHeaderNotFound},
      {tag::kFooter, footer, {true, true}, kMsgFooterNotFound},
      {tag::kPageHeader, pageheader, {false, false}, {}},
      {tag::kPageFooter, pagefooter, {false, false}, {}},
      {tag::kBody, body, {true, true}, kMsgBodyNotFound},
  };
  for (const TFixedSection& f : fixed) {
    // A header, footer or body that is opened but not closed gives two messages: ElementText
    // reports the missing closing tag, and the branch below reports the section as not found.
    if (ElementText(f.tag, text, element, &LoadMessages)) {
      ReadSection(f.section, element, f.kinds, defaults);
    } else if (!f.missing.empty()) {
      LoadMessages.emplace_back(f.missing);
    }
  }

  if (ElementText(tag::kSorting, text, element, &LoadMessages)) {
    std::string sort;
    // The value serves only as a test that the sort element holds something; with a field element
    // inside, it contains at least that opening tag. The field and direction are then read from
    // the enclosing element.
    if (ElementValue(tag::kSort, element, sort)) {
      SortField = Value(tag::kField, element);
      SortReverse = IsYes(tag::kReverse, element);
    }
  }

  if (ElementText(tag::kSelect, text, element, &LoadMessages))
    RecordCriteria = Unescaped(tag::kFunction, element);

  std::vector<std::string_view> elements;
  if (ElementText(tag::kFormulae, text, element, &LoadMessages)) {
    // The list is shared by the blocks below; Elements clears it on entry. After a false result
    // the definitions ahead of the broken one are still added.
    if (!Elements(tag::kFormula, element, elements))
      LoadMessages.push_back(ErrorReadingSection(tag::kFormula));
    for (std::string_view e : elements) {
      TFormulaMasterItem& formula = formulas.Add();
      // A definition without a name is kept under "no name" instead of being dropped.
      formula.formulaname = Value(tag::kFormulaName, e, "no name");
      formula.formulatext = Unescaped(tag::kFormulaText, e);
    }
  }

  if (ElementText(tag::kGraphs, text, element, &LoadMessages)) {
    if (!Elements(tag::kGraph, element, elements))
      LoadMessages.push_back(ErrorReadingSection(tag::kGraph));
    for (std::string_view e : elements) ReadGraph(graphs.Add(), e);
  }

  if (ElementText(tag::kParameters, text, element, &LoadMessages)) {
    if (!Elements(tag::kParameter, element, elements))
      LoadMessages.push_back(ErrorReadingSection(tag::kParameter));
    for (std::string_view e : elements) {
      TParameterMasterItem& parameter = parameters.Add();
      parameter.parametername = Value(tag::kParameterName, e);
      parameter.parametertext = Unescaped(tag::kParameterText, e);
      parameter.parametertype = Value(tag::kParameterType, e);
      parameter.parameterlookup = Value(tag::kParameterLookup, e);
      // The value saved with the report is the one the parameters page offers first.
      parameter.parametervalue = Value(tag::kParameterValue, e);
    }
  }

  if (ElementText(tag::kGroups, text, element, &LoadMessages)) {
    if (!Elements(tag::kGroup, element, elements))
      LoadMessages.push_back(ErrorReadingSection(tag::kGroups));
    for (std::string_view e : elements) {
      TWRGroup& g = groups.Add();
      // The group's own table must precede its header and footer, since the data items in them
      // have table elements as well and the first one found is taken.
      g.table = Value(tag::kTable, e);
      g.field = Value(tag::kField, e);
      g.reversesort = IsYes(tag::kReverseSort, e);
      std::string_view part;
      // A group lacking its header or footer stays in the list with that section as created; only
      // a message tells of it.
      if (ElementText(tag::kGroupHeader, e, part, &LoadMessages))
        ReadSection(g.header, part, {true, true}, defaults);
      else
        LoadMessages.emplace_back(kMsgGroupHeaderNotFound);
      if (ElementText(tag::kGroupFooter, e, part, &LoadMessages))
        ReadSection(g.footer, part, {true, true}, defaults);
      else
        LoadMessages.emplace_back(kMsgGroupFooterNotFound);
    }
  }

  // Reached even when LoadMessages has entries, so Loaded means that the text was read to its end,
  // not that every part was found.
  Loaded = true;
}

// Replaces only the tables and links of this report; nothing else is reset. False has two forms:
// an unreadable file or a missing structure element sets no error here, while a structure beyond
// its bounds does. In each case the present tables stay.
bool TWrenReport::ReadStructureFromFile(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  const std::string content = ReportFileText(bytes);
  // Line ends of any kind become CR LF, so hand-edited files step right.
  std::string text;
  // Each lone line end grows by one character, so an eighth more is enough for lines of eight
  // characters or longer on average: 8000 bytes reserve 9000. Shorter lines only cost a further
  // allocation.
  text.reserve(content.size() + content.size() / 8);
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c == '\r') {
      // An existing pair is taken as one line end; without this step its LF would be turned into a
      // second one. "a\r\nb\nc" becomes "a\r\nb\r\nc".
      if (i + 1 < content.size() && content[i + 1] == '\n') ++i;
      text += "\r\n";
    } else if (c == '\n') {
      text += "\r\n";
    } else {
      text += c;
    }
  }
  std::string_view element;
  if (!ElementText(tag::kStructure, text, element)) return false;
  if (TStatus bounds = ReadStructure(tables, element); !bounds.ok()) {
    SetError(bounds.code(), std::move(bounds.detail()));
    return false;
  }
  return true;
}

}  // namespace orv
