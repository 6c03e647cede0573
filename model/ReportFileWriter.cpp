// The report file's writer: the fixed line layout, and the one place values
// enter the file (the format and its element names are in ReportFileFormat.h).
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"
#include "base/WebFuncs.h"
#include "model/ReportFileFormat.h"
#include "model/WrenReport.h"

namespace orv {

namespace {

namespace tag = reportfile::tag;
using reportfile::YesNo;

// The one place values enter the file. The file is single-byte text, as
// older readers take it: every character latin1 holds is written as its
// byte, every other one as a character reference. Two kinds of value:
// - texts (labels, comments, formulas, prompts, criteria, graph titles) are
//   written as character references, which the reader decodes;
// - every other value (names, numbers, colours, flags) stands between its
//   tags as it is, with references only for characters above latin1. Such
//   a value must not hold "<" (it would open or close an element), a line
//   break (the lines that are read one at a time) or text that reads as a
//   reference: one that does would not read back, so it is written with
//   "<" and line breaks as references, the first such element is kept in
//   Refused, and the callers that write files refuse the text.
class TLines {
 public:
  void Line(std::string_view text) {
    out_ += text;
    out_ += "\r\n";
  }
  // indent + "<tag>" or "</tag>", as one line.
  void OpenLine(std::string_view indent, std::string_view tag) {
    out_ += indent;
    Open(tag);
    out_ += "\r\n";
  }
  void CloseLine(std::string_view indent, std::string_view tag) {
    out_ += indent;
    Close(tag);
    out_ += "\r\n";
  }
  // "<tag>" + value + "</tag>" after indent, as one line.
  void Tag(std::string_view indent, std::string_view tag, std::string_view value) {
    out_ += indent;
    Element(tag, value);
    out_ += "\r\n";
  }
  // A text value, as character references.
  void TextTag(std::string_view indent, std::string_view tag, std::string_view text) {
    out_ += indent;
    Open(tag);
    out_ += EncodeCharRefs(text);
    Close(tag);
    out_ += "\r\n";
  }
  // The same without the line end, for the lines that join several elements.
  void Element(std::string_view tag, std::string_view value) {
    Open(tag);
    Plain(tag, value);
    Close(tag);
  }
  void Raw(std::string_view text) { out_ += text; }
  std::string Take() { return std::move(out_); }

  // The first element whose value would not read back; ok when none.
  TStatus Refused;

 private:
  void Open(std::string_view tag) {
    out_ += '<';
    out_ += tag;
    out_ += '>';
  }
  void Close(std::string_view tag) {
    out_ += "</";
    out_ += tag;
    out_ += '>';
  }
  void Plain(std::string_view tag, std::string_view value) {
    const bool breaks = value.find_first_of("<\r\n") != std::string_view::npos;
    if (!breaks && !HoldsFileReference(value)) {
      out_ += EncodeFileValue(value);
      return;
    }
    if (Refused.ok())
      Refused = TStatus(kErrSave, "the value of <" + std::string(tag) +
                                      "> holds \"<\", a line break or a character reference, "
                                      "which a report file cannot keep");
    std::string kept;
    for (char c : value) {
      if (c == '<' || c == '\r' || c == '\n')
        kept += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
      else
        kept += c;
    }
    out_ += EncodeFileValue(kept);
  }

  std::string out_;
};

constexpr std::string_view kItemIndent = "      ";

void SuppressLine(TLines& w, const TWRReportField& item) {
  if (item.suppress) w.Tag(kItemIndent, tag::kSuppress, "yes");
}

void CommonBlock(TLines& w, const TWRReportField& item) {
  auto optional = [&](std::string_view tag, const std::string& value) {
    if (!value.empty()) w.Tag(kItemIndent, tag, value);
  };
  auto flag = [&](std::string_view tag, bool value) {
    if (value) w.Tag(kItemIndent, tag, "YES");
  };
  w.OpenLine("      ", tag::kPosition);
  optional(tag::kXPos, item.xpos);
  optional(tag::kYPos, item.ypos);
  optional(tag::kWidth, item.width);
  optional(tag::kHeight, item.height);
  w.CloseLine("      ", tag::kPosition);
  w.OpenLine("      ", tag::kStyle);
  optional(tag::kFontName, item.fontname);
  flag(tag::kItalic, item.italic);
  flag(tag::kUnderline, item.underline);
  flag(tag::kBold, item.bold);
  optional(tag::kFontSize, item.fontsize);
  optional(tag::kFontColour, item.fontcolour);
  optional(tag::kTextAlign, item.textalign);
  // Repeats the background colour for older readers; never read back.
  optional(tag::kTextColour, item.colour);
  optional(tag::kColour, item.colour);
  w.CloseLine("      ", tag::kStyle);
  flag(tag::kSelected, item.selected);
}

// Nothing for an item without a format, so such items are written as before.
void DisplayFormatBlock(TLines& w, const TDisplayFormat& f) {
  namespace ft = reportfile::formattag;
  if (!f.IsSet()) return;
  constexpr std::string_view in = "        ";
  w.OpenLine(kItemIndent, ft::kDisplayFormat);
  if (f.decimals >= 0) w.Tag(in, ft::kDecimals, std::to_string(f.decimals));
  if (f.thousands) w.Tag(in, ft::kThousands, "yes");
  if (!f.currency.empty()) w.TextTag(in, ft::kCurrency, f.currency);
  if (f.currencyAfter) w.Tag(in, ft::kCurrencyAfter, "yes");
  if (f.percent) w.Tag(in, ft::kPercent, "yes");
  if (f.negativeBrackets) w.Tag(in, ft::kNegative, "brackets");
  if (f.negativeRed) w.Tag(in, ft::kNegativeRed, "yes");
  if (!f.dateTime.empty()) w.TextTag(in, ft::kDateTimeFormat, f.dateTime);
  if (f.textCase == TDisplayFormat::kCaseUpper) w.Tag(in, ft::kTextCase, "upper");
  if (f.textCase == TDisplayFormat::kCaseLower) w.Tag(in, ft::kTextCase, "lower");
  w.CloseLine(kItemIndent, ft::kDisplayFormat);
}

template <class List, class OwnLines>
void WriteItems(TLines& w, const List& list, std::string_view tag, bool common, OwnLines own) {
  for (const auto& item : list) {
    w.OpenLine("    ", tag);
    own(*item);
    if (common) CommonBlock(w, *item);
    w.CloseLine("    ", tag);
  }
}

void WriteSection(TLines& w, const TWRReportSection& s, bool pageFlags) {
  w.Raw("    ");
  w.Element(tag::kHeight, s.EffectiveHeight());
  w.Raw("    ");
  w.Element(tag::kColour, s.EffectiveColour());
  auto flag = [&](std::string_view tag, bool value) {
    if (!value) return;
    w.Raw("    ");
    w.Element(tag, "yes");
  };
  flag(tag::kSuppressGroup, s.suppressgroup);
  flag(tag::kSuppressEmpty, s.suppressempty);
  if (pageFlags) {
    flag(tag::kNewPageAfter, s.newpageafter);
    flag(tag::kNewPageBefore, s.newpagebefore);
  }
  w.Line("");

  WriteItems(w, s.labelfields, tag::kTextField, true, [&](const TWRLabelField& i) {
    SuppressLine(w, i);
    w.TextTag(kItemIndent, tag::kUserText, i.usertext);
  });
  WriteItems(w, s.datafields, tag::kDataField, true, [&](const TWRDataField& i) {
    w.Tag(kItemIndent, tag::kName, i.name);
    w.Tag(kItemIndent, tag::kTable, i.table);
    SuppressLine(w, i);
    DisplayFormatBlock(w, i.displayformat);
  });
  WriteItems(w, s.summaryfields, tag::kSummaryField, true, [&](const TWRSummaryField& i) {
    w.Tag(kItemIndent, tag::kTable, i.table);
    w.Tag(kItemIndent, tag::kName, i.name);
    w.Tag(kItemIndent, tag::kType, i.TypeName());
    w.Tag(kItemIndent, tag::kGroupTable, i.grouptable);
    w.Tag(kItemIndent, tag::kGroupField, i.groupfield);
    SuppressLine(w, i);
    DisplayFormatBlock(w, i.displayformat);
  });
  WriteItems(w, s.imagefields, tag::kImageField, true, [&](const TWRImageField& i) {
    w.Tag(kItemIndent, tag::kImage, i.image);
    if (i.stretchfit) w.Tag(kItemIndent, tag::kStretchFit, "YES");
    SuppressLine(w, i);
  });
  WriteItems(w, s.boxfields, tag::kBox, false, [&](const TWRBoxField& i) {
    SuppressLine(w, i);
    w.Tag(kItemIndent, tag::kBoxWidth, i.width);
    w.Tag(kItemIndent, tag::kBoxHeight, i.height);
    w.Tag(kItemIndent, tag::kBoxLeft, i.xpos);
    w.Tag(kItemIndent, tag::kBoxTop, i.ypos);
    w.Tag(kItemIndent, tag::kBoxColour, i.colour);
  });
  WriteItems(w, s.specialfields, tag::kSpecial, true, [&](const TWRSpecialField& i) {
    SuppressLine(w, i);
    w.Tag(kItemIndent, tag::kType, i.type);
  });
  WriteItems(w, s.formulafields, tag::kFormula, true, [&](const TWRFormulaField& i) {
    SuppressLine(w, i);
    w.Tag(kItemIndent, tag::kName, i.name);
    DisplayFormatBlock(w, i.displayformat);
  });
  WriteItems(w, s.parameterfields, tag::kParameter, true, [&](const TWRParameterField& i) {
    SuppressLine(w, i);
    w.Tag(kItemIndent, tag::kName, i.name);
    DisplayFormatBlock(w, i.displayformat);
  });
  WriteItems(w, s.graphfields, tag::kGraph, true, [&](const TWRGraphField& i) {
    SuppressLine(w, i);
    w.Tag(kItemIndent, tag::kName, i.name);
  });
}

void WriteGraph(TLines& w, const TGraphMasterItem& g) {
  auto text = [&](std::string_view tag, std::string_view value) { w.Tag(kItemIndent, tag, value); };
  auto encoded = [&](std::string_view tag, std::string_view value) {
    w.TextTag(kItemIndent, tag, value);
  };
  auto yesno = [&](std::string_view tag, bool value) { text(tag, YesNo(value)); };
  auto number = [&](std::string_view tag, int value) { text(tag, std::to_string(value)); };
  w.OpenLine("    ", tag::kGraph);
  text(tag::kGraphName, g.graphname);
  text(tag::kGraphType, g.TypeName());
  text(tag::kGraphGroup, g.graphgroup);
  text(tag::kGraphData, g.graphdata);
  text(tag::kGraphLabel, g.graphlabel);
  text(tag::kGraphSummary, g.SummaryName());
  encoded(tag::kGraphHeader, g.graphheader);
  text(tag::kGraphHeaderAlign, g.graphheaderalign);
  encoded(tag::kGraphFooter, g.graphfooter);
  text(tag::kGraphFooterAlign, g.graphfooteralign);
  text(tag::kGraphLegendAlign, g.graphlegendalign);
  yesno(tag::kGraph3D, g.graph3D);
  yesno(tag::kGraphOrthogonal, g.graphorthogonal);
  yesno(tag::kGraphLegend, g.graphlegend);
  number(tag::kGraph3DPercent, g.graph3Dpercent);
  yesno(tag::kGraphMarks, g.graphmarks);
  text(tag::kGraphMarksType, g.graphmarkstype);
  number(tag::kGraphLegendMaxRows, g.graphlegendmaxrows);
  yesno(tag::kGraphPieCircular, g.graphpiecircular);
  number(tag::kGraphPieExplode, g.graphpieexplode);
  number(tag::kGraphPieRotation, g.graphpierotation);
  yesno(tag::kGraphBarColour, g.graphbarcolour);
  text(tag::kGraphBarShape, g.graphbarshape);
  number(tag::kGraphBarOrigin, g.graphbarorigin);
  yesno(tag::kGraphLineColour, g.graphlinecolour);
  yesno(tag::kGraphLineStair, g.graphlinestair);
  yesno(tag::kGraphLinePoints, g.graphlinepoints);
  text(tag::kGraphPointShape, g.graphpointshape);
  number(tag::kGraphPointWidth, g.graphpointwidth);
  number(tag::kGraphPointHeight, g.graphpointheight);
  yesno(tag::kGraphAreaColour, g.graphareacolour);
  yesno(tag::kGraphAreaStair, g.graphareastair);
  w.CloseLine("    ", tag::kGraph);
}

std::string SystemMessage(int error) {
  return std::error_code(error, std::system_category()).message();
}

}  // namespace

bool IsWorkingCopyName(std::string_view name) {
  const std::string_view stem = kWorkingCopyName.substr(0, kWorkingCopyName.rfind('.'));
  return SameText(name, stem) || SameText(name, kWorkingCopyName);
}

// ---- Writing the file ----------------------------------------------------------

std::string TWrenReport::WriteText(TStatus* refused) const {
  TLines w;
  w.Line(reportfile::kDeclaration);
  w.OpenLine("", tag::kReport);
  w.Tag("", tag::kName, name);
  w.Tag("", tag::kAuthor, author);
  w.Tag("", tag::kCreator, creator);
  w.TextTag("", tag::kComments, comments);
  w.Tag("", tag::kGridSize, gridsize);
  w.Tag("", tag::kCreateDate, createdate);
  w.Tag("", tag::kLastEditDate, DateToStr(Date()));
  w.Tag("", tag::kPublished, YesNo(published));
  w.Tag("", tag::kReadOnly, YesNo(readonly));
  w.Tag("", tag::kSplit, YesNo(split));
  w.Tag("", tag::kGroup, YesNo(group));
  w.Tag("", tag::kLandscape, YesNo(landscape));
  w.Tag("", tag::kShowFormulaErrors, YesNo(showformulaerrors));
  w.Tag("", tag::kShowPageHeader, YesNo(showpageheader));
  w.Tag("", tag::kShowPageFooter, YesNo(showpagefooter));
  w.Tag("", tag::kPageSize, PageSizeName());
  w.Tag("", tag::kMarginLeft, marginleft);
  w.Tag("", tag::kMarginTop, margintop);
  w.Tag("", tag::kMarginBottom, marginbottom);
  w.Tag("", tag::kMarginRight, marginright);
  w.Tag("", tag::kReportUnits, reportunits);
  w.Tag("", tag::kDatabase, database);
  w.Tag("", tag::kOutput, output == TOutputFormat::kPdf ? "pdf" : "html");

  w.OpenLine("  ", tag::kSelect);
  if (!RecordCriteria.empty()) w.TextTag("    ", tag::kFunction, RecordCriteria);
  w.CloseLine("  ", tag::kSelect);

  w.OpenLine("  ", tag::kSorting);
  if (!SortField.empty()) {
    w.OpenLine("", tag::kSort);
    w.Tag("", tag::kField, SortField);
    if (SortReverse) w.Tag("", tag::kReverse, "yes");
    w.CloseLine("", tag::kSort);
  }
  w.CloseLine("  ", tag::kSorting);

  w.OpenLine("  ", tag::kStructure);
  for (const auto& t : tables) {
    w.OpenLine("    ", tag::kTable);
    w.Tag("      ", tag::kTableName, t->tablename);
    w.Tag("      ", tag::kIndex, t->index);
    w.Tag("      ", tag::kLeft, t->left);
    w.Tag("      ", tag::kTop, t->top);
    w.Tag("      ", tag::kWidth, t->width);
    w.Tag("      ", tag::kHeight, t->height);
    for (const auto& l : t->links) {
      w.OpenLine("      ", tag::kLink);
      w.Tag("        ", tag::kLinkTable, l->linktable);
      w.Tag("        ", tag::kLinkField, l->linkfield);
      w.Tag("        ", tag::kThisField, l->thisfield);
      w.Tag("        ", tag::kJoinType, l->JoinTypeName());
      w.CloseLine("      ", tag::kLink);
    }
    w.CloseLine("    ", tag::kTable);
  }
  w.CloseLine("  ", tag::kStructure);

  w.OpenLine("  ", tag::kFormulae);
  for (const auto& f : formulas) {
    w.OpenLine("    ", tag::kFormula);
    w.Tag(kItemIndent, tag::kFormulaName, f->formulaname);
    w.TextTag(kItemIndent, tag::kFormulaText, f->formulatext);
    w.CloseLine("    ", tag::kFormula);
  }
  w.CloseLine("  ", tag::kFormulae);

  w.OpenLine("  ", tag::kParameters);
  for (const auto& p : parameters) {
    w.OpenLine("    ", tag::kParameter);
    w.Tag(kItemIndent, tag::kParameterName, p->parametername);
    w.TextTag(kItemIndent, tag::kParameterText, p->parametertext);
    w.Tag(kItemIndent, tag::kParameterType, p->parametertype);
    w.Tag(kItemIndent, tag::kParameterLookup, p->parameterlookup);
    if (!p->parametervalue.empty()) w.Tag(kItemIndent, tag::kParameterValue, p->parametervalue);
    w.CloseLine("    ", tag::kParameter);
  }
  w.CloseLine("  ", tag::kParameters);

  w.OpenLine("  ", tag::kGraphs);
  for (const auto& g : graphs) WriteGraph(w, *g);
  w.CloseLine("  ", tag::kGraphs);

  w.OpenLine("  ", tag::kGroups);
  for (const auto& g : groups) {
    w.OpenLine("    ", tag::kGroup);
    w.Tag(kItemIndent, tag::kTable, g->table);
    w.Tag(kItemIndent, tag::kField, g->field);
    if (g->reversesort) {
      w.Raw(kItemIndent);
      w.Element(tag::kReverseSort, "yes");
    }
    w.OpenLine("    ", tag::kGroupHeader);
    WriteSection(w, g->header, true);
    w.CloseLine("    ", tag::kGroupHeader);
    w.OpenLine("    ", tag::kGroupFooter);
    WriteSection(w, g->footer, true);
    w.CloseLine("    ", tag::kGroupFooter);
    w.CloseLine("    ", tag::kGroup);
  }
  w.CloseLine("  ", tag::kGroups);

  w.OpenLine("  ", tag::kHeader);
  WriteSection(w, header, true);
  w.CloseLine("  ", tag::kHeader);
  struct TWrapped {
    std::string_view element;
    const TWRReportSection& section;
    bool pageFlags;
  };
  const TWrapped wrapped[] = {{tag::kBody, body, true},
                              {tag::kFooter, footer, true},
                              {tag::kPageHeader, pageheader, false},
                              {tag::kPageFooter, pagefooter, false}};
  for (const TWrapped& s : wrapped) {
    w.OpenLine("  ", s.element);
    w.OpenLine("    ", tag::kFields);
    WriteSection(w, s.section, s.pageFlags);
    w.CloseLine("    ", tag::kFields);
    w.CloseLine("  ", s.element);
  }
  w.CloseLine("", tag::kReport);
  if (refused != nullptr) *refused = w.Refused;
  return w.Take();
}

bool TWrenReport::WriteFile(const std::string& path, unsigned newFileMode) {
  TStatus refused;
  const std::string text = WriteText(&refused);
  if (!refused.ok()) {
    SetError(refused.code(), refused.detail());
    return false;
  }
  return WriteFile(path, newFileMode, text);
}

bool TWrenReport::WriteFile(const std::string& path, unsigned newFileMode, std::string_view text) {
  // A report rewritten in place keeps who may read it.
  mode_t mode = static_cast<mode_t>(newFileMode);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  const int error = WriteFileAtomically(path, text, mode);
  if (error != 0) {
    SetError(kErrSave, SystemMessage(error));
    return false;
  }
  return true;
}

bool TWrenReport::WriteWorkingCopy(const std::string& folder) {
  TStatus refused;
  const std::string text = WriteText(&refused);
  if (!refused.ok()) {
    SetError(refused.code(), refused.detail());
    return false;
  }
  return WriteWorkingCopy(folder, text);
}

bool TWrenReport::WriteWorkingCopy(const std::string& folder, std::string_view text) {
  const std::string target = TrailingBackslash(folder);
  std::error_code ec;
  if (!std::filesystem::is_directory(target, ec)) {
    std::filesystem::create_directories(target, ec);
    if (!std::filesystem::is_directory(target, ec)) {
      SetError(kErrCreateFolder, folder);
      return false;
    }
  }
  // The session folder's files are the server's alone.
  return WriteFile(std::string(target).append(kWorkingCopyName), 0600, text);
}

}  // namespace orv
