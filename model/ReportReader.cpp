// Reading and writing the report file: the tag scanner, the reader of every
// part of the report, and the writer's fixed line layout.
#include "model/ReportReader.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/Settings.h"
#include "base/SystemVars.h"
#include "base/WebFuncs.h"

namespace orv {

// ---- The tag scanner -----------------------------------------------------------

namespace reportfile {

// Returns the position of the opening tag's "<" counted from 1, so that 0 is free to mean not
// found; callers subtract 1 before they cut. The search is case-sensitive and takes the first
// match at any depth, which means the nesting of elements plays no part in it.
size_t FindOpen(std::string_view name, std::string_view text) {
  const std::string needle = "<" + std::string(name);
  size_t from = 0;
  while (from < text.size()) {
    const size_t at = text.find(needle, from);
    if (at == std::string_view::npos) return 0;
    const size_t next = at + needle.size();
    // The character after the name decides whether the whole name matched. Looking for "graph" in
    // "<graphs><graph>", the hit at 0 is followed by "s" and is passed over; the hit at 8 is
    // followed by ">" and gives 9. A space is accepted too, so a tag with attributes is found.
    if (next < text.size() && (text[next] == '>' || text[next] == ' ')) return at + 1;
    from = at + 1;
  }
  return 0;
}

// Returns the position just behind the closing tag, again counted from 1, with 0 for none. In
// "ab</x>" the tag starts at 2 and is 4 long, which gives 7. One less than the result is therefore
// the length of the text up to and including the tag.
size_t FindClose(std::string_view name, std::string_view text) {
  const std::string needle = "</" + std::string(name) + ">";
  const size_t at = text.find(needle);
  if (at == std::string_view::npos) return 0;
  return at + needle.size() + 1;
}

// Finds the first element of this name and returns it with both its tags, as a view into text that
// is valid only as long as text is. The first closing tag of the same name ends it, so an element
// must not contain another of its own name. An element that is absent gives false without a
// message; only one that is opened and not closed adds to messages.
bool ElementText(std::string_view name, std::string_view text, std::string_view& element,
                 std::vector<std::string>* messages) {
  element = {};
  const size_t open = FindOpen(name, text);
  if (open == 0) return false;
  // The closing tag counts only after the opening one, so a stray closing tag
  // earlier in a hand-edited file cannot produce an element that ends before
  // it starts.
  const std::string_view rest = text.substr(open - 1);
  const size_t close = FindClose(name, rest);
  if (close == 0) {
    if (messages) messages->push_back(std::string(kMsgSectionNotClosed) + std::string(name));
    return false;
  }
  // The view starts at the opening "<", so close - 1 is the length of the element. For
  // "ab<x>1</x>" open is 3, rest is "<x>1</x>", close is 9 and all 8 characters are taken.
  element = rest.substr(0, close - 1);
  return true;
}

// The result tells whether there was any content, not whether the element was there: an empty
// element counts as absent and yields def. Character references are left undecoded; Unescaped does
// that for the texts. White space between the tags is part of the value.
bool ElementValue(std::string_view name, std::string_view text, std::string& value,
                  std::string_view def) {
  std::string_view element;
  value.clear();
  if (ElementText(name, text, element)) {
    size_t i = element.find('>');
    i = (i == std::string_view::npos) ? element.size() : i + 1;
    while (i < element.size()) {
      // Closing tags are dropped wherever they stand, the element's own included, while a nested
      // opening tag is copied as text. "<sort><field>a</field></sort>" thus gives "<field>a". An
      // element with children should be cut out with ElementText and its children read by name.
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

// Collects the elements of one name in the order of the text, as views into it. False means that
// an opening tag without a closing tag ended the scan; the elements found before it stay in the
// list and can still be used.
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
    rest = next < rest.size() ? rest.substr(next) : std::string_view();
  }
}

// count is set even when the result is false; it then holds the number of complete elements before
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
  // n counts from 1. Zero, a negative number or one past the last element gives an empty view,
  // which no real element can be, as an element includes its tags.
  if (n < 1 || n > static_cast<int>(elements.size())) return {};
  return elements[static_cast<size_t>(n - 1)];
}

}  // namespace reportfile

using reportfile::Elements;
using reportfile::ElementText;
using reportfile::ElementValue;

namespace {

// ---- Reading -------------------------------------------------------------------

std::string Value(std::string_view name, std::string_view text, std::string_view def = {}) {
  // The flag from ElementValue can be dropped because value is set either way: to the content, or
  // to def when the element is absent or empty. A caller that must tell the two apart uses
  // ElementValue itself.
  std::string value;
  ElementValue(name, text, value, def);
  return value;
}

// A broken character reference keeps the text as it stands rather than losing
// it.
std::string Unescaped(std::string_view name, std::string_view text) {
  const std::string raw = Value(name, text);
  std::string decoded;
  if (!DecodeCharRefs(raw, decoded)) return raw;
  return decoded;
}

// An absent or empty element reads as false. The writer puts "YES" for the flags of the layout
// items and "yes" for those of the sections, so reading back depends on SameText not minding the
// case.
bool IsYes(std::string_view name, std::string_view text) {
  return SameText(Value(name, text), "yes");
}

// The looser test is for the flags of the report as a whole, where a single "y" counts as set too;
// flags of sections, items and graphs go through IsYes.
bool IsYesOrY(std::string_view name, std::string_view text) {
  const std::string value = Value(name, text);
  return SameText(value, "yes") || SameText(value, "y");
}

// The value when present; the field keeps what it has otherwise.
void TakeIfPresent(std::string_view name, std::string_view text, std::string& field) {
  std::string value;
  if (ElementValue(name, text, value)) field = std::move(value);
}

// An element that is absent or does not parse as a number leaves the field at the value it had, so
// the default of a number is whatever the new item starts with.
void TakeInteger(std::string_view name, std::string_view text, int& field) {
  if (const auto number = StrToInt(Value(name, text))) field = *number;
}

std::string ErrorReadingSection(std::string_view name) {
  return std::string(kMsgErrorReadingSection) + "\"" + std::string(name) + "\"";
}

// What every layout item reads first, before the values of its kind.
struct TItemCommon {
  std::string xpos, ypos, fontcolour, textalign, fontsize, width, height, fontname;
  // A default applies to an empty element as well as to an absent one. An item without a width
  // comes out 100 wide, and one without a height 20 high; position, colour and alignment simply
  // stay empty.
  TItemCommon(std::string_view text, const TReportDefaults& defaults)
      : xpos(Value("x-pos", text)),
        ypos(Value("y-pos", text)),
        fontcolour(Value("fontcolour", text)),
        textalign(Value("textalign", text)),
        fontsize(Value("font-size", text, defaults.fontSize)),
        width(Value("width", text, "100")),
        height(Value("height", text, "20")),
        fontname(Value("font-name", text, defaults.fontName)) {}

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
    TakeIfPresent("colour", text, item.colour);
    item.selected = IsYes("selected", text);
    item.suppress = IsYes("suppress", text);
    item.italic = IsYes("italic", text);
    item.underline = IsYes("underline", text);
    item.bold = IsYes("bold", text);
  }
};

// Reads every element with tag into a new item of the collection, naming it
// section name + kind word + its number.
template <class List, class ReadOne>
void ReadItems(List& list, std::string_view tag, std::string_view kind,
               const TWRReportSection& section, std::string_view text,
               const TReportDefaults& defaults, ReadOne readOne) {
  // The result of Elements is ignored on purpose: when one item is not closed, the items before it
  // are still read and no message is given.
  std::vector<std::string_view> elements;
  (void)Elements(tag, text, elements);
  for (std::string_view element : elements) {
    // The item joins the list before it is filled, so Count() already includes it when the name is
    // built below. In a list that was empty the first item gets number 1, the second 2. The name
    // also needs SectionName to be set before the section is read.
    auto& item = list.Add();
    const TItemCommon common(element, defaults);
    readOne(item, element, common);
    item.ItemName = section.SectionName + std::string(kind) + std::to_string(list.Count());
  }
}

// Tells ReadSection what a section may hold beyond the common items. ParseText switches both off
// for the page header and the page footer and on for the other sections.
struct TSectionKinds {
  bool graphs;     // graph items are read
  bool pageFlags;  // newpageafter and newpagebefore are read
};

// Fills one section from its element. Tags are looked up by name at any depth, so wrappers such as
// position, style and fields need no handling here. Items are appended to the lists, which means
// the section has to be empty beforehand; ParseText calls Reset first for this reason.
void ReadSection(TWRReportSection& section, std::string_view text, TSectionKinds kinds,
                 const TReportDefaults& defaults) {
  // The first height in the text is taken, and items have a height of their own. The section's
  // value must therefore stand before the items, which is how WriteSection lays it out; the same
  // goes for colour below.
  section.height = Value("height", text, defaults.groupHeight);
  TakeIfPresent("colour", text, section.colour);
  std::string any;
  // Here presence is what counts: any content sets the flag, even "no". The other flags of a
  // section need a "yes".
  section.suppressgroup = ElementValue("suppressgroup", text, any);
  section.suppressempty = IsYes("suppressempty", text);
  if (kinds.pageFlags) {
    section.newpageafter = IsYes("newpageafter", text);
    section.newpagebefore = IsYes("newpagebefore", text);
  }

  ReadItems(section.labelfields, "textfield", TWRLabelField::kKindWord, section, text, defaults,
            [](TWRLabelField& item, std::string_view e, const TItemCommon& c) {
              item.usertext = Unescaped("usertext", e);
              c.All(item, e);
            });
  ReadItems(section.datafields, "datafield", TWRDataField::kKindWord, section, text, defaults,
            [](TWRDataField& item, std::string_view e, const TItemCommon& c) {
              item.table = Value("table", e);
              item.name = Value("name", e);
              c.All(item, e);
            });
  ReadItems(section.summaryfields, "summaryfield", TWRSummaryField::kKindWord, section, text,
            defaults, [](TWRSummaryField& item, std::string_view e, const TItemCommon& c) {
              item.table = Value("table", e);
              item.name = Value("name", e);
              item.SetTypeByName(Value("type", e));
              item.grouptable = Value("grouptable", e);
              item.groupfield = Value("groupfield", e);
              c.All(item, e);
            });
  // Parameter and formula items have nothing of their own but the name.
  const auto readNamed = [](auto& item, std::string_view e, const TItemCommon& c) {
    item.name = Value("name", e);
    c.All(item, e);
  };
  ReadItems(section.parameterfields, "parameter", TWRParameterField::kKindWord, section, text,
            defaults, readNamed);
  ReadItems(section.formulafields, "formula", TWRFormulaField::kKindWord, section, text, defaults,
            readNamed);
  // Images take only the position from the common values, then colour, selected and suppress one
  // by one. The font and style elements that CommonBlock writes for them too are not read.
  ReadItems(section.imagefields, "imagefield", TWRImageField::kKindWord, section, text, defaults,
            [](TWRImageField& item, std::string_view e, const TItemCommon& c) {
              TakeIfPresent("image", e, item.image);
              c.Position(item);
              item.stretchfit = IsYes("stretchfit", e);
              TakeIfPresent("colour", e, item.colour);
              item.selected = IsYes("selected", e);
              item.suppress = IsYes("suppress", e);
            });
  ReadItems(section.specialfields, "special", TWRSpecialField::kKindWord, section, text, defaults,
            [](TWRSpecialField& item, std::string_view e, const TItemCommon& c) {
              item.type = Value("type", e);
              c.All(item, e);
            });
  // Boxes use tags of their own for place and size and ignore the common values, so the defaults
  // of 100 and 20 do not apply: a box without boxwidth gets an empty width.
  ReadItems(section.boxfields, "box", TWRBoxField::kKindWord, section, text, defaults,
            [](TWRBoxField& item, std::string_view e, const TItemCommon&) {
              item.width = Value("boxwidth", e);
              item.height = Value("boxheight", e);
              item.xpos = Value("boxleft", e);
              item.ypos = Value("boxtop", e);
              TakeIfPresent("boxcolour", e, item.colour);
              item.selected = IsYes("selected", e);
              item.suppress = IsYes("suppress", e);
            });
  if (kinds.graphs) {
    ReadItems(section.graphfields, "graph", TWRGraphField::kKindWord, section, text, defaults,
              [](TWRGraphField& item, std::string_view e, const TItemCommon& c) {
                item.name = Value("name", e);
                c.Position(item);
                item.selected = IsYes("selected", e);
                item.suppress = IsYes("suppress", e);
              });
  }
}

// Replaces the tables by those of a structure element. A structure beyond
// the bounds of tables and links is refused before anything is built: the
// tables stay as they were and the bound error is returned.
TStatus ReadStructure(TWRTables& tables, std::string_view text) {
  std::vector<std::string_view> tableElements;
  (void)Elements("table", text, tableElements);
  // Holds the links of each table under the same index as tableElements, so the second loop can
  // build from them without scanning again.
  std::vector<std::vector<std::string_view>> linkElements(tableElements.size());
  size_t links = 0;
  // With too many tables the links are not scanned at all. links stays 0 then and the number of
  // tables alone has to fail the check.
  if (tableElements.size() <= static_cast<size_t>(kMaxReportTables)) {
    for (size_t i = 0; i < tableElements.size(); ++i) {
      (void)Elements("link", tableElements[i], linkElements[i]);
      links += linkElements[i].size();
    }
  }
  if (TStatus bounds = CheckStructureBounds(tableElements.size(), links); !bounds.ok())
    return bounds;

  // Nothing after this point can refuse the structure, so the old tables are dropped only once the
  // new ones are sure to be built. The views point into text, not into the tables, and stay valid.
  tables.DestroyAll();
  for (size_t i = 0; i < tableElements.size(); ++i) {
    const std::string_view t = tableElements[i];
    TWRTable& table = tables.Add();
    table.tablename = Value("tablename", t);
    table.index = Value("index", t);
    table.width = Value("width", t, "120");
    table.height = Value("height", t, "120");
    table.left = Value("left", t);
    table.top = Value("top", t);
    for (std::string_view l : linkElements[i]) {
      // The order of these arguments is that of Add, with the join type third, and differs from
      // the order in the file, where thisfield comes before jointype. Values are found by tag, so
      // the two need not agree.
      table.links.Add(Value("linktable", l), Value("linkfield", l), Value("jointype", l),
                      Value("thisfield", l));
    }
  }
  return {};
}

// Strings that are absent become empty and flags become false, while numbers keep what the new
// item starts with. Several names begin with another one, such as graph3D and graph3Dpercent; they
// do not get mixed up because FindOpen wants ">" or a space after the name.
void ReadGraph(TGraphMasterItem& g, std::string_view e) {
  g.graphname = Value("graphname", e);
  g.SetTypeByName(Value("graphtype", e));
  g.graphgroup = Value("graphgroup", e);
  g.graphdata = Value("graphdata", e);
  g.graphlabel = Value("graphlabel", e);
  g.SetSummaryByName(Value("graphsummary", e));
  g.graphheader = Unescaped("graphheader", e);
  g.graphheaderalign = Value("graphheaderalign", e);
  g.graphfooter = Unescaped("graphfooter", e);
  g.graphfooteralign = Value("graphfooteralign", e);
  g.graphlegendalign = Value("graphlegendalign", e);
  g.graph3D = IsYes("graph3D", e);
  g.graphorthogonal = IsYes("graphorthogonal", e);
  g.graphlegend = IsYes("graphlegend", e);
  TakeInteger("graph3Dpercent", e, g.graph3Dpercent);
  g.graphmarks = IsYes("graphmarks", e);
  g.graphmarkstype = Value("graphmarkstype", e);
  TakeInteger("graphlegendmaxrows", e, g.graphlegendmaxrows);
  g.graphpiecircular = IsYes("graphpiecircular", e);
  TakeInteger("graphpieexplode", e, g.graphpieexplode);
  TakeInteger("graphpierotation", e, g.graphpierotation);
  g.graphbarcolour = IsYes("graphbarcolour", e);
  g.graphbarshape = Value("graphbarshape", e);
  TakeInteger("graphbarorigin", e, g.graphbarorigin);
  g.graphlinecolour = IsYes("graphlinecolour", e);
  g.graphlinestair = IsYes("graphlinestair", e);
  g.graphlinepoints = IsYes("graphlinepoints", e);
  g.graphpointshape = Value("graphpointshape", e);
  TakeInteger("graphpointwidth", e, g.graphpointwidth);
  TakeInteger("graphpointheight", e, g.graphpointheight);
  g.graphareacolour = IsYes("graphareacolour", e);
  g.graphareastair = IsYes("graphareastair", e);
}

// ---- Writing -------------------------------------------------------------------

// The one place values enter the file. Two kinds of value:
// - texts (labels, comments, formulas, prompts, criteria, graph titles) are
//   written as character references, which the reader decodes;
// - every other value (names, numbers, colours, flags) stands between its
//   tags as it is, as older readers take it. Such a value must not hold "<"
//   (it would open or close an element) or a line break (the lines that are
//   read one at a time): one that does would not read back, so it is
//   written with those characters as references, the first such element is
//   kept in Refused, and the callers that write files refuse the text.
class TLines {
 public:
  // Writes text unchecked and is meant for fixed markup, as is Raw. A value put through either
  // would bypass the check in Plain and could break the structure without setting Refused.
  void Line(std::string_view text) {
    out_ += text;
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
    // A text of one character stays as it is: alone it can open nothing.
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
  // Moves the text out, so it can be taken once and the writer is finished afterwards. Refused is
  // a separate member and is not affected.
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
    if (value.find_first_of("<\r\n") == std::string_view::npos) {
      out_ += value;
      return;
    }
    // Only the first failure is kept, so the message names the element that comes first in the
    // file even when several values are refused.
    if (Refused.ok())
      Refused = TStatus(kErrSave, "the value of <" + std::string(tag) +
                                      "> holds \"<\" or a line break, which a report file "
                                      "cannot keep");
    // "a<b" becomes "a&#60;b", and CR and LF become "&#13;" and "&#10;". This keeps the returned
    // text well formed for callers that go on regardless, but Value does not decode references, so
    // the value would not come back as it was.
    for (char c : value) {
      if (c == '<' || c == '\r' || c == '\n')
        out_ += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
      else
        out_ += c;
    }
  }

  std::string out_;
};

constexpr std::string_view kItemIndent = "      ";

void SuppressLine(TLines& w, const TWRReportField& item) {
  if (item.suppress) w.Tag(kItemIndent, "suppress", "yes");
}

// Writes the part most item kinds share. Empty strings and false flags are left out, and the
// reader supplies its defaults for them: an item with an empty width is read back with "100".
void CommonBlock(TLines& w, const TWRReportField& item) {
  auto optional = [&](std::string_view tag, const std::string& value) {
    if (!value.empty()) w.Tag(kItemIndent, tag, value);
  };
  auto flag = [&](std::string_view tag, bool value) {
    if (value) w.Tag(kItemIndent, tag, "YES");
  };
  w.Line("      <position>");
  optional("x-pos", item.xpos);
  optional("y-pos", item.ypos);
  optional("width", item.width);
  optional("height", item.height);
  w.Line("      </position>");
  w.Line("      <style>");
  optional("font-name", item.fontname);
  flag("italic", item.italic);
  flag("underline", item.underline);
  flag("bold", item.bold);
  optional("font-size", item.fontsize);
  optional("fontcolour", item.fontcolour);
  optional("textalign", item.textalign);
  // Repeats the background colour for older readers; never read back.
  optional("textcolour", item.colour);
  optional("colour", item.colour);
  w.Line("      </style>");
  flag("selected", item.selected);
}

// Writes each item as an element of its own: first the lines of its kind through own, then the
// common block. Boxes pass false for common because they write place and size under their own
// tags.
template <class List, class OwnLines>
void WriteItems(TLines& w, const List& list, std::string_view tag, bool common, OwnLines own) {
  for (const auto& item : list) {
    w.Raw("    <");
    w.Raw(tag);
    w.Line(">");
    own(*item);
    if (common) CommonBlock(w, *item);
    w.Raw("    </");
    w.Raw(tag);
    w.Line(">");
  }
}

void WriteSection(TLines& w, const TWRReportSection& s, bool pageFlags) {
  w.Raw("    ");
  // The effective height and colour are written rather than the stored fields. They come before
  // every item because the reader takes the first height and colour it meets in the section.
  w.Element("height", s.EffectiveHeight());
  w.Raw("    ");
  w.Element("colour", s.EffectiveColour());
  // A flag that is off must be left out and not written as "no", since ReadSection takes any
  // content of suppressgroup as set.
  auto flag = [&](std::string_view tag, bool value) {
    if (!value) return;
    w.Raw("    ");
    w.Element(tag, "yes");
  };
  flag("suppressgroup", s.suppressgroup);
  flag("suppressempty", s.suppressempty);
  if (pageFlags) {
    flag("newpageafter", s.newpageafter);
    flag("newpagebefore", s.newpagebefore);
  }
  // Ends the single line on which height, colour and the flags have been joined so far; the items
  // start on a new one.
  w.Line("");

  WriteItems(w, s.labelfields, "textfield", true, [&](const TWRLabelField& i) {
    SuppressLine(w, i);
    // Written as references because the scanner goes by plain text search: a label that contains
    // "</textfield>" would otherwise end its own element early.
    w.TextTag(kItemIndent, "usertext", i.usertext);
  });
  WriteItems(w, s.datafields, "datafield", true, [&](const TWRDataField& i) {
    w.Tag(kItemIndent, "name", i.name);
    w.Tag(kItemIndent, "table", i.table);
    SuppressLine(w, i);
  });
  WriteItems(w, s.summaryfields, "summaryfield", true, [&](const TWRSummaryField& i) {
    w.Tag(kItemIndent, "table", i.table);
    w.Tag(kItemIndent, "name", i.name);
    w.Tag(kItemIndent, "type", i.TypeName());
    w.Tag(kItemIndent, "grouptable", i.grouptable);
    w.Tag(kItemIndent, "groupfield", i.groupfield);
    SuppressLine(w, i);
  });
  WriteItems(w, s.imagefields, "imagefield", true, [&](const TWRImageField& i) {
    w.Tag(kItemIndent, "image", i.image);
    if (i.stretchfit) w.Tag(kItemIndent, "stretchfit", "YES");
    SuppressLine(w, i);
  });
  WriteItems(w, s.boxfields, "box", false, [&](const TWRBoxField& i) {
    SuppressLine(w, i);
    w.Tag(kItemIndent, "boxwidth", i.width);
    w.Tag(kItemIndent, "boxheight", i.height);
    w.Tag(kItemIndent, "boxleft", i.xpos);
    w.Tag(kItemIndent, "boxtop", i.ypos);
    w.Tag(kItemIndent, "boxcolour", i.colour);
  });
  WriteItems(w, s.specialfields, "special", true, [&](const TWRSpecialField& i) {
    SuppressLine(w, i);
    w.Tag(kItemIndent, "type", i.type);
  });
  WriteItems(w, s.formulafields, "formula", true, [&](const TWRFormulaField& i) {
    SuppressLine(w, i);
    w.Tag(kItemIndent, "name", i.name);
  });
  WriteItems(w, s.parameterfields, "parameter", true, [&](const TWRParameterField& i) {
    SuppressLine(w, i);
    w.Tag(kItemIndent, "name", i.name);
  });
  WriteItems(w, s.graphfields, "graph", true, [&](const TWRGraphField& i) {
    SuppressLine(w, i);
    w.Tag(kItemIndent, "name", i.name);
  });
}

// Unlike the layout items, a graph gets all its elements every time, empty strings and "off" flags
// included. Only header and footer are free texts and encoded; the rest go through Plain, where a
// "<" or a line break makes the writer refuse the report.
void WriteGraph(TLines& w, const TGraphMasterItem& g) {
  auto text = [&](std::string_view tag, std::string_view value) { w.Tag(kItemIndent, tag, value); };
  auto encoded = [&](std::string_view tag, std::string_view value) {
    w.TextTag(kItemIndent, tag, value);
  };
  auto yesno = [&](std::string_view tag, bool value) { text(tag, reportfile::YesNo(value)); };
  auto number = [&](std::string_view tag, int value) { text(tag, std::to_string(value)); };
  w.Line("    <graph>");
  text("graphname", g.graphname);
  text("graphtype", g.TypeName());
  text("graphgroup", g.graphgroup);
  text("graphdata", g.graphdata);
  text("graphlabel", g.graphlabel);
  text("graphsummary", g.SummaryName());
  encoded("graphheader", g.graphheader);
  text("graphheaderalign", g.graphheaderalign);
  encoded("graphfooter", g.graphfooter);
  text("graphfooteralign", g.graphfooteralign);
  text("graphlegendalign", g.graphlegendalign);
  yesno("graph3D", g.graph3D);
  yesno("graphorthogonal", g.graphorthogonal);
  yesno("graphlegend", g.graphlegend);
  number("graph3Dpercent", g.graph3Dpercent);
  yesno("graphmarks", g.graphmarks);
  text("graphmarkstype", g.graphmarkstype);
  number("graphlegendmaxrows", g.graphlegendmaxrows);
  yesno("graphpiecircular", g.graphpiecircular);
  number("graphpieexplode", g.graphpieexplode);
  number("graphpierotation", g.graphpierotation);
  yesno("graphbarcolour", g.graphbarcolour);
  text("graphbarshape", g.graphbarshape);
  number("graphbarorigin", g.graphbarorigin);
  yesno("graphlinecolour", g.graphlinecolour);
  yesno("graphlinestair", g.graphlinestair);
  yesno("graphlinepoints", g.graphlinepoints);
  text("graphpointshape", g.graphpointshape);
  number("graphpointwidth", g.graphpointwidth);
  number("graphpointheight", g.graphpointheight);
  yesno("graphareacolour", g.graphareacolour);
  yesno("graphareastair", g.graphareastair);
  w.Line("    </graph>");
}

std::string SystemMessage(int error) {
  return std::error_code(error, std::system_category()).message();
}

}  // namespace

// Matches the name with and without its extension. The stem is what stands before the last dot;
// without a dot rfind gives npos and substr keeps the whole name, so both tests then compare the
// same thing.
bool IsWorkingCopyName(std::string_view name) {
  const std::string_view stem = kWorkingCopyName.substr(0, kWorkingCopyName.rfind('.'));
  return SameText(name, stem) || SameText(name, kWorkingCopyName);
}

// ---- Reading the file ----------------------------------------------------------

bool TWrenReport::LoadFileText(const std::string& path) {
  std::error_code ec;
  // This overload does not throw; a path whose state cannot be determined counts as not found as
  // well. The check comes before Reset, so a wrong path leaves the loaded report as it is, whereas
  // the failures further down leave it reset and FileText empty.
  if (!std::filesystem::exists(path, ec)) {
    SetError(kErrSourceFileNotFound, path);
    return false;
  }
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
  // The argument is a view of FileText, and ParseText calls Reset before it reads. Reset must
  // therefore leave FileText alone, which is also why LoadFileText clears it separately.
  ParseText(FileText);
  // A text that could be loaded is read as far as it goes; only a report
  // beyond the bounds of its structure is not read at all.
  return status_.code() != kErrReportTooLarge;
}

// For callers that need only the properties. Sections, tables and items are not parsed and Loaded
// is not set here, yet FileText holds the complete text afterwards.
bool TWrenReport::ReadPropertiesFromFile(const std::string& path) {
  if (!LoadFileText(path)) return false;
  ParseProperties(FileText);
  return true;
}

// Reads the values of the report as a whole. Each is the first element of its name anywhere in the
// text, and names such as name and group occur again further down, so this works because the
// writer puts the properties ahead of everything else.
void TWrenReport::ParseProperties(std::string_view text) {
  // A copy, so all defaults below come from one state of the settings. d refers into it and must
  // not outlive it.
  const TProgramSettings settings = CurrentSettings();
  const TReportDefaults& d = settings.reportDefaults;
  name = Value("name", text);
  author = Value("author", text);
  creator = Value("creator", text);
  lasteditdate = Value("lasteditdate", text);
  createdate = Value("createdate", text);
  gridsize = Value("gridsize", text);
  database = Value("database", text);
  pagewidth = Value("pagewidth", text, d.pageWidth);
  pageheight = Value("pageheight", text, d.pageHeight);
  marginleft = Value("marginleft", text, d.marginLeft);
  marginright = Value("marginright", text, d.marginRight);
  margintop = Value("margintop", text, d.marginTop);
  marginbottom = Value("marginbottom", text, d.marginBottom);
  reportunits = Value("reportunits", text, d.units);
  // 1 needs both "pdf" in the file and the setting; every other combination gives 0, which
  // WriteText writes as "html".
  output = (SameText(Value("output", text), "pdf") && settings.princeAvailable) ? 1 : 0;
  comments = Unescaped("comments", text);
  published = IsYesOrY("published", text);
  readonly = IsYesOrY("readonly", text);
  group = IsYesOrY("group", text);
  landscape = IsYesOrY("landscape", text);
  split = IsYesOrY("split", text);
  showformulaerrors = IsYesOrY("showformulaerrors", text);
  pagesize = PaperSizeIndex(Value("pagesize", text));
  // Without the setting the two flags are not read and keep the values they had before.
  if (settings.princeAvailable) {
    showpageheader = IsYesOrY("showpageheader", text);
    showpagefooter = IsYesOrY("showpagefooter", text);
  }
}

// Builds the whole report from text. Sections that are absent or not closed are noted in
// LoadMessages and reading goes on; an empty text or a structure beyond the bounds stops it with
// an error. Properties come first, then the structure, so a refused structure leaves the
// properties filled but no sections or items read.
void TWrenReport::ParseText(std::string_view text) {
  Reset();
  LoadMessages.clear();
  if (text.empty()) {
    SetError(kErrEmptyReportFile, "");
    return;
  }
  const TReportDefaults defaults = CurrentSettings().reportDefaults;
  ParseProperties(text);

  std::string_view element;
  if (ElementText("structure", text, element, &LoadMessages)) {
    if (TStatus bounds = ReadStructure(tables, element); !bounds.ok()) {
      SetError(bounds.code(), std::move(bounds.detail()));
      return;
    }
  }

  // Ties a tag to the member it fills and to the message for its absence. The references point at
  // members of this report, so the table is good only within this call.
  struct TFixedSection {
    std::string_view tag;
    TWRReportSection& section;
    TSectionKinds kinds;
    std::string_view missing;  // message when the section is not found, or ""
  };
  const TFixedSection fixed[] = {
      {"header", header, {true, true}, kMsgHeaderNotFound},
      {"footer", footer, {true, true}, kMsgFooterNotFound},
      {"pageheader", pageheader, {false, false}, {}},
      {"pagefooter", pagefooter, {false, false}, {}},
      {"body", body, {true, true}, kMsgBodyNotFound},
  };
  for (const TFixedSection& f : fixed) {
    // Searching "header" cannot hit "<pageheader>" or "<groupheader>", because the needle starts
    // with "<". A header that is opened but not closed leaves two messages: one from ElementText
    // and the one for a section not found.
    if (ElementText(f.tag, text, element, &LoadMessages)) {
      ReadSection(f.section, element, f.kinds, defaults);
    } else if (!f.missing.empty()) {
      LoadMessages.emplace_back(f.missing);
    }
  }

  if (ElementText("sorting", text, element, &LoadMessages)) {
    std::string sort;
    // The content itself is not used; the call only tests that there is any. The writer always
    // puts the sorting element but leaves sort out when no field is chosen, and in that case both
    // sort values stay as Reset left them.
    if (ElementValue("sort", element, sort)) {
      SortField = Value("field", element);
      SortReverse = IsYes("reverse", element);
    }
  }

  if (ElementText("select", text, element, &LoadMessages))
    RecordCriteria = Unescaped("function", element);

  std::vector<std::string_view> elements;
  // The list is cut out first and searched on its own, because layout items in the sections use
  // the tag formula as well. The same holds for graph and parameter below.
  if (ElementText("formulae", text, element, &LoadMessages)) {
    // False means an element without a closing tag. It is noted, and the formulas found before it
    // are still added. elements is shared by the lists that follow; Elements clears it on each
    // call.
    if (!Elements("formula", element, elements))
      LoadMessages.push_back(ErrorReadingSection("formula"));
    for (std::string_view e : elements) {
      TFormulaMasterItem& formula = formulas.Add();
      formula.formulaname = Value("formulaname", e, "no name");
      formula.formulatext = Unescaped("formulatext", e);
    }
  }

  if (ElementText("graphs", text, element, &LoadMessages)) {
    if (!Elements("graph", element, elements)) LoadMessages.push_back(ErrorReadingSection("graph"));
    for (std::string_view e : elements) ReadGraph(graphs.Add(), e);
  }

  if (ElementText("parameters", text, element, &LoadMessages)) {
    if (!Elements("parameter", element, elements))
      LoadMessages.push_back(ErrorReadingSection("parameter"));
    for (std::string_view e : elements) {
      TParameterMasterItem& parameter = parameters.Add();
      parameter.parametername = Value("parametername", e);
      parameter.parametertext = Unescaped("parametertext", e);
      parameter.parametertype = Value("parametertype", e);
      parameter.parameterlookup = Value("parameterlookup", e);
    }
  }

  if (ElementText("groups", text, element, &LoadMessages)) {
    if (!Elements("group", element, elements))
      LoadMessages.push_back(ErrorReadingSection("groups"));
    for (std::string_view e : elements) {
      TWRGroup& g = groups.Add();
      // The group's own table has to be the first one in its element, as the data fields in its
      // header and footer carry a table too.
      g.table = Value("table", e);
      g.field = Value("field", e);
      g.reversesort = IsYes("reversesort", e);
      std::string_view part;
      if (ElementText("groupheader", e, part, &LoadMessages))
        ReadSection(g.header, part, {true, true}, defaults);
      else
        LoadMessages.emplace_back(kMsgGroupHeaderNotFound);
      if (ElementText("groupfooter", e, part, &LoadMessages))
        ReadSection(g.footer, part, {true, true}, defaults);
      else
        LoadMessages.emplace_back(kMsgGroupFooterNotFound);
    }
  }

  // Set even when LoadMessages is not empty: a report with gaps counts as loaded. The two early
  // returns above skip it.
  Loaded = true;
}

// Takes over only the tables of another file; the rest of the report stays and Reset is not
// called. A file that cannot be read or has no structure gives false without an error being set
// here; only a structure beyond the bounds sets one, and the present tables then survive.
bool TWrenReport::ReadStructureFromFile(const std::string& path) {
  std::string content;
  if (!ReadWholeFile(path, content)) return false;
  // Line ends of any kind become CR LF, so hand-edited files step right.
  std::string text;
  // Room for one added CR per eight characters, so 8000 characters reserve 9000. This is only an
  // estimate; text grows further when the lines are shorter.
  text.reserve(content.size() + content.size() / 8);
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c == '\r') {
      // Skips the LF of a CR LF pair, which would otherwise produce a second line end. CR alone,
      // LF alone and the pair each give exactly one.
      if (i + 1 < content.size() && content[i + 1] == '\n') ++i;
      text += "\r\n";
    } else if (c == '\n') {
      text += "\r\n";
    } else {
      text += c;
    }
  }
  std::string_view element;
  if (!ElementText("structure", text, element)) return false;
  if (TStatus bounds = ReadStructure(tables, element); !bounds.ok()) {
    SetError(bounds.code(), std::move(bounds.detail()));
    return false;
  }
  return true;
}

// ---- Writing the file ----------------------------------------------------------

std::string TWrenReport::WriteText(TStatus* refused) const {
  using reportfile::YesNo;
  TLines w;
  w.Line("<?xml version=\"1.0\"?>");
  w.Line("<report>");
  // The properties have to stay ahead of the sections: ParseProperties takes the first name and
  // the first group in the text, and both tags are used again further down.
  w.Tag("", "name", name);
  w.Tag("", "author", author);
  w.Tag("", "creator", creator);
  w.TextTag("", "comments", comments);
  w.Tag("", "gridsize", gridsize);
  w.Tag("", "createdate", createdate);
  // The date of writing goes into the file, not the member, which this const method leaves
  // unchanged. The same report written on two days therefore gives two different texts.
  w.Tag("", "lasteditdate", DateToStr(Date()));
  w.Tag("", "published", YesNo(published));
  w.Tag("", "readonly", YesNo(readonly));
  w.Tag("", "split", YesNo(split));
  w.Tag("", "group", YesNo(group));
  w.Tag("", "landscape", YesNo(landscape));
  w.Tag("", "showformulaerrors", YesNo(showformulaerrors));
  w.Tag("", "showpageheader", YesNo(showpageheader));
  w.Tag("", "showpagefooter", YesNo(showpagefooter));
  w.Tag("", "pagesize", PageSizeName());
  w.Tag("", "marginleft", marginleft);
  w.Tag("", "margintop", margintop);
  w.Tag("", "marginbottom", marginbottom);
  w.Tag("", "marginright", marginright);
  w.Tag("", "reportunits", reportunits);
  w.Tag("", "database", database);
  w.Tag("", "output", output == 1 ? "pdf" : "html");

  w.Line("  <select>");
  if (!RecordCriteria.empty()) w.TextTag("    ", "function", RecordCriteria);
  w.Line("  </select>");

  w.Line("  <sorting>");
  // No sort element is written without a field, which is how the reader recognises a report
  // without a sort order. The direction is dropped along with it.
  if (!SortField.empty()) {
    w.Line("<sort>");
    w.Tag("", "field", SortField);
    if (SortReverse) w.Tag("", "reverse", "yes");
    w.Line("</sort>");
  }
  w.Line("  </sorting>");

  w.Line("  <structure>");
  for (const auto& t : tables) {
    w.Line("    <table>");
    w.Tag("      ", "tablename", t->tablename);
    w.Tag("      ", "index", t->index);
    w.Tag("      ", "left", t->left);
    w.Tag("      ", "top", t->top);
    w.Tag("      ", "width", t->width);
    w.Tag("      ", "height", t->height);
    for (const auto& l : t->links) {
      w.Line("      <link>");
      w.Tag("        ", "linktable", l->linktable);
      w.Tag("        ", "linkfield", l->linkfield);
      w.Tag("        ", "thisfield", l->thisfield);
      w.Tag("        ", "jointype", l->JoinTypeName());
      w.Line("      </link>");
    }
    w.Line("    </table>");
  }
  w.Line("  </structure>");

  w.Line("  <formulae>");
  for (const auto& f : formulas) {
    w.Line("    <formula>");
    w.Tag(kItemIndent, "formulaname", f->formulaname);
    w.TextTag(kItemIndent, "formulatext", f->formulatext);
    w.Line("    </formula>");
  }
  w.Line("  </formulae>");

  w.Line("  <parameters>");
  for (const auto& p : parameters) {
    w.Line("    <parameter>");
    w.Tag(kItemIndent, "parametername", p->parametername);
    w.TextTag(kItemIndent, "parametertext", p->parametertext);
    w.Tag(kItemIndent, "parametertype", p->parametertype);
    w.Tag(kItemIndent, "parameterlookup", p->parameterlookup);
    // Left out when empty; ParseText does not read this element.
    if (!p->parametervalue.empty()) w.Tag(kItemIndent, "parametervalue", p->parametervalue);
    w.Line("    </parameter>");
  }
  w.Line("  </parameters>");

  w.Line("  <graphs>");
  for (const auto& g : graphs) WriteGraph(w, *g);
  w.Line("  </graphs>");

  w.Line("  <groups>");
  for (const auto& g : groups) {
    w.Line("    <group>");
    // Written before the header and even when empty, so that the first table element the reader
    // meets in a group is the group's own and not that of a data field.
    w.Tag(kItemIndent, "table", g->table);
    w.Tag(kItemIndent, "field", g->field);
    if (g->reversesort) {
      w.Raw(kItemIndent);
      // No line end follows, so the groupheader tag lands on the same line. The reader finds it by
      // name and does not depend on lines.
      w.Element("reversesort", "yes");
    }
    w.Line("    <groupheader>");
    WriteSection(w, g->header, true);
    w.Line("    </groupheader>");
    w.Line("    <groupfooter>");
    WriteSection(w, g->footer, true);
    w.Line("    </groupfooter>");
    w.Line("    </group>");
  }
  w.Line("  </groups>");

  w.Line("  <header>");
  WriteSection(w, header, true);
  w.Line("  </header>");
  struct TWrapped {
    std::string_view tag;
    const TWRReportSection& section;
    bool pageFlags;
  };
  // These four get a fields wrapper inside their tag, which the header above goes without.
  // ReadSection looks through it, so both forms read alike. The page sections pass false, matching
  // the flags the reader uses for them.
  const TWrapped wrapped[] = {{"body", body, true},
                              {"footer", footer, true},
                              {"pageheader", pageheader, false},
                              {"pagefooter", pagefooter, false}};
  for (const TWrapped& s : wrapped) {
    w.Raw("  <");
    w.Raw(s.tag);
    w.Line(">");
    w.Line("    <fields>");
    WriteSection(w, s.section, s.pageFlags);
    w.Line("    </fields>");
    w.Raw("  </");
    w.Raw(s.tag);
    w.Line(">");
  }
  w.Line("</report>");
  // The text is returned even when a value was refused, so a caller that stores it has to pass
  // refused and check it. With a null pointer the failure goes unnoticed.
  if (refused != nullptr) *refused = w.Refused;
  return w.Take();
}

// Checks the text before the file is touched: a value that would not read back leaves the existing
// file as it was and sets the error.
bool TWrenReport::WriteFile(const std::string& path, unsigned newFileMode) {
  TStatus refused;
  const std::string text = WriteText(&refused);
  if (!refused.ok()) {
    SetError(refused.code(), refused.detail());
    return false;
  }
  return WriteFile(path, newFileMode, text);
}

// Writes a finished text without checking it for refused values; whoever built it with WriteText
// has to have done so.
bool TWrenReport::WriteFile(const std::string& path, unsigned newFileMode, std::string_view text) {
  // A report rewritten in place keeps who may read it.
  mode_t mode = static_cast<mode_t>(newFileMode);
  struct stat st {};
  // newFileMode applies only when there is no regular file at the path yet. The mask strips the
  // file type and keeps the permission bits: 0100640 gives 0640. It is passed on explicitly
  // because an atomic write puts a new file in the place of the old one.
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
  // The text is built before the folder is looked at, so a refused report does not leave a new
  // empty folder behind.
  const std::string text = WriteText(&refused);
  if (!refused.ok()) {
    SetError(refused.code(), refused.detail());
    return false;
  }
  return WriteWorkingCopy(folder, text);
}

bool TWrenReport::WriteWorkingCopy(const std::string& folder, std::string_view text) {
  // The file name is simply appended to target below, so the separator at its end is needed.
  const std::string target = TrailingBackslash(folder);
  std::error_code ec;
  if (!std::filesystem::is_directory(target, ec)) {
    std::filesystem::create_directories(target, ec);
    // The folder is tested again instead of trusting the result of create_directories, which is
    // also false when somebody else has made the folder in the meantime. What counts is that it
    // exists now.
    if (!std::filesystem::is_directory(target, ec)) {
      SetError(kErrCreateFolder, folder);
      return false;
    }
  }
  // The session folder's files are the server's alone.
  return WriteFile(target + std::string(kWorkingCopyName), 0600, text);
}

}  // namespace orv
