#include "designer/LayoutEdits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"
#include "engine/PictureSizes.h"
#include "formula/FormulaParser.h"
#include "model/DisplayFormat.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

// The structure view shows every item this far right of its stored x.
constexpr long long kItemOffset = 30;
// Positions beyond this are no positions.
constexpr double kPositionLimit = 1e9;
// Longest number text accepted, with the sign and the point counted in.
constexpr size_t kNumberLength = 20;

// Dictionary type codes of the numeric column types.
constexpr int kNumericTypes[] = {2, 3, 4, 6, 25};

// Start of the names given to new items. WalkItems passes over an item whose name does not start
// with its section's SectionName, so the two have to agree for later edits to reach the item.
constexpr std::string_view kReportHeader = "header";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one decimal point, at least one digit; a leading "-"
// when signed.
bool IsNumberText(std::string_view text, bool allowSign) {
  if (text.empty() || text.size() > kNumberLength) return false;
  size_t i = 0;
  if (allowSign && text[0] == '-') i = 1;
  bool digit = false, point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      digit = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // Texts such as "-", "." and "-." get this far without a digit and are refused, while "5." and
  // ".5" pass.
  return digit;
}

// A posted x: its whole part, when it is a number.
bool PositionValue(std::string_view text, long long& value) {
  text = Trim(text);
  if (!IsNumberText(text, true)) return false;
  const double number = std::strtod(std::string(text).c_str(), nullptr);
  // Twenty digits can come close to 1e20, more than a long long holds, so the limit has to be
  // tested before the cast below.
  if (!std::isfinite(number) || std::fabs(number) > kPositionLimit) return false;
  // Cuts towards zero: "12.7" gives 12 and "-12.7" gives -12.
  value = static_cast<long long>(std::trunc(number));
  return true;
}

// One to six hex digits without a leading "#", so "fff" passes as well as "00ff00".
bool IsHexColour(std::string_view text) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (!IsDigit(c) && !((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// A font name is written into stylesheets as it is: nothing that could end
// the value or the rule.
bool IsFontName(std::string_view text) {
  if (text.empty()) return false;
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, are not taken for control
  // characters. As negative values they would fail the test against 0x20.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
    if (std::string_view("<>{}();:\"'\\").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

// Alignments are CSS keywords.
bool IsAlignment(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

// A size has no sign, so "-5" is refused here but accepted as a position. Both may have a decimal
// point.
bool IsSize(std::string_view text) { return IsNumberText(text, false); }
bool IsPosition(std::string_view text) { return IsNumberText(text, true); }

// Reads the posted fields of one item (or section) named prefix.
class TPosted {
 public:
  // Keeps a reference to the context, which must outlive this object, but its own copy of the
  // prefix, so look-ups stay the same if the item is renamed or removed.
  TPosted(const TLayoutEditContext& context, std::string prefix)
      : context_(context), prefix_(std::move(prefix)) {}

  // The field name is the prefix with the word straight behind it: prefix "ab1" and word "width"
  // look up "ab1width".
  [[nodiscard]] std::string Get(std::string_view word) const {
    // Without a reader each field reads as empty, which the methods below take as "leave the
    // stored value".
    if (!context_.field) return {};
    // One name buffer for all of the item's look-ups.
    name_.assign(prefix_).append(word);
    return context_.field(name_);
  }

  // Boolean field: "true" (without regard to case) sets the flag, any other
  // non-empty value clears it, an empty one leaves it.
  void Flag(std::string_view word, bool& flag) {
    const std::string value = Get(word);
    if (value.empty()) return;
    Set(flag, SameText(value, "true"));
  }

  // Text field: a non-empty value of the right form replaces the stored one.
  void Text(std::string_view word, std::string& stored, bool (*valid)(std::string_view)) {
    const std::string value(Trim(Get(word)));
    // A malformed value is dropped silently. The stored text stays and changed is not set.
    if (value.empty() || !valid(value)) return;
    Set(stored, value);
  }

  // All writes go through here, so changed turns true only when a value really differs. It is not
  // reset, and one object can therefore collect the result of many fields.
  template <class T>
  void Set(T& stored, T value) {
    if (stored == value) return;
    stored = std::move(value);
    changed = true;
  }

  bool changed = false;

 private:
  const TLayoutEditContext& context_;
  std::string prefix_;
  // Mutable because the const Get refills it on each call; one TPosted must not be shared between
  // threads.
  mutable std::string name_;
};

// For fields of the request as a whole, whose names have no item or section prefix.
std::string Field(const TLayoutEditContext& context, std::string_view name) {
  return context.field ? context.field(name) : std::string();
}

// ---- Item properties by kind -----------------------------------------------

void TextProperties(TPosted& posted, TWRReportField& item) {
  // Shared by the six text-like kinds below. Each property is independent, so one bad value does
  // not hold back the others.
  posted.Flag("suppress", item.suppress);
  posted.Text("fontsize", item.fontsize, IsSize);
  posted.Flag("bold", item.bold);
  posted.Text("width", item.width, IsSize);
  posted.Text("height", item.height, IsSize);
  posted.Text("colour", item.colour, IsHexColour);
  posted.Text("fontcolour", item.fontcolour, IsHexColour);
  posted.Text("fontname", item.fontname, IsFontName);
  posted.Text("textalign", item.textalign, IsAlignment);
  posted.Flag("selected", item.selected);
  posted.Flag("underline", item.underline);
  posted.Flag("italic", item.italic);
}

// The display format comes whole, in its text form; a text that is not
// sound throughout leaves the format as it was.
template <class Item>
void FormattedProperties(TPosted& posted, Item& item) {
  TextProperties(posted, item);
  const std::string text = posted.Get("displayformat");
  TDisplayFormat format = item.displayformat;
  if (!text.empty() && ReadDisplayFormatText(text, format)) posted.Set(item.displayformat, format);
}

void Properties(TPosted& posted, TWRDataField& item) { FormattedProperties(posted, item); }
void Properties(TPosted& posted, TWRSummaryField& item) { FormattedProperties(posted, item); }
void Properties(TPosted& posted, TWRLabelField& item) { TextProperties(posted, item); }
void Properties(TPosted& posted, TWRSpecialField& item) { TextProperties(posted, item); }
void Properties(TPosted& posted, TWRFormulaField& item) { FormattedProperties(posted, item); }
void Properties(TPosted& posted, TWRParameterField& item) { FormattedProperties(posted, item); }

// Images have no font or colour fields. The posted word "stretch" sets the member stretchfit.
void Properties(TPosted& posted, TWRImageField& item) {
  posted.Flag("suppress", item.suppress);
  posted.Text("width", item.width, IsSize);
  posted.Text("height", item.height, IsSize);
  posted.Flag("selected", item.selected);
  posted.Flag("stretch", item.stretchfit);
}

void Properties(TPosted& posted, TWRGraphField& item) {
  posted.Flag("suppress", item.suppress);
  posted.Text("width", item.width, IsSize);
  posted.Text("height", item.height, IsSize);
  posted.Flag("selected", item.selected);
}

void Properties(TPosted& posted, TWRBoxField& item) {
  posted.Text("colour", item.colour, IsHexColour);
  posted.Flag("suppress", item.suppress);
  posted.Flag("selected", item.selected);
  // Width and height go together: each defaults to the stored value.
  posted.Text("width", item.width, IsSize);
  posted.Text("height", item.height, IsSize);
}

// ---- The walk over one kind of one section ---------------------------------

struct TWalkResult {
  bool changed = false;
  bool renamed = false;  // an item left the section: names need renumbering
};

// Walks one list of a section, named by a member pointer so that the same list can be found in the
// destination section. An item is deleted, edited in place or moved away. The index advances only
// when the item stays, because Delete and Extract bring the next item to the same index.
template <class List>
TWalkResult WalkItems(TWrenReport& report, TWRReportSection& section, List TWRReportSection::*kind,
                      const TLayoutEditContext& context) {
  using Item = std::remove_pointer_t<decltype((section.*kind).ItemAt(0))>;
  List& items = section.*kind;
  const std::string& sectionName = section.SectionName;
  TWalkResult result;
  for (int i = 0; i < items.Count();) {
    Item& item = *items.ItemAt(i);
    // An item moved in earlier in this request was already edited under its old name. Its new name
    // may equal the posted name of another item, whose fields it must not take.
    if (item.Moved || !StartsText(item.ItemName, sectionName)) {
      ++i;
      continue;
    }
    TPosted posted(context, item.ItemName);
    // Any non-empty value deletes, even "false".
    if (!posted.Get("delete").empty()) {
      items.Delete(i);
      result.changed = result.renamed = true;
      continue;  // the next item took this index
    }
    // Done before the positions are looked at, so an item without a posted position still takes
    // its properties. The break below ends the walk of this kind, and later items are then not
    // read for deletion or properties either.
    Properties(posted, item);
    result.changed |= posted.changed;

    const std::string target = posted.Get("section");
    const std::string yText = posted.Get("y");
    const std::string xText = posted.Get("x");
    // The page did not carry the positions of this kind (a band it did not
    // show): the rest of the kind keeps its places.
    if (xText.empty() || yText.empty()) break;
    long long x = 0;
    // Takes off the offset the page added: a posted "130" is stored as "100", and "12.7" becomes
    // 12 - 30 = "-18". Text that is no position keeps the stored x.
    const std::string newX = PositionValue(xText, x) ? std::to_string(x - kItemOffset) : item.xpos;
    const std::string_view y = Trim(yText);
    // Unlike x, y has no offset and is stored as posted, decimals included.
    const std::string newY = IsPosition(y) ? std::string(y) : item.ypos;

    // An empty or unknown section name gives null, and then the posted x and y are not applied
    // either.
    TWRReportSection* destination = target.empty() ? nullptr : report.FindSection(target);
    if (destination == &section) {
      if (newX != item.xpos || newY != item.ypos) {
        item.xpos = newX;
        item.ypos = newY;
        result.changed = true;
      }
      ++i;
      continue;
    }
    if (!destination) {
      // No such section: the item stays where it was.
      ++i;
      continue;
    }
    // Into another section: at the end of its items of this kind, named for
    // it, and passed over when that section's own fields are applied.
    std::unique_ptr<Item> moving = items.Extract(i);
    // Must be set before the destination is walked, as that may happen later in the same request.
    moving->Moved = true;
    moving->xpos = newX;
    moving->ypos = newY;
    List& into = destination->*kind;
    Item& moved = into.Append(std::move(moving));
    // Count() already includes the moved item: where two were present, it gets number 3.
    moved.ItemName =
        destination->SectionName + std::string(Item::kKindWord) + std::to_string(into.Count());
    result.changed = result.renamed = true;
  }
  return result;
}

// Section flags shown as "true" or "false" and compared as shown, with
// regard to case.
void ShownFlag(TPosted& posted, std::string_view word, bool& flag) {
  // Only the exact text "true" sets the flag. Any other non-empty value clears it, so "True" turns
  // a set flag off.
  const std::string value = posted.Get(word);
  if (value.empty() || value == (flag ? "true" : "false")) return;
  posted.Set(flag, value == "true");
}

template <class Items>
void ClearMoved(Items& items) {
  for (auto& item : items) item->Moved = false;
}

// The marks are good for one request only. Left set, they would make WalkItems skip these items
// the next time.
void ClearMovedMarks(TWrenReport& report) {
  for (TWRReportSection* section : report.AllSections()) {
    ClearMoved(section->datafields);
    ClearMoved(section->summaryfields);
    ClearMoved(section->labelfields);
    ClearMoved(section->imagefields);
    ClearMoved(section->graphfields);
    ClearMoved(section->boxfields);
    ClearMoved(section->specialfields);
    ClearMoved(section->formulafields);
    ClearMoved(section->parameterfields);
  }
}

// The field names a section whose flag is inverted; any name is a change.
bool ToggleSectionFlag(TWrenReport& report, const TLayoutEditContext& context,
                       std::string_view fieldName, bool TWRReportSection::*flag) {
  const std::string name = Field(context, fieldName);
  if (name.empty()) return false;
  if (TWRReportSection* section = report.FindSection(name)) section->*flag = !(section->*flag);
  // Reached for an unknown section name too, when no flag was inverted.
  return true;
}

// The group posted as table.field, and its index.
TWRGroup* PostedGroup(TWrenReport& report, std::string_view value, int& index) {
  // The index is meant for use only when the result is not null.
  std::string table, field;
  SplitFirstDot(value, table, field);
  return report.groups.Find(table, field, &index);
}

// The field name carries the zero-based index, as in "group0reverse". An empty value leaves the
// direction alone.
bool ReverseField(TWrenReport& report, int groupIndex, const TLayoutEditContext& context) {
  TWRGroup& group = *report.groups.ItemAt(groupIndex);
  const std::string value = Field(context, "group" + std::to_string(groupIndex) + "reverse");
  if (value.empty() || value == (group.reversesort ? "true" : "")) return false;
  const bool reverse = SameText(value, "true");
  // Catches values that differ as text but mean the same, such as "false" for a group that is not
  // reversed.
  if (reverse == group.reversesort) return false;
  group.reversesort = reverse;
  return true;
}

bool IsNumericField(const TLayoutEditContext& context, const std::string& table,
                    const std::string& field) {
  int code = 0;
  if (!context.catalog || !context.catalog->FieldTypeOf(table, field, code)) return false;
  return IsNumericType(code);
}

// A posted table.field names a field of the report's database: a name the
// file writes as it stands goes in only when it names what exists.
bool IsDatabaseField(const TLayoutEditContext& context, std::string_view value, std::string& table,
                     std::string& field) {
  int code = 0;
  return SplitTableField(value, table, field) && context.catalog &&
         context.catalog->FieldTypeOf(table, field, code);
}

bool IsSpecialType(std::string_view type) {
  for (const TSpecialType& special : kSpecialTypes)
    if (type == special.type) return true;
  return false;
}

// New items wait in the drop box above the report header, at this y.
constexpr std::string_view kDropBoxY = "-45";

// The x where a new item waits in the drop box: right of those waiting
// there already, so none lies on top of another.
int FreeDropBoxX(const TWRReportSection& header) {
  int right = 0;
  auto scan = [&](const auto& items) {
    for (const auto& item : items) {
      if (item->ypos != kDropBoxY) continue;
      right = std::max(right, StrToIntDef(item->xpos, 0) + StrToIntDef(item->width, 0) + 10);
    }
  };
  scan(header.datafields);
  scan(header.labelfields);
  scan(header.summaryfields);
  scan(header.formulafields);
  scan(header.parameterfields);
  scan(header.imagefields);
  scan(header.boxfields);
  scan(header.graphfields);
  scan(header.specialfields);
  return right;
}

// A new item of the report header: named by the item rule, in the drop box.
template <class List>
auto& NewHeaderItem(TWrenReport& report, List TWRReportSection::*kind) {
  const int x = FreeDropBoxX(report.header);
  List& items = report.header.*kind;
  auto& item = items.Add();
  using Item = std::remove_reference_t<decltype(item)>;
  item.ItemName =
      std::string(kReportHeader) + std::string(Item::kKindWord) + std::to_string(items.Count());
  item.xpos = std::to_string(x);
  item.ypos = std::string(kDropBoxY);
  return item;
}

void SetSize(TWRReportField& item, std::string width, std::string height) {
  item.width = std::move(width);
  item.height = std::move(height);
}

// A new text-like item of the report header: in the request's font, 100 x 20.
template <class List>
auto& NewTextItem(TWrenReport& report, List TWRReportSection::*kind, const std::string& font) {
  auto& item = NewHeaderItem(report, kind);
  item.fontname = font;
  SetSize(item, "100", "20");
  return item;
}

// The group posted as table.field one place on (step +1 down, -1 up); a
// move past either end does nothing. Finding the group is a change.
bool MoveGroup(TWrenReport& report, const std::string& value, int step) {
  if (value.empty()) return false;
  int index = -1;
  if (!PostedGroup(report, value, index)) return false;
  // With three groups, index 2 and step 1 give 3, which is past the end: nothing moves, yet the
  // result is true.
  const int to = index + step;
  if (to >= 0 && to < report.groups.Count()) report.groups.Move(index, to);
  return true;
}

}  // namespace

bool IsNumericType(int typeCode) {
  for (int numeric : kNumericTypes)
    if (typeCode == numeric) return true;
  return false;
}

// Copies what the edits need out of the current settings. The catalog is kept as a plain pointer,
// may be null and must live as long as the context is used.
TLayoutEditContext LayoutEditContextFromSettings(TFieldReader field, const TFieldCatalog* catalog) {
  const TProgramSettings settings = CurrentSettings();
  TLayoutEditContext context;
  context.field = std::move(field);
  context.defaultFont = settings.reportDefaults.fontName;
  context.newGroupHeight = settings.reportDefaults.groupHeight;
  context.imagesFolder = settings.imagesFolder;
  context.catalog = catalog;
  return context;
}

bool ApplyReportSort(TWrenReport& report, TLayoutEditContext& context) {
  if (Field(context, "newfieldtype") != "sort") return false;
  bool changed = false;
  const std::string sortField = Field(context, "sortfieldselect");
  std::string table, field;
  // Empty clears the sort; anything else must be a field of the database.
  if (!sortField.empty() && !IsDatabaseField(context, sortField, table, field)) return false;
  if (sortField != report.SortField) {
    report.SortField = sortField;
    changed = true;
  }
  // The page posts "desc " (with the blank) when descending is chosen
  // already; only the plain words change the direction.
  const std::string direction = Field(context, "sortdirselect");
  if (direction == "asc" && report.SortReverse) {
    report.SortReverse = false;
    changed = true;
  } else if (direction == "desc" && !report.SortReverse) {
    report.SortReverse = true;
    changed = true;
  }
  return changed;
}

// This inverts rather than sets: sending the same request twice brings the old state back.
bool ApplySuppressToggle(TWrenReport& report, TLayoutEditContext& context) {
  return ToggleSectionFlag(report, context, "suppress", &TWRReportSection::suppressgroup);
}

bool ApplySuppressEmptyToggle(TWrenReport& report, TLayoutEditContext& context) {
  return ToggleSectionFlag(report, context, "suppressempty", &TWRReportSection::suppressempty);
}

bool ApplyGroupMoveDown(TWrenReport& report, TLayoutEditContext& context) {
  return MoveGroup(report, Field(context, "movegroupdown"), 1);
}

bool ApplyGroupMoveUp(TWrenReport& report, TLayoutEditContext& context) {
  return MoveGroup(report, Field(context, "movegroupup"), -1);
}

bool ApplyGroupMoves(TWrenReport& report, TLayoutEditContext& context) {
  // Both calls are made before the results are joined; with || between the calls, a move down
  // would suppress the move up.
  const bool down = ApplyGroupMoveDown(report, context);
  const bool up = ApplyGroupMoveUp(report, context);
  return down || up;
}

// Applies the section's own fields first, then walks its nine kinds of items.
bool ApplySectionEdits(TWrenReport& report, TWRReportSection& section,
                       TLayoutEditContext& context) {
  const std::string& name = section.SectionName;
  TPosted posted(context, name);

  // "setheightval": a positive whole number for the section named by "setgroup".
  const std::string setHeight(Trim(Field(context, "setheightval")));
  // The form test lets decimals through, so the point is looked for separately: "120" is taken,
  // "120.5" is not.
  if (IsNumberText(setHeight, false) && setHeight.find('.') == std::string::npos &&
      SameText(Field(context, "setgroup"), name)) {
    // Twenty digits pass the form test but do not fit an int, so the result is checked before use.
    // Zero is refused as well.
    const std::optional<int> value = StrToInt(setHeight);
    if (value && *value > 0) posted.Set(section.height, std::to_string(*value));
  }

  // Comes after "setheightval", so the section's own height field wins when both are posted. This
  // one may have decimals.
  posted.Text("height", section.height, IsSize);
  // Compared with the colour in effect, not the stored one. A page that posts back the colour it
  // showed therefore does not write it into the section as its own.
  const std::string colour(Trim(posted.Get("colour")));
  if (IsHexColour(colour) && colour != section.EffectiveColour())
    posted.Set(section.colour, colour);
  ShownFlag(posted, "suppress", section.suppressgroup);
  posted.Flag("suppressempty", section.suppressempty);
  posted.Flag("newpagebefore", section.newpagebefore);
  posted.Flag("newpageafter", section.newpageafter);

  // Results are gathered over all kinds and the renumbering waits for the last one, because the
  // posted fields still use the names from before any deletion or move.
  TWalkResult walk;
  auto add = [&walk](TWalkResult r) {
    walk.changed |= r.changed;
    walk.renamed |= r.renamed;
  };
  add(WalkItems(report, section, &TWRReportSection::datafields, context));
  add(WalkItems(report, section, &TWRReportSection::summaryfields, context));
  add(WalkItems(report, section, &TWRReportSection::labelfields, context));
  add(WalkItems(report, section, &TWRReportSection::imagefields, context));
  add(WalkItems(report, section, &TWRReportSection::graphfields, context));
  add(WalkItems(report, section, &TWRReportSection::boxfields, context));
  add(WalkItems(report, section, &TWRReportSection::specialfields, context));
  add(WalkItems(report, section, &TWRReportSection::formulafields, context));
  add(WalkItems(report, section, &TWRReportSection::parameterfields, context));
  // Items that were deleted or moved away leave gaps in the numbering; the
  // page built after this request must carry the names the next load gives.
  if (walk.renamed) section.RenumberItems();
  return posted.changed || walk.changed;
}

bool ApplyGroupEdit(TWrenReport& report, TLayoutEditContext& context) {
  const std::string type = Field(context, "groupedittype");
  std::string table, field;
  if (type == "addgroup") {
    const std::string value(Trim(Field(context, "tableselector")));
    if (IsDatabaseField(context, value, table, field)) {
      if (SameText(value, report.SortField)) report.SortField.clear();
      std::string height(Trim(Field(context, "groupsizeedit")));
      if (!IsSize(height)) height = context.newGroupHeight;
      TWRGroup& group = report.groups.Add();
      group.table = table;
      group.field = field;
      group.header.height = height;
      group.footer.height = height;
    }
    return true;
  }
  if (type == "changegroup") {
    int index = -1;
    TWRGroup* group = PostedGroup(report, Field(context, "editgroupname"), index);
    const std::string value(Trim(Field(context, "tableselector")));
    if (group && IsDatabaseField(context, value, table, field)) {
      if (SameText(value, report.SortField)) report.SortField.clear();
      group->table = table;
      group->field = field;
    }
    return true;
  }
  if (type == "deletegroup") {
    int index = -1;
    if (PostedGroup(report, Field(context, "editgroupname"), index)) {
      report.groups.Delete(index);
      // The groups behind it move up a place and take its names.
      report.groups.Renumber();
    }
    return true;
  }
  return false;
}

bool ApplyLayoutSections(TWrenReport& report, TLayoutEditContext& context) {
  // A group edit is handled alone: section and item fields posted with it are not read.
  if (!Field(context, "groupedittype").empty()) return ApplyGroupEdit(report, context);
  bool changed = false;
  // An item may move to a section walked earlier or later in this order. The earlier one is not
  // visited again, and in the later one the Moved mark makes the walk pass over it.
  for (TWRReportSection* section :
       {&report.footer, &report.pagefooter, &report.body, &report.pageheader, &report.header})
    changed |= ApplySectionEdits(report, *section, context);
  for (int g = 0; g < report.groups.Count(); ++g) {
    changed |= ReverseField(report, g, context);
    TWRGroup& group = *report.groups.ItemAt(g);
    changed |= ApplySectionEdits(report, group.header, context);
    changed |= ApplySectionEdits(report, group.footer, context);
  }
  // Has to wait until the last group footer is walked, since an item can be moved into any section
  // still to come.
  ClearMovedMarks(report);
  return changed;
}

bool ApplyNewItem(TWrenReport& report, TLayoutEditContext& context) {
  const std::string type = Field(context, "newfieldtype");
  std::string font(Trim(Field(context, "fontselect")));
  if (!IsFontName(font)) font = context.defaultFont;

  if (type == "addbox") {
    SetSize(NewHeaderItem(report, &TWRReportSection::boxfields), "20", "20");
    return true;
  }
  if (type == "addimage") {
    // Only a picture of the images folder.
    const std::string picture = UrlDecode(Field(context, "imageselector"));
    const std::string path = TrailingBackslash(context.imagesFolder) + picture;
    if (picture.empty() || !IsSafeFileName(picture) || context.imagesFolder.empty() ||
        !IsRegularFile(path))
      return false;
    TWRImageField& item = NewHeaderItem(report, &TWRReportSection::imagefields);
    item.image = picture;
    std::string width, height;
    if (GetImageSize(path, width, height)) SetSize(item, width, height);
    return true;
  }
  if (type == "addgraph") {
    const std::string graph = UrlDecode(Field(context, "graphselect"));
    if (graph.empty() || report.graphs.IndexOfName(graph) < 0) return false;
    TWRGraphField& item = NewHeaderItem(report, &TWRReportSection::graphfields);
    item.name = graph;
    SetSize(item, "100", "100");
    return true;
  }
  if (type == "label") {
    std::string text(Trim(Field(context, "texteditortext")));
    if (text.empty()) text = Trim(Field(context, "labelname"));
    if (text.empty()) text = "New Label";
    TWRLabelField& item = NewTextItem(report, &TWRReportSection::labelfields, font);
    item.usertext = text;
    return true;
  }
  if (type == "special") {
    const std::string value(Trim(Field(context, "fieldselect")));
    if (value.empty()) return false;
    if (report.parameters.IndexOfName(value) >= 0) {
      TWRParameterField& item = NewTextItem(report, &TWRReportSection::parameterfields, font);
      item.name = value;
    } else {
      if (!IsSpecialType(value)) return false;
      TWRSpecialField& item = NewTextItem(report, &TWRReportSection::specialfields, font);
      item.type = value;
    }
    return true;
  }
  const std::string summaryType = Field(context, "summarytype");
  const int summaryIndex = SummaryTypeIndex(summaryType);
  const int kind = summaryIndex >= 0 ? summaryIndex : kSummaryCount;
  if (type == "data") {
    std::string table, field;
    if (!IsDatabaseField(context, Field(context, "fieldselect"), table, field)) return false;
    if (summaryType == "data") {
      TWRDataField& item = NewTextItem(report, &TWRReportSection::datafields, font);
      item.table = table;
      item.name = field;
      return true;
    }
    if (kind != kSummaryCount && !IsNumericField(context, table, field)) {
      context.status = TStatus(kErrSummaryNotNumeric, summaryType);
      return false;
    }
    TWRSummaryField& item = NewTextItem(report, &TWRReportSection::summaryfields, font);
    item.table = table;
    item.name = field;
    item.type = kind;
    return true;
  }
  if (type == "formula") {
    const std::string formula = Field(context, "fieldselect");
    // A formula that is not there adds nothing, but the request still counts.
    if (report.formulas.IndexOfName(formula) < 0) return true;
    if (summaryType == "data") {
      TWRFormulaField& item = NewTextItem(report, &TWRReportSection::formulafields, font);
      item.name = formula;
    } else {
      TWRSummaryField& item = NewTextItem(report, &TWRReportSection::summaryfields, font);
      item.table = formula;
      item.type = kind;
    }
    return true;
  }
  return false;
}

bool ApplyLayoutActions(TWrenReport& report, TLayoutEditContext& context) {
  // Each step is joined with |=, which always runs the call on its right; || would skip the
  // remaining steps after the first change.
  bool changed = ApplyReportSort(report, context);
  changed |= ApplySuppressToggle(report, context);
  changed |= ApplySuppressEmptyToggle(report, context);
  changed |= ApplyGroupMoves(report, context);
  changed |= ApplyLayoutSections(report, context);
  // Comes last so that the walk does not visit the new item, and so that its number is counted
  // after deletions and moves in the header.
  changed |= ApplyNewItem(report, context);
  return changed;
}

}  // namespace orv
