/*
 * Runs the posted layout edits on the report and draws the designer's layout page as body markup
 * and stylesheet text. Nearly all edit methods go through RunLayoutEdit, which wraps the request's
 * fields and the database's field types in a context, calls one function of LayoutEdits and hands
 * its error to the page context. Build then draws from the same report: the engine's view of the
 * sections, the field and style toolbars and the list of draggable fields. Edits therefore have to
 * run before Build, or the page shows the old report and misses their error. The toolbars and
 * hidden inputs written here carry the field names that the next request's edits read.
 */
#include "designer/LayoutPage.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"
#include "designer/DesignerFrame.h"
#include "designer/DesignerText.h"
#include "designer/EditorParts.h"
#include "designer/LayoutEdits.h"
#include "engine/PrintEngine.h"
#include "engine/ReportStylesheet.h"
#include "formula/FormulaDictionary.h"
#include "model/StyleValues.h"
#include "model/WrenReport.h"
#include "pagekit/PageContext.h"
#include "pagekit/PageNames.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

// The summary kinds a new data or formula item can take, with their captions.
constexpr std::pair<std::string_view, std::string_view> kSummaryKinds[] = {
    {"data", "Field Data"},
    {"sum", "Sum"},
    {"count", "Count"},
    {"mean", "Mean"},
    {"max", "Maximum"},
    {"min", "Minimum"},
    {"variance", "Variance"},
    {"stddev", "Standard Deviation"},
    {"countdistinct", "Count Distinct"}};

// Kept in upper case because PictureFiles raises a file's extension to upper case before it
// searches here, so "logo.jpg" is found as ".JPG". A lower-case entry would match nothing.
constexpr std::string_view kPictureExtensions[] = {".PNG", ".JPG", ".JPEG", ".GIF", ".BMP"};

// Field names hashed and compared without regard to case (ASCII).
struct TNoCaseHash {
  // The hash has to agree with TNoCaseEqual: two names that compare equal must hash equal, or the
  // map looks in the wrong bucket and misses the field. Hence each ASCII capital is lowered first,
  // so "FontSelect" and "fontselect" give one hash.
  size_t operator()(std::string_view text) const {
    size_t hash = 14695981039346656037ull;
    for (char c : text) {
      // Lowered by hand and not with tolower, so the result does not depend on the locale and a
      // char with a negative value does no harm.
      const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
      // One step of 64-bit FNV-1a: mix in the byte, then multiply, with unsigned wrap-around
      // intended. The cast to unsigned char keeps bytes above 127 from being sign-extended over
      // the upper bits.
      hash = (hash ^ static_cast<unsigned char>(lower)) * 1099511628211ull;
    }
    return hash;
  }
};
struct TNoCaseEqual {
  bool operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }
};

// The request's fields by name (without regard to case, the first of a name),
// read once: a layout post carries some twenty fields per item, and the
// edits look each of them up. The names and values stay in the request,
// which outlives every edit of it.
TFieldReader IndexedFields(const TWebRequest& request) {
  using TIndex = std::unordered_map<std::string_view, std::string_view, TNoCaseHash, TNoCaseEqual>;
  // Shared and not held by value, so that copies of the returned reader use one index instead of
  // copying the whole map. The views inside point into the request's own strings, so the reader
  // must not be used after the request is gone.
  auto index = std::make_shared<TIndex>();
  // A post is read from its content alone and any other request from its query alone; the two are
  // not merged. The Up and Down links of the group toolbar rely on the query half.
  const TFieldList& fields = request.IsPost() ? request.contentFields : request.queryFields;
  index->reserve(fields.Items().size());
  // try_emplace leaves an existing entry as it is, which is what makes the first of several equal
  // names win. Assigning through the index operator would let the last one win.
  for (const auto& [name, value] : fields.Items()) index->try_emplace(name, value);
  return [index](std::string_view name) {
    // A missing field and a field posted empty both come back as "", so an edit cannot tell them
    // apart.
    const auto found = index->find(name);
    return found == index->end() ? std::string() : std::string(found->second);
  };
}

std::string SummaryTypeSelect() {
  std::string out = "<select name=\"summarytype\" id=\"summarytype\" aria-label=\"Kind of item\">";
  // Values and captions go in without escaping, which holds only while they are the constants of
  // kSummaryKinds. "data", the plain field value, is preselected.
  for (auto [value, caption] : kSummaryKinds) {
    out += "<option value=\"" + std::string(value) + "\"" +
           (value == "data" ? " selected=\"selected\"" : "") + ">" + std::string(caption) +
           "</option>";
  }
  return out + "</select>";
}

// A select of table.field options; the first equal to chosen is selected.
std::string FieldOptions(const std::vector<std::string>& fields, std::string_view chosen) {
  std::string out;
  bool found = false;
  for (const std::string& field : fields) {
    // Once one option is selected the others are not compared any more, so a name that occurs
    // twice is marked once. An empty chosen value selects nothing and leaves the choice to the
    // browser, which shows the first option of the list.
    const bool selected = !found && !chosen.empty() && SameText(field, chosen);
    found |= selected;
    out += ValueOption(field, selected);
  }
  return out;
}

// label names the list for assistive technology, as the toolbar shows no
// caption beside it.
std::string Select(std::string_view name, std::string_view label, const std::string& options,
                   std::string_view attributes = {}) {
  // The name serves as the id as well, so a name may appear only once on a page. The label is
  // escaped here, while options and attributes are inserted as they are: callers pass finished
  // markup, and attributes must begin with a space.
  return "<select name=\"" + std::string(name) + "\" id=\"" + std::string(name) +
         "\" aria-label=\"" + Esc(label) + "\"" + std::string(attributes) + ">" + options +
         "</select>";
}

// Pictures of the images folder, in directory order.
std::vector<std::string> PictureFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  if (folder.empty()) return names;
  // Uses the error-code forms, so a folder that is missing or cannot be read gives an empty list
  // instead of an exception. An error while stepping ends the loop and keeps the names found so
  // far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // An error from is_regular_file skips this entry only: the increment that follows sets ec anew
    // before the loop tests it.
    if (!IsSafeFileName(name) || !it->is_regular_file(ec)) continue;
    const std::string extension = UpperCase(it->path().extension().string());
    if (std::find(std::begin(kPictureExtensions), std::end(kPictureExtensions), extension) !=
        std::end(kPictureExtensions))
      names.push_back(name);
  }
  return names;
}

// The buttons of the style toolbar's tabs: the script function and its
// arguments, title, caption, id and class (icon buttons show a picture
// instead of the caption).
struct TStyleButton {
  // The arguments hold their own quotes, because StyleButtons sets them between the brackets
  // unchanged: "'bold'" becomes a call ending in ('bold'); and an empty string a call without
  // arguments. The arrays below fill these members by position, so changing their order here
  // changes the meaning of every row.
  std::string_view function, arguments, title, caption, id, cls;
};
constexpr TStyleButton kFontButtons[] = {
    {names::script::kUpFontSize, "", "Increase Font Size", "A+", "upfont", ""},
    {names::script::kDownFontSize, "", "Decrease Font Size", "A-", "downfont", ""},
    {names::script::kColourPopUp, "'font'", "Set Font Colour", "Colour", "colourfont", ""},
    {names::script::kSetFontStyle, "'bold'", "Set Font Bold", "B", "boldfont", ""},
    {names::script::kSetFontStyle, "'italic'", "Set Font Italic", "I", "italicfont", ""},
    {names::script::kSetFontStyle, "'underline'", "Set Font Underline", "U", "underlinefont", ""}};
// Lining the selected items up on one of their edges...
constexpr TStyleButton kFieldAlignButtons[] = {
    {names::script::kDoAlign, "'left'", "Align Fields Left", "Left edges", "alleft", "iconbutton"},
    {names::script::kDoAlign, "'right'", "Align Fields Right", "Right edges", "alright",
     "iconbutton"},
    {names::script::kDoAlign, "'top'", "Align Fields Top", "Top edges", "altop", "iconbutton"},
    {names::script::kDoAlign, "'bottom'", "Align Fields Bottom", "Bottom edges", "albottom",
     "iconbutton"}};
// ...and the text inside each of them.
constexpr TStyleButton kTextAlignButtons[] = {
    {names::script::kSetFontStyle, "'alignleft'", "Align Left", "Left", "alignleft", "iconbutton"},
    {names::script::kSetFontStyle, "'aligncentre'", "Align Centre", "Centre", "aligncenter",
     "iconbutton"},
    {names::script::kSetFontStyle, "'alignright'", "Align Right", "Right", "alignright",
     "iconbutton"},
    {names::script::kSetFontStyle, "'alignjustify'", "Align Justify", "Justify", "alignjustify",
     "iconbutton"}};
constexpr TStyleButton kOtherButtons[] = {
    {names::script::kColourPopUp, "'background'", "Field Background Colour", "Background",
     "backgroundcolour", ""},
    {names::script::kSuppress, "", "Suppress/Unsuppress", "Suppress", "suppresslinktext", ""},
    {names::script::kNormalize, "'up'", "Match Maximum Font", "Max Font", "normalizeup", ""},
    {names::script::kNormalize, "'down'", "Match Minimum Font", "Min Font", "normalizedown", ""},
    {names::script::kSetImage, "'tile'", "Tile Image", "Tile", "tileimage", ""},
    {names::script::kSetImage, "'stretch'", "Stretch Image", "Stretch", "stretchimage", ""},
    {names::script::kSetZIndex, "'front'", "Bring To Front", "Front", "bringtofront", ""},
    {names::script::kSetZIndex, "'back'", "Send To Back", "Back", "sendtoback", ""}};

// The display format of the selected data, summary, formula and parameter
// items: the page script fills the controls from the first selected item and
// writes them to every selected one as the format's text form.
std::string DisplayFormatControls() {
  // The controls built here have a data-part and no name, so the browser does not post them with
  // the form. They reach the report only through the page script, when Apply or Clear is pressed.
  const auto check = [](std::string_view part, std::string_view caption) {
    return " <label><input type=\"checkbox\" data-part=\"" + std::string(part) + "\"/>" +
           std::string(caption) + "</label>";
  };
  const auto text = [](std::string_view part, std::string_view title, int size) {
    return "<input type=\"text\" data-part=\"" + std::string(part) + "\" title=\"" +
           std::string(title) + "\" size=\"" + std::to_string(size) + "\"/>";
  };
  // The empty value stands for no fixed number of decimals and differs from "0", which is the
  // first entry the loop adds.
  std::string decimals = "<option value=\"\">As value</option>";
  for (int n = 0; n <= 6; ++n)
    decimals += "<option value=\"" + std::to_string(n) + "\">" + std::to_string(n) + "</option>";
  return "<span id=\"" + std::string(names::id::kDisplayformatbox) +
         "\"><label>Decimals <select data-part=\"decimals\">" + decimals + "</select></label>" +
         check("thousands", "1,000") + " <label>Currency " +
         text("currency", "Currency symbol", 3) + "</label>" + check("currencyafter", "after") +
         check("percent", "%") + check("negative", "(neg)") + check("negativered", "red") +
         " <label>Date " + text("datetimeformat", "Date and time pattern, e.g. dd/mm/yyyy", 12) +
         "</label> <select data-part=\"textcase\" title=\"Text case\"><option "
         "value=\"\">Aa</option><option value=\"upper\">AA</option><option "
         "value=\"lower\">aa</option></select>" +
         ScriptButton(std::string(names::script::kSetDisplayFormat) + "('set');",
                      "Set Display Format", "Apply", "setdisplayformat") +
         ScriptButton(std::string(names::script::kSetDisplayFormat) + "('clear');",
                      "Clear Display Format", "Clear", "cleardisplayformat") +
         "</span>";
}

template <size_t N>
std::string StyleButtons(const TStyleButton (&buttons)[N]) {
  std::string out;
  // The caption and id come from constant tables, so adding a button means adding a row and
  // nothing here. The array size is deduced, so rows need no count kept beside them.
  for (const TStyleButton& b : buttons)
    out += ScriptButton(std::string(b.function) + "(" + std::string(b.arguments) + ");", b.title,
                        b.caption, b.id, b.cls);
  return out;
}

// The band's colour on its toolbar button, when it is a colour.
std::string GroupColourStyle(const TWRReportSection& section) {
  // The section's colour is held without the leading "#", which is added here for the check. When
  // the result is no valid colour the attribute is left out altogether, and the button keeps the
  // look the stylesheet gives it.
  const std::optional<std::string> colour =
      StyleValue(TStyleKind::kColour, "#" + section.EffectiveColour());
  return colour ? " style=\"background-color : " + Esc(*colour) + ";\"" : std::string();
}

// The border of a section switch that is on.
std::string FlagStyle(bool on) { return on ? " style=\"border-color : yellow;\"" : ""; }

}  // namespace

TLayoutPage::TLayoutPage(TPageContext& context, TWrenReport& report,
                         const std::string& sessionFolder)
    : context_(context), report_(report), sessionFolder_(sessionFolder) {}

// ---- The layout edits -------------------------------------------------------

bool TLayoutPage::RunLayoutEdit(bool (*edit)(TWrenReport& report, TLayoutEditContext& context)) {
  // The dictionary is asked for only when the report is connected. Without one the context gets a
  // null catalog, and the edits then ignore or refuse what depends on database fields, as
  // LayoutEdits.h describes.
  const TDictionary* dictionary =
      report_.Connected ? LoadedDictionary(context_.DatabaseStore(), report_) : nullptr;
  // A local that the context points to, so it has to be declared before the context and live until
  // the edit returns. It is built even around a null dictionary, but its address is not passed on
  // in that case.
  const TDictionaryCatalog catalog(dictionary);
  TLayoutEditContext layout = LayoutEditContextFromSettings(IndexedFields(context_.Request()),
                                                            dictionary ? &catalog : nullptr);
  const bool changed = edit(report_, layout);
  // Only a real error is handed on, so a step that succeeds does not touch an error that an
  // earlier step has set. The returned flag tells of changes alone; a caller learns of the error
  // from the page context.
  if (!layout.status.ok()) context_.SetError(layout.status);
  return changed;
}

// "newfieldtype" = "sort": the report's sort field and direction.
bool TLayoutPage::SetReportSort() { return RunLayoutEdit(ApplyReportSort); }

// "suppress" and "suppressempty": toggle the named section's flags.
bool TLayoutPage::ToggleSuppress() { return RunLayoutEdit(ApplySuppressToggle); }
bool TLayoutPage::ToggleSuppressEmpty() { return RunLayoutEdit(ApplySuppressEmptyToggle); }

// "movegroupdown", "movegroupup": move the group named by table.field.
bool TLayoutPage::MoveGroupDown() { return RunLayoutEdit(ApplyGroupMoveDown); }
// Down and up are separate calls, each with a fresh context, so the frame can run them as two
// steps. The second sees the first one's result through the report itself.
bool TLayoutPage::MoveGroupUp() { return RunLayoutEdit(ApplyGroupMoveUp); }

// Without "groupedittype": the section edits in their fixed order — report
// footer, page footer, body, page header, report header, then for each group
// in group order its reverse-sort field, its header and its footer.
bool TLayoutPage::ApplyAllSectionEdits() { return RunLayoutEdit(ApplyLayoutSections); }

bool TLayoutPage::ApplySectionEdits(TWRReportSection& section) {
  // Builds the context in the same way as RunLayoutEdit, which cannot be used because it takes
  // functions of report and context only, and this edit needs the section too. A change to how the
  // context is set up has to be made in both places.
  const TDictionary* dictionary =
      report_.Connected ? LoadedDictionary(context_.DatabaseStore(), report_) : nullptr;
  const TDictionaryCatalog catalog(dictionary);
  TLayoutEditContext layout = LayoutEditContextFromSettings(IndexedFields(context_.Request()),
                                                            dictionary ? &catalog : nullptr);
  // The namespace prefix is needed: inside the class the plain name finds this member first and
  // not the free function with three parameters. By the contract in LayoutEdits.h only new data
  // summaries leave an error, so the status is not read here.
  return orv::ApplySectionEdits(report_, section, layout);
}

// "groupedittype" = "addgroup", "deletegroup" or "changegroup".
bool TLayoutPage::EditGroup() { return RunLayoutEdit(ApplyGroupEdit); }

// "newfieldtype" = "addbox", "addimage", "addgraph", "label", "special",
// "data" or "formula": a new item in the report header.
bool TLayoutPage::AddReportItem() { return RunLayoutEdit(ApplyNewItem); }

// ---- The page ----------------------------------------------------------------

std::vector<std::string> TLayoutPage::ReportFieldList() const {
  // Here too the prefix reaches the free function, as the plain name would find this member, which
  // takes no arguments.
  return orv::ReportFieldList(report_, LoadedDictionary(context_.DatabaseStore(), report_));
}

// The group toolbar: a section's settings when the user picked a section
// ("group", with "section" for a group's bands), else the group editor of
// "groupName" or the creation of a group. Its hidden fields are handed back
// for the field toolbar to write after its controls.
std::string TLayoutPage::GroupToolbar(std::string& hiddenFields) {
  // A non-empty "group" asks for a section's settings. If it leads to no section, the code falls
  // through to the group editor below instead of failing.
  const std::string group = context_.FieldValue("group");
  std::vector<std::string> fields = ReportFieldList();
  // Leaves out fields that a group already uses, so two groups cannot be put on one field. The
  // group passed as keep is exempt, since its own field must stay in the list to be shown as
  // chosen. With groups on orders.city and orders.date, editing the first offers orders.city but
  // not orders.date; with null both are left out.
  auto withoutGroupFields = [&](const TWRGroup* keep) {
    std::vector<std::string> left;
    for (const std::string& field : fields) {
      bool used = false;
      for (const auto& g : report_.groups)
        if (g.get() != keep && SameText(field, g->table + "." + g->field)) used = true;
      if (!used) left.push_back(field);
    }
    return left;
  };

  // Section mode.
  TWRReportSection* section = nullptr;
  std::string caption;
  if (!group.empty()) {
    int index = -1;
    std::string table, field;
    SplitFirstDot(group, table, field);
    const std::string which = context_.FieldValue("section");
    // The groups are searched only when the name has a field part after its first dot. Names of
    // the fixed sections, such as the body, have none and go on to the comparison further down.
    TWRGroup* g = field.empty() ? nullptr : report_.groups.Find(table, field, &index);
    // A group that is found without "header" or "footer" in "section" picks no section and ends in
    // the group editor. It does not reach the fixed sections either, as that branch needs the
    // group to be missing.
    if (g != nullptr && (which == "header" || which == "footer")) {
      section = which == "header" ? &g->header : &g->footer;
      // Find gives a position from 0 and the caption counts from 1, so the first group's header
      // reads "group #1 header".
      caption = "group #" + std::to_string(index + 1) + " " + which;
      hiddenFields += HiddenInput({{"name", names::field::kEditgroupname},
                                   {"id", names::field::kEditgroupname},
                                   {"value", group}});
    } else if (g == nullptr) {
      for (TWRReportSection* fixed : {&report_.pageheader, &report_.pagefooter, &report_.header,
                                      &report_.footer, &report_.body}) {
        if (SameText(fixed->SectionName, group)) section = fixed;
      }
      // Set even when no fixed section matched, which does no harm because the caption is read
      // only once a section was found. It is text from the request, hence the escaping where it is
      // written.
      caption = group;
    }
  }
  if (section != nullptr) {
    // The section name is the prefix of the posted property names, here for height and colour.
    // ApplySectionEdits looks fields up by the same name plus property, so the prefix must be the
    // stored name and not the spelling in the request.
    const std::string s = section->SectionName;
    // Compared by address, so the answer does not depend on how the sections are named.
    const bool pageBand = section == &report_.pageheader || section == &report_.pagefooter;
    std::string out = "<span class=\"tooltext\">(" + Esc(caption) + ")</span>";
    out += "<label class=\"toollabel\">Height <input type=\"text\" name=\"" + s +
           "height\" size=\"3\" class=\"heightedit\" value=\"" + Esc(section->height) +
           "\" onkeypress=\"return " + std::string(names::script::kCheckReturn) +
           "(event)\"/></label>";
    out += "<span class=\"toollabel\">Colour</span><a id=\"groupcolour\" href=\"javascript: " +
           std::string(names::script::kColourPopUp) + "('" + s +
           "');\" title=\"Set Group Colour\"" + GroupColourStyle(*section) + ">&nbsp;</a>";
    out += "<a id=\"suppressgrouptext\" href=\"javascript: " +
           std::string(names::script::kSuppressGroup) + "('" + s +
           "');\" title=\"Suppress Section\"" + FlagStyle(section->suppressgroup) + ">Suppress</a>";
    out += "<a id=\"suppressemptysection\" href=\"javascript: " +
           std::string(names::script::kSuppressEmpty) + "('" + s +
           "', 'suppressempty');\" title=\"Suppress Empty Section\"" +
           FlagStyle(section->suppressempty) + ">Hide Empty</a>";
    // The page header and page footer get no page break links; every other section does. Each
    // flag's name is both the link's id and the script's argument, and its current state shows
    // only in the class.
    if (!pageBand) {
      for (auto [flag, title, caption, on] :
           {std::tuple{"newpagebefore", "New Page Before", "Break Before", section->newpagebefore},
            std::tuple{"newpageafter", "New Page After", "Break After", section->newpageafter}}) {
        out += std::string("<a id=\"") + flag + "\" class=\"" +
               (on ? "newpageselected" : "nonewpageselected") +
               "\" href=\"javascript: " + std::string(names::script::kForceNewPage) + "('" + s +
               "', '" + flag + "');\" title=\"" + title + "\">" + caption + "</a>";
      }
    }
    // The colour button is a link and posts nothing itself, so this input carries the colour with
    // the form. It starts with the current colour, without the "#" that GroupColourStyle adds for
    // display.
    hiddenFields += HiddenInput({{"name", s + "colour"}, {"value", section->EffectiveColour()}});
    return out;
  }

  // Group mode.
  int index = -1;
  TWRGroup* current = nullptr;
  // This is the group being edited. An empty name, one without a field part or one that no group
  // has leaves current null, and the toolbar then offers to create a group.
  const std::string groupName = context_.FieldValue("groupName");
  if (!groupName.empty()) {
    std::string table, field;
    SplitFirstDot(groupName, table, field);
    if (!field.empty()) current = report_.groups.Find(table, field, &index);
  }
  // Worked out only after the group is known, because its own field has to remain among the
  // choices.
  const std::vector<std::string> choices = withoutGroupFields(current);
  // The controls come only with a field to choose.
  if (choices.empty())
    return "<label class=\"toollabel\">Group on " + Select("tableselector", "Group on", "") +
           "</label>";
  if (current == nullptr) {
    return "<label class=\"toollabel\">Group on " +
           Select("tableselector", "Group on", FieldOptions(choices, "")) + "</label>" +
           ScriptButton(std::string(names::script::kCreateGroup) + "();", "Create Group", "Create",
                        "creategroup");
  }
  // Put together from the group's stored names and not from the request, so links and hidden input
  // carry the report's own spelling.
  const std::string value = current->table + "." + current->field;
  std::string out = "<span class=\"tooltext\">(group #" + std::to_string(index + 1) + ")</span>";
  out += "<label class=\"toollabel\">Group on " +
         Select("tableselector", "Group on", FieldOptions(choices, value)) + "</label>";
  out += ScriptButton(std::string(names::script::kGroupSubmit) + "('changegroup');", "Update Group",
                      "Update", "updategroup");
  // The script gets the position counted from 0, unlike the caption above, which shows it plus
  // one.
  out += "<a id=\"" + std::string(names::id::kReversesort) +
         "\" href=\"javascript: " + std::string(names::script::kReverseGroupTemp) + "(" +
         std::to_string(index) + ");\" title=\"Reverse Sort\"" + FlagStyle(current->reversesort) +
         ">Reverse</a>";
  // The first group has no Up link and the last no Down link, so a single group has neither; of
  // three groups, the middle one has both. The name is encoded for the query first and the whole
  // address then escaped for the attribute; the other way round, the escapes themselves would be
  // encoded.
  if (index > 0) {
    out +=
        "<a id=\"groupup\" href=\"" +
        Esc(context_.formUrl + "?movegroupup=" + QueryEncode(value) + context_.ChangeLinkItem()) +
        "\" title=\"Move Group Up\">Up</a>";
  }
  if (index < report_.groups.Count() - 1) {
    out +=
        "<a id=\"groupdown\" href=\"" +
        Esc(context_.formUrl + "?movegroupdown=" + QueryEncode(value) + context_.ChangeLinkItem()) +
        "\" title=\"Move Group Down\">Down</a>";
  }
  out += ScriptButton(std::string(names::script::kDeleteGroup) + "();", "Delete Group", "Delete",
                      "deletegroup");
  // The select may already hold another field when the form is posted, so the group's present name
  // has to travel separately. Without it an update could not tell which group to change.
  hiddenFields += HiddenInput({{"name", names::field::kEditgroupname},
                               {"id", names::field::kEditgroupname},
                               {"value", value}});
  return out;
}

std::string TLayoutPage::FieldToolbar(const std::string& tab) {
  constexpr std::pair<std::string_view, std::string_view> kTabs[] = {
      {"data", "Data"},        {"labels", "Labels"}, {"formula", "Formulas"},
      {"special", "Specials"}, {"images", "Images"}, {"groups", "Groups"}};
  std::string out = "<div id=\"fieldtoolbar\"><ul class=\"tablist\" id=\"fieldtabset\">";
  for (auto [value, caption] : kTabs) {
    // Compares with the tab shown now: when Groups is open its tab is a plain link that drops
    // "group" and "section" from the request, while the other tabs go through the page script.
    if (value == "groups" && tab == "groups") {
      // The selected Groups tab leaves a section's settings for the group editor.
      out += "<li class=\"selected\"><a href=\"" +
             Esc(context_.formUrl + "?" + std::string(names::field::kFieldpage) + "=groups") +
             "\">Groups</a></li>";
    } else {
      out += ScriptTabItem(caption, value == tab, names::script::kFieldSubmit, value);
    }
  }
  out += "</ul><div class=\"toolbarouter\">";

  // Filled by GroupToolbar alone and empty for the other tabs. It is written after the toolbar's
  // inner box is closed, so the hidden inputs do not sit among the controls.
  std::string hidden;
  // The chain ends in the group toolbar, so a tab name that none of the branches knows shows that
  // one as well.
  if (tab == "data") {
    const std::vector<std::string> fields = ReportFieldList();
    if (fields.empty()) {
      out += "<span class=\"tooltext\">no tables selected</span>";
    } else {
      // The data, formula and special tabs all name their select "fieldselect". That works because
      // one tab is drawn at a time, and the pressed button tells which kind the value belongs to.
      out += Select("fieldselect", "Field", FieldOptions(fields, "")) + SummaryTypeSelect() +
             CommandButton("data", "Add Data Field", "Add", "adddata");
    }
  } else if (tab == "labels") {
    out +=
        "<input type=\"text\" name=\"labelname\" id=\"labelname\" aria-label=\"Label text\" "
        "size=\"24\" "
        "onkeypress=\"return " +
        std::string(names::script::kCheckReturn) + "(event, 'label')\"/>" +
        CommandButton("label", "Add Label", "Add", "addlabel") +
        CommandButton("editor", "Text Editor", "Editor", "texteditorbutton");
  } else if (tab == "formula") {
    if (report_.formulas.Count() > 0) {
      std::string options;
      for (const auto& formula : report_.formulas)
        options += ValueOption(formula->formulaname, false);
      out += Select("fieldselect", "Formula", options) + SummaryTypeSelect() +
             CommandButton("formula", "Add Formula", "Add", "addformula");
    } else {
      out += "<a href=\"" +
             Esc(context_.formUrl + "?" + std::string(names::field::kMainpage) + "=fields") +
             "\" title=\"Add New Formula\">&nbsp;No formulas defined.  Click here to add.</a>";
    }
  } else if (tab == "special") {
    // Built-in specials and the report's parameters share one list and one button, so the posted
    // value is either a special's type or a parameter's name. Parameter names are user text and
    // are escaped; the special types are constants and are not.
    std::string options;
    for (const TSpecialType& special : kSpecialTypes)
      options += "<option value=\"" + std::string(special.type) + "\">" +
                 std::string(special.caption) + "</option>";
    for (const auto& parameter : report_.parameters) {
      options += "<option value=\"" + Esc(parameter->parametername) +
                 "\">Parameter : " + Esc(parameter->parametername) + "</option>";
    }
    out += Select("fieldselect", "Special field", options) +
           CommandButton("special", "Add Special Field", "Add", "addspecial");
    if (report_.graphs.Count() > 0) {
      // Graph and picture names go through the "%"-decoding of new items, so
      // the options carry them encoded.
      std::string graphs;
      for (const auto& graph : report_.graphs) {
        graphs += "<option value=\"" + Esc(QueryEncode(graph->graphname)) + "\">" +
                  Esc(graph->graphname) + "</option>";
      }
      out += "<span class=\"toolseparator\"></span>" + Select("graphselect", "Chart", graphs) +
             CommandButton("addgraph", "Add Graph", "Add Graph", "addgraph");
    }
  } else if (tab == "images") {
    std::string options;
    // The folder is read anew each time the tab is drawn, so a picture added to it shows up with
    // the next page. The value is encoded like the graph names, while the caption shows the plain
    // file name.
    for (const std::string& name : PictureFiles(CurrentSettings().imagesFolder))
      options += "<option value=\"" + Esc(QueryEncode(name)) + "\">" + Esc(name) + "</option>";
    // Add Box stands here although it needs no picture, and it is offered even when the folder
    // holds none.
    out += Select(names::field::kImageselector, "Picture", options) +
           CommandButton("addimage", "Add Image", "Add", "addimagebutton") +
           CommandButton("addbox", "Add Box", "Add Box", "addbox");
  } else {
    out += GroupToolbar(hidden);
  }
  out +=
      "</div>" + hidden +
      HiddenInput(
          {{"name", names::field::kFieldpage}, {"id", names::field::kFieldpage}, {"value", ""}}) +
      "</div>";
  return out;
}

std::string TLayoutPage::StyleToolbar(const std::string& tab) {
  constexpr std::pair<std::string_view, std::string_view> kTabs[] = {{"font", "Font"},
                                                                     {"align", "Align"},
                                                                     {"other", "Other"},
                                                                     {"format", "Format"},
                                                                     {"sort", "Sort"}};
  std::string out = "<div id=\"styletoolbar\"><ul class=\"tablist\" id=\"styletabset\">";
  for (auto [value, caption] : kTabs)
    out += ScriptTabItem(caption, value == tab, names::script::kStyleSubmit, value);
  out += "</ul><div class=\"toolbarouter\">";

  if (tab == "font") {
    // The font picked in the last request is kept across pages; the settings' default applies only
    // when none was posted.
    std::string chosen = context_.FieldValue("fontselect");
    if (chosen.empty()) chosen = CurrentSettings().reportDefaults.fontName;
    std::string options;
    bool found = false;
    for (const std::string& font : CurrentFonts()->offered) {
      const bool selected = !found && SameText(font, chosen);
      found |= selected;
      options += std::string(selected ? "<option selected=\"selected\">" : "<option>") + Esc(font) +
                 "</option>";
    }
    // A font the list lacks (the default font of a server without it) is
    // offered first, so the page does not post the list's first font instead.
    if (!found && !chosen.empty())
      options = "<option selected=\"selected\">" + Esc(chosen) + "</option>" + options;
    out += Select(names::field::kFontselect, "Font", options,
                  " onchange=\"" + std::string(names::script::kSetfont) + "()\"");
    out += StyleButtons(kFontButtons);
  } else if (tab == "align") {
    out += StyleButtons(kFieldAlignButtons) + "<span class=\"toolseparator\"></span>" +
           StyleButtons(kTextAlignButtons);
  } else if (tab == "other") {
    out += StyleButtons(kOtherButtons);
  } else if (tab == "format") {
    out += DisplayFormatControls();
  } else {
    std::vector<std::string> fields;
    for (const std::string& field : ReportFieldList()) {
      // A field the report is already grouped on is not offered as a sort field. The comparison
      // ignores case, like the one in the group toolbar.
      bool grouped = false;
      for (const auto& g : report_.groups)
        if (SameText(field, g->table + "." + g->field)) grouped = true;
      if (!grouped) fields.push_back(field);
    }
    // The empty first option lets the user choose no sort field. It is also what the browser shows
    // when the report's sort field is not in the list, for instance because a group now uses it.
    out += Select("sortfieldselect", "Sort by",
                  "<option></option>" + FieldOptions(fields, report_.SortField));
    out += Select("sortdirselect", "Sort direction",
                  std::string("<option value=\"asc\">Ascending</option>") +
                      (report_.SortReverse
                           ? "<option value=\"desc \"selected=\"selected\">Descending</option>"
                           : "<option value=\"desc\">Descending</option>"));
    out += CommandButton("sort", "Apply Sort", "Apply", "applysort");
  }
  return out + "</div></div>";
}

std::string TLayoutPage::FieldList() const {
  // One draggable entry. Its kind is one of the "newfieldtype" values and its value is what the
  // matching toolbar select would post, so both have to follow the toolbars when those change.
  struct TEntry {
    std::string kind, value, caption;
    // The default lets the lists below give three values for most entries; only the specials fill
    // this one in.
    std::string shows = {};  // what the layout shows of it, when not its caption
  };
  auto entry = [](const TEntry& e) {
    return Element("li",
                   {{"class", "fieldlistentry"},
                    {"draggable", "true"},
                    {"tabindex", "-1"},
                    {"data-kind", e.kind},
                    {"data-value", e.value},
                    {"data-shows", e.shows}},
                   e.caption);
  };
  // A group without entries yields nothing at all, so a report without formulas shows no empty
  // "Formulas" heading. The joined items are already markup and go in as TRaw.
  auto group = [&](const std::string& caption, const std::vector<TEntry>& entries) {
    if (entries.empty()) return std::string();
    std::string items;
    for (const TEntry& e : entries) items += entry(e);
    return "<details open=\"open\">" + Element("summary", {}, caption) +
           Element("ul", {{"role", "list"}}, TRaw(items)) + "</details>";
  };
  std::string out;
  // The fields by table, in the order the dictionary gives them.
  std::vector<std::pair<std::string, std::vector<TEntry>>> tables;
  for (const std::string& field : ReportFieldList()) {
    std::string table, name;
    SplitFirstDot(field, table, name);
    // Opens a new group whenever the table differs from the one before, so it relies on the fields
    // of a table standing together. orders.id, orders.date, customers.name give two groups, with
    // two entries and one; a table that came up again later would get a second heading.
    if (tables.empty() || tables.back().first != table) tables.push_back({table, {}});
    // The caption is the bare field name, as the heading shows the table, but the value stays the
    // full table.field that a new data item needs.
    tables.back().second.push_back({"data", field, name});
  }
  for (const auto& [table, entries] : tables) out += group(table, entries);
  std::vector<TEntry> formulas, parameters, specials, graphs;
  for (const auto& formula : report_.formulas)
    formulas.push_back({"formula", formula->formulaname, formula->formulaname});
  // Parameters have a heading of their own but the kind "special", as they are added in the same
  // way as in the Specials tab.
  for (const auto& parameter : report_.parameters)
    parameters.push_back({"special", parameter->parametername, parameter->parametername});
  for (const TSpecialType& special : kSpecialTypes)
    specials.push_back({"special", std::string(special.type), std::string(special.caption),
                        std::string(special.sample)});
  // Encoded for the same reason as in the Specials tab: the names of new graph items are decoded
  // when they are added.
  for (const auto& graph : report_.graphs)
    graphs.push_back({"addgraph", QueryEncode(graph->graphname), graph->graphname});
  out += group("Formulas", formulas) + group("Parameters", parameters) +
         group("Specials", specials) + group("Graphs", graphs);
  return "<nav id=\"" + std::string(names::id::kFieldlist) +
         "\" aria-label=\"Fields to drag onto the report\">" +
         Element("p", {{"class", "fieldlisttitle"}}, "Drag onto a band") + out +
         "<label class=\"fieldlistoption\"><input type=\"checkbox\" id=\"" +
         std::string(names::id::kBringheading) +
         "\" checked=\"checked\"/> A field dropped in the body brings its heading</label></nav>";
}

void TLayoutPage::Build(std::string& stylesheet, std::string& body) {
  const std::string fieldTab = CurrentTab(context_, names::field::kFieldpage);
  const std::string styleTab = CurrentTab(context_, names::field::kStylepage);

  // The sections, drawn by the report engine's structure view onto the
  // designer stylesheet.
  TPrintEngine engine(context_.DatabaseStore(), sessionFolder_, report_);
  // A reference to the engine's own stylesheet, so what is added here and what the engine adds
  // while drawing end up in one text. It is valid only as long as the engine is.
  TCSSFile& css = engine.Stylesheet();
  if (std::string designer = DesignerStylesheet(); !designer.empty())
    css.AddLine(std::move(designer));
  // Has to run after the designer's styles are added and before the text is taken: later rules win
  // over earlier ones of equal weight, and rules added while drawing would be missing from a text
  // taken sooner.
  const std::string sections = engine.LayoutView();
  css.AddRule(
      "#reportwriterouter {\r  -moz-user-select: none;\r  position : relative;\r  "
      "background-color : #c2c2c2;\r  height : auto;\r  z-index : auto;\r  }\r\n");
  stylesheet = css.Text();

  const std::string toolbars = FieldToolbar(fieldTab) + StyleToolbar(styleTab);
  // The text box is written only after the Editor button of the Labels tab was pressed, which
  // posts "editor" as "newfieldtype".
  std::string editor;
  if (context_.FieldValue("newfieldtype") == "editor") {
    editor =
        "<div id=\"texteditor\"><textarea rows=\"5\" columns=\"5\" name=\"texteditortext\" "
        "id=\"texteditortext\"></textarea></div>";
  }
  // The information boxes are read-only and start empty; nothing here fills them from the report.
  const std::string master =
      "<div class=\"toolbarouter\" id=\"mastertoolbar\"><div id=\"" +
      std::string(names::id::kNewfieldbox) +
      "\"></div>"
      "<div id=\"" +
      std::string(names::id::kSelectedinfo) +
      "\">Field <input type=\"text\" readonly=\"readonly\" "
      "id=\"fieldtypeinfo\" name=\"fieldtypeinfo\" size=\"12\" aria-label=\"Selected item\"/> x "
      "<input type=\"text\" readonly=\"readonly\" id=\"fieldpositionx\" name=\"fieldpositionx\" "
      "size=\"4\" aria-label=\"x\"/> y <input type=\"text\" readonly=\"readonly\" "
      "id=\"fieldpositiony\" name=\"fieldpositiony\" size=\"4\" aria-label=\"y\"/> px <input "
      "type=\"text\" readonly=\"readonly\" id=\"fieldfontsize\" name=\"fieldfontsize\" size=\"3\" "
      "aria-label=\"Font size in pixels\"/></div>" +
      ScriptButton(std::string(names::script::kDeleteItem) + "();", "Delete selected fields",
                   "Delete", "deletebutton") +
      ScriptButton(std::string(names::script::kMainSubmit) + "();", "Save current changes", "Save",
                   "savebutton") +
      "</div>";

  // The error line comes first, so an edit refused earlier in the request is seen at the top. The
  // hidden inputs start empty and that matters: an empty "groupedittype" makes the next post apply
  // the section edits, and an empty "newfieldtype" adds no item.
  body = context_.ErrorLine() + "<div id=\"mainreportouter\"><div id=\"toolbarset\">" + toolbars +
         "</div>" + editor + master + FieldList() + "<div id=\"" +
         std::string(names::id::kReportwriterouter) + "\" onselectstart=\"return false;\" >" +
         sections + "</div>" + "</div>" +
         HiddenInput({{"name", names::field::kGroupedittype},
                      {"id", names::field::kGroupedittype},
                      {"value", ""}}) +
         HiddenInput({{"name", names::field::kSavechanges},
                      {"id", names::field::kSavechanges},
                      {"value", ""}}) +
         HiddenInput({{"name", names::field::kNewfieldtype},
                      {"id", names::field::kNewfieldtype},
                      {"value", ""}}) +
         HiddenInput(
             {{"name", names::field::kStylepage}, {"id", names::field::kStylepage}, {"value", ""}});
}

}  // namespace orv
