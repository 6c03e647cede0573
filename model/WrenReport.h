// The in-memory report definition: the report with its properties and page
// settings, its five fixed sections and two sections per group, the typed
// layout items of every section, the tables and links it reads, and the
// formula, parameter and graph definitions.
//
// Contract:
// - Ownership: the report owns its sections, groups, tables, definitions and
//   message lists; a section owns its nine item collections; a collection owns
//   its items and destroys an item when it is removed (Delete, Clear). Pointers
//   handed out (ItemAt, FindSection, Find...) stay valid until that item is
//   removed or its collection cleared; Add never moves existing items.
// - Back references (section owner, link Target, table Parent) do not own.
//   Target, Parent, InUse and UsedBranches are only meaningful after the usage
//   marking of the references unit has run on the current tables.
// - Values are held as text exactly as posted or read; conversion happens where
//   a value is used. Flags are bool, enumerations int indexes into the word
//   tables of ReportVocabulary.h (the output a TOutputFormat).
// - Nothing here fails loudly: look-ups give nullptr, -1 or "" when nothing is
//   found. File operations (defined in ReportFileReader.cpp and
//   ReportFileWriter.cpp) return false and record their failure, given by
//   Status().
// - One report belongs to one request and one thread. Settings defaults are
//   read from the process-wide settings at the moment they are applied.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Status.h"
#include "model/DisplayFormat.h"
#include "model/ReportVocabulary.h"

namespace orv {

class TWrenReport;

// ---- Owning collection -----------------------------------------------------

// An ordered collection that owns its items. Indexes are zero-based ints.
template <class T>
class TOwnedList {
 public:
  TOwnedList() = default;
  TOwnedList(const TOwnedList&) = delete;
  TOwnedList& operator=(const TOwnedList&) = delete;

  // Appends a default-constructed item (item constructors apply the initial
  // values of a new item) and returns it.
  T& Add() { return Append(std::make_unique<T>()); }
  // Appends an item made elsewhere (for example one extracted from another
  // collection); a null pointer appends a new default item instead, so the
  // reference returned is always valid.
  T& Append(std::unique_ptr<T> item) {
    if (!item) item = std::make_unique<T>();
    items_.push_back(std::move(item));
    return *items_.back();
  }
  [[nodiscard]] T* ItemAt(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<size_t>(index)].get();
  }
  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  // Destroys the item at index; false when there is none.
  bool Delete(int index) {
    if (index < 0 || index >= Count()) return false;
    items_.erase(items_.begin() + index);
    return true;
  }
  // Takes the item at index out of the collection without destroying it.
  [[nodiscard]] std::unique_ptr<T> Extract(int index) {
    if (index < 0 || index >= Count()) return nullptr;
    std::unique_ptr<T> item = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    return item;
  }
  // Moves the item at from to position to, the others shifting; false (and
  // nothing changed) unless both are valid positions.
  bool Move(int from, int to) {
    if (from < 0 || from >= Count() || to < 0 || to >= Count()) return false;
    std::unique_ptr<T> item = std::move(items_[static_cast<size_t>(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
    return true;
  }
  // Position of item in this collection, or -1.
  [[nodiscard]] int IndexOf(const T* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
  }
  // Destroys every item, last first.
  void Clear() {
    while (!items_.empty()) items_.pop_back();
  }

  // Iteration over the owned pointers (for range-for: `for (auto& p : list)`).
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 protected:
  std::vector<std::unique_ptr<T>> items_;
};

// ---- Layout items ----------------------------------------------------------

// The base of every layout item and of the three definition kinds (for those
// the base fields carry no meaning).
class TWRReportField {
 public:
  virtual ~TWRReportField() = default;

  std::string ItemName;       // section name + kind word + number, e.g. bodyfield3
  std::string xpos, ypos;     // pixels inside the band
  std::string width, height;  // pixels
  std::string fontname;
  std::string fontcolour;  // hexadecimal without "#"
  std::string fontsize;    // pixels
  std::string colour;      // background, hexadecimal without "#"; "" = transparent
  bool suppress = false;
  bool bold = false, italic = false, underline = false;
  std::string textalign;  // CSS text-align value as stored
  bool selected = false;
  bool Moved = false;  // transient mark of the designer's moves; never stored

 protected:
  // Applies the settings' default font size (the kinds whose Add does so).
  void UseDefaultFontSize();
};

class TWRDataField : public TWRReportField {
 public:
  static constexpr std::string_view kKindWord = "field";
  TWRDataField() { UseDefaultFontSize(); }
  std::string table;
  std::string name;
  TDisplayFormat displayformat;
};

class TWRLabelField : public TWRReportField {
 public:
  static constexpr std::string_view kKindWord = "label";
  TWRLabelField() { UseDefaultFontSize(); }
  std::string usertext;  // may hold line breaks
};

class TWRBoxField : public TWRReportField {
 public:
  static constexpr std::string_view kKindWord = "box";
};

class TWRSpecialField : public TWRReportField {
 public:
  static constexpr std::string_view kKindWord = "special";
  TWRSpecialField() { UseDefaultFontSize(); }
  // "pageno", "pageof", "totalrecords", "date", "time", "total",
  // "runningtotal" or "criteria"; interpreted by the report engine.
  std::string type;
};

class TWRFormulaField : public TWRReportField {
 public:
  static constexpr std::string_view kKindWord = "formula";
  TWRFormulaField() { UseDefaultFontSize(); }
  std::string name;   // formula definition
  std::string Value;  // result of the last evaluation during a run; not stored
  TDisplayFormat displayformat;
};

class TWRParameterField : public TWRReportField {
 public:
  static constexpr std::string_view kKindWord = "parameter";
  TWRParameterField() { UseDefaultFontSize(); }
  std::string name;  // parameter definition
  TDisplayFormat displayformat;
};

class TWRImageField : public TWRReportField {
 public:
  static constexpr std::string_view kKindWord = "image";
  std::string image;  // file name of the picture
  bool stretchfit = false;
};

class TWRGraphField : public TWRReportField {
 public:
  static constexpr std::string_view kKindWord = "graph";
  std::string name;  // graph definition
  // Filled during a run.
  std::vector<std::string> AllLabels, AllValues, GroupLabels, GroupValues;
};

class TWRSummaryField : public TWRReportField {
 public:
  static constexpr std::string_view kKindWord = "summary";
  TWRSummaryField();
  // The field summarised; for a summary of a formula, table holds the
  // formula's name and name is empty.
  std::string table;
  std::string name;
  // The group the summary belongs to; both empty for a report-wide summary.
  std::string grouptable;
  std::string groupfield;
  int type = kSummaryCount;  // a TSummaryType
  TDisplayFormat displayformat;
  std::string RunningValue = "0";
  // Filled and used during a run.
  std::vector<std::string> AllValues, AllTexts, GroupValues, GroupTexts;
  // Empty for items placed by the designer; the formula or graph that needs
  // the item for summaries the engine adds at run time.
  std::string OwnerName;

  // Unknown words leave type unchanged.
  void SetTypeByName(std::string_view word);
  [[nodiscard]] std::string TypeName() const;
};

// ---- Item collections --------------------------------------------------------

class TWRDataFields : public TOwnedList<TWRDataField> {
 public:
  // An item with exactly this table and name (case-sensitive).
  [[nodiscard]] bool Contains(std::string_view table, std::string_view name) const;
};
class TWRLabelFields : public TOwnedList<TWRLabelField> {};
class TWRSummaryFields : public TOwnedList<TWRSummaryField> {
 public:
  // Index of the first item whose table and name match without regard to
  // case and, when owner is not empty, whose OwnerName matches too; or -1.
  [[nodiscard]] int Find(std::string_view table, std::string_view name,
                         std::string_view owner = {}) const;
};
class TWRFormulaFields : public TOwnedList<TWRFormulaField> {
 public:
  // First item whose name equals name without regard to case, or nullptr.
  [[nodiscard]] TWRFormulaField* FindByName(std::string_view name) const;
};
class TWRParameterFields : public TOwnedList<TWRParameterField> {};
class TWRImageFields : public TOwnedList<TWRImageField> {};
class TWRBoxFields : public TOwnedList<TWRBoxField> {};
class TWRGraphFields : public TOwnedList<TWRGraphField> {};
class TWRSpecialFields : public TOwnedList<TWRSpecialField> {};

// ---- Sections ----------------------------------------------------------------

class TWRReportSection {
 public:
  TWRReportSection(TWrenReport* owner, std::string name)
      : owner(owner), SectionName(std::move(name)) {}
  TWRReportSection(const TWRReportSection&) = delete;
  TWRReportSection& operator=(const TWRReportSection&) = delete;

  std::string height;  // in the report's units; "" = settings' default
  TWrenReport* owner = nullptr;
  bool suppressgroup = false;
  std::string colour;  // "" is written as "fff"
  TWRDataFields datafields;
  TWRLabelFields labelfields;
  TWRSummaryFields summaryfields;
  TWRFormulaFields formulafields;
  TWRParameterFields parameterfields;
  TWRImageFields imagefields;
  TWRBoxFields boxfields;
  TWRGraphFields graphfields;
  TWRSpecialFields specialfields;
  bool suppressempty = false;
  // "header", "footer", "pageheader", "pagefooter", "body", or
  // "group" + n + "header" / "footer".
  std::string SectionName;
  bool newpageafter = false, newpagebefore = false;

  // Removes every item and resets height, colour and the four flags; the
  // name and owner stay.
  void Clear();
  // height, or the settings' default section height when empty.
  [[nodiscard]] std::string EffectiveHeight() const;
  // colour, or "fff" when empty.
  [[nodiscard]] std::string EffectiveColour() const;
  // ItemName = SectionName + kind word + one-based position, every item.
  void RenumberItems();
  // Total number of items of all nine kinds.
  [[nodiscard]] int ItemCount() const;
};

// ---- Definitions -------------------------------------------------------------

class TFormulaMasterItem : public TWRReportField {
 public:
  TFormulaMasterItem() { UseDefaultFontSize(); }
  std::string formulaname;  // unique
  std::string formulatext;  // formula source
};

class TParameterMasterItem : public TWRReportField {
 public:
  std::string parametername;
  std::string parametertext;    // prompt shown to the user
  std::string parametertype;    // one of kParameterTypes or ""
  std::string parameterlookup;  // table.field whose values are offered, or ""
  std::string parametervalue;   // the default saved with the report, then the run's value
};

class TGraphMasterItem : public TWRReportField {
 public:
  TGraphMasterItem() { UseDefaultFontSize(); }
  std::string graphname;
  int graphtype = kGraphPie;        // a TGraphType
  std::string graphgroup;           // table.field of the group feeding the graph
  std::string graphdata;            // table.field or formula name
  std::string graphlabel;           // table.field or formula name
  int graphsummary = kSummaryNone;  // a TSummaryType
  std::string graphheader, graphfooter;
  std::string graphheaderalign, graphfooteralign, graphlegendalign;
  bool graphlegend = false;
  int graphlegendmaxrows = 0;
  bool graph3D = false, graphorthogonal = false;
  int graph3Dpercent = 0;
  bool graphmarks = false;
  std::string graphmarkstype;
  bool graphpiecircular = false;
  int graphpieexplode = 0, graphpierotation = 0;
  bool graphbarcolour = false;
  std::string graphbarshape;
  int graphbarorigin = 0;
  bool graphlinecolour = false, graphlinestair = false, graphlinepoints = false;
  std::string graphpointshape;
  int graphpointwidth = 0, graphpointheight = 0;
  bool graphareacolour = false, graphareastair = false;

  // Unknown words leave the index unchanged.
  void SetTypeByName(std::string_view word);
  void SetSummaryByName(std::string_view word);
  [[nodiscard]] std::string TypeName() const;
  [[nodiscard]] std::string SummaryName() const;
};

class TReportFormulas : public TOwnedList<TFormulaMasterItem> {
 public:
  // First definition named exactly name (case-sensitive), or -1.
  [[nodiscard]] int IndexOfName(std::string_view name) const;
};
class TReportParameters : public TOwnedList<TParameterMasterItem> {
 public:
  [[nodiscard]] int IndexOfName(std::string_view name) const;
};
class TReportGraphs : public TOwnedList<TGraphMasterItem> {
 public:
  [[nodiscard]] int IndexOfName(std::string_view name) const;
  // The graph type word of the definition at index; "" when there is none.
  [[nodiscard]] std::string TypeName(int index) const;
};

// ---- Groups ------------------------------------------------------------------

class TWRGroup {
 public:
  TWRGroup() = default;
  TWRGroup(const TWRGroup&) = delete;
  TWRGroup& operator=(const TWRGroup&) = delete;

  TWRReportSection header{nullptr, ""};  // named GroupName + "header"
  TWRReportSection footer{nullptr, ""};  // named GroupName + "footer"
  std::string table, field;              // the field whose change starts a new group
  std::string GroupName;                 // "group" + zero-based position
  bool reversesort = false;
  // One entry per record of a run, filled by the engine; not stored.
  std::vector<std::string> Values;
};

class TWRGroups : public TOwnedList<TWRGroup> {
 public:
  explicit TWRGroups(TWrenReport* report) : report_(report) {}
  // A new last group named "group" + its position, with its two sections
  // named after it and referring to the report.
  TWRGroup& Add();
  // Group with this table and field (without regard to case) and its index
  // in *index (-1 when none); nullptr when none.
  TWRGroup* Find(std::string_view table, std::string_view field, int* index = nullptr) const;
  // Moves the group at from to to, then Renumber; nothing when either is not
  // a valid position or both are equal.
  void Move(int from, int to);
  // Names every group and its sections after its position; renumbers the
  // items of both sections.
  void Renumber();
  // Destroys every group with its two sections, last first.
  void DestroyAll() { Clear(); }
  // (Append and the base Move keep the names a group had: run Renumber.)

 private:
  TWrenReport* report_;
};

// ---- Tables and links --------------------------------------------------------

class TWRTable;

class TWRLink {
 public:
  std::string linktable;       // the table linked to
  std::string linkfield;       // field of linktable
  std::string thisfield;       // field of the owning table
  TWRTable* Target = nullptr;  // set by the usage marking
  int jointype = kJoinInner;   // a TJoinType

  [[nodiscard]] std::string JoinTypeName() const;
};

class TWRLinks : public TOwnedList<TWRLink> {
 public:
  using TOwnedList<TWRLink>::Add;
  // Appends a link; an unknown join word leaves "join".
  TWRLink& Add(std::string_view linktable, std::string_view linkfield,
               std::string_view jointypeWord, std::string_view thisfield);
  // First link whose linktable equals the argument exactly, or -1.
  [[nodiscard]] int IndexOfTable(std::string_view linktable) const;
};

class TWRTable {
 public:
  TWRTable() = default;
  TWRTable(const TWRTable&) = delete;
  TWRTable& operator=(const TWRTable&) = delete;

  std::string tablename;
  std::string index;                     // as stored
  std::string left, top, width, height;  // box on the linking page, pixels
  TWRLinks links;
  TWRTable* Parent = nullptr;  // set by the usage marking
  bool InUse = false;          // recomputed by the usage marking
  int UsedBranches = 0;        // recomputed by the usage marking
};

// The most tables and links (over all tables) a report may hold. Far above
// what a join can use, low enough that no walk over them is a burden; a
// report beyond them is refused when it is read and when it is run.
inline constexpr int kMaxReportTables = 1000;
inline constexpr int kMaxReportLinks = 4000;
// Error 820 with the count and its bound as detail when tables or links pass
// their bound; ok otherwise.
[[nodiscard]] TStatus CheckStructureBounds(size_t tables, size_t links);

class TWRTables : public TOwnedList<TWRTable> {
 public:
  // First table named name without regard to case, or nullptr.
  [[nodiscard]] TWRTable* FindByName(std::string_view name) const;
  // The first table no other table links to that has links of its own, or
  // the only table; nullptr when none qualifies.
  [[nodiscard]] TWRTable* RootTable() const;
  // The first other table with a link to the table at index, or nullptr.
  [[nodiscard]] TWRTable* LinkingTable(int index) const;
  // Removes every table named name (without regard to case) and every link
  // of the other tables to it; true when a table was removed.
  bool DeleteTable(std::string_view name);
  // from and to are table.field texts; removes the first link of from's
  // table to to's table and field from from's field. True when removed.
  bool DeleteLink(std::string_view from, std::string_view to);
  // Any link whose thisfield or linkfield equals field exactly.
  [[nodiscard]] bool IsFieldLinked(std::string_view field) const;
  [[nodiscard]] int LinkCount() const;
  // CheckStructureBounds of these tables and their links.
  [[nodiscard]] TStatus CheckBounds() const;
  void DestroyAll() { Clear(); }
};

// ---- The report ----------------------------------------------------------------

class TWrenReport {
 public:
  // Makes the five sections and the empty collections, then Reset.
  TWrenReport();
  ~TWrenReport();
  TWrenReport(const TWrenReport&) = delete;
  TWrenReport& operator=(const TWrenReport&) = delete;

  TWRReportSection pageheader{this, "pageheader"};
  TWRReportSection pagefooter{this, "pagefooter"};
  TWRReportSection header{this, "header"};
  TWRReportSection footer{this, "footer"};
  TWRReportSection body{this, "body"};
  TWRGroups groups{this};  // outermost first

  std::string author, creator;
  std::string createdate, lasteditdate;  // date texts as stored
  std::string database;
  std::string name;      // report title
  std::string gridsize;  // designer's grid picture, e.g. "20x20.gif"
  // Page size for HTML paging; never written, so they hold the settings'
  // values unless a file supplies them.
  std::string pagewidth, pageheight;
  std::string marginleft, marginright, margintop, marginbottom;  // e.g. "16mm"
  std::string reportunits = "mm";                                // "mm" or "in"
  std::string FileText;  // complete text of the last file read
  TWRTables tables;
  std::string RecordCriteria;  // "" = all records
  std::string comments;
  bool published = false;
  bool readonly = false;
  TReportFormulas formulas;
  TReportParameters parameters;
  TReportGraphs graphs;
  std::vector<std::string> LoadMessages;
  bool Loaded = false;
  bool split = false;
  bool group = false;  // "showgrouptree"
  bool landscape = false;
  TOutputFormat output = TOutputFormat::kHtml;  // HTML or PDF
  std::vector<std::string> MissingFields;       // table.field not in the database
  bool Connected = false;                       // set by the page controllers
  int pagesize = kPaperA4;                      // a TPaper
  bool showpageheader = false, showpagefooter = false, showformulaerrors = false;
  std::string SortField;  // table.field; "" = none
  bool SortReverse = false;

  // ---- Model operations (WrenReport.cpp) ----

  // Back to the empty state before a file is read or a new report is made;
  // reportunits and output are left as they are.
  void Reset();
  // For a report being created: page size, margins, grid picture and output
  // from the settings, createdate = today.
  void ApplyNewReportDefaults();
  void SetError(int code, std::string text);
  // The outcome of the last read or write: ok, or its failure.
  [[nodiscard]] const TStatus& Status() const { return status_; }
  // Usable page width with its unit ("178mm"); "" when the paper width or a
  // margin holds no number.
  [[nodiscard]] std::string PrintableWidth(double extra = 0) const;
  // Header, footer, page header, page footer, body, then each group's header
  // and footer; names compared without regard to case. nullptr when none.
  [[nodiscard]] TWRReportSection* FindSection(std::string_view sectionName);
  // The group whose header or footer is section: its table and field.
  bool GroupOfSection(const TWRReportSection* section, std::string& table,
                      std::string& field) const;
  // The five fixed sections in the order above, then each group's header and
  // footer.
  [[nodiscard]] std::vector<TWRReportSection*> AllSections();
  [[nodiscard]] std::vector<const TWRReportSection*> AllSections() const;
  // Sets pagesize from a paper name (exact match; A4 when unknown).
  void SetPageSizeByName(std::string_view paperName);
  [[nodiscard]] std::string PageSizeName() const;

  // ---- File reading (ReportFileReader.cpp) ----
  // Success means the file text could be loaded; problems inside the text
  // show in LoadMessages (and 913 for an empty text). Failures set
  // 906 (not found), 912 (cannot open), 905 (empty file), 904 (read failed).

  [[nodiscard]] bool ReadFile(const std::string& path);
  [[nodiscard]] bool ReadPropertiesFromFile(const std::string& path);
  // Existence check, Reset, then the whole file into FileText.
  [[nodiscard]] bool LoadFileText(const std::string& path);
  // Reset, then parses the whole text; Loaded when the text was not empty.
  void ParseText(std::string_view text);
  // The report properties only (name, author, dates, flags, page settings).
  void ParseProperties(std::string_view text);
  // Replaces the tables by the first structure element of the file; nothing
  // else changes. False (tables untouched) when the file cannot be read.
  bool ReadStructureFromFile(const std::string& path);

  // ---- File writing (ReportFileWriter.cpp) ----

  // The file text in the writer's fixed layout, CR LF line ends. Texts are
  // written as character references; every other value as it stands, so a
  // value that holds "<" or a line break would not read back: refused (when
  // given) then says which (910), and the text holds those characters as
  // references. A text that was refused is never written to a file.
  [[nodiscard]] std::string WriteText(TStatus* refused = nullptr) const;
  // Writes WriteText() to path atomically; 910 with the system's message on
  // failure (the old file survives), or with the value that was refused. A
  // file rewritten keeps its mode; a new one gets newFileMode.
  [[nodiscard]] bool WriteFile(const std::string& path, unsigned newFileMode = 0600);
  [[nodiscard]] bool WriteFile(const std::string& path, unsigned newFileMode,
                               std::string_view text);
  // Writes folder + "TempReport.xml" (a new one with mode 0600), creating the
  // folder and its parents; 911 when the folder cannot be created, 910 when
  // the save fails.
  [[nodiscard]] bool WriteWorkingCopy(const std::string& folder);
  // The same with text, WriteText() of this report, made by a caller that
  // needed it as well (and refused nothing).
  [[nodiscard]] bool WriteWorkingCopy(const std::string& folder, std::string_view text);

 private:
  TStatus status_;  // of the last failed read or write
};

}  // namespace orv
