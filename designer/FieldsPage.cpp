/*
 * Builds the fields page, with its formula, parameter, criteria and images tabs and the formula
 * toolbar, and runs the edits of the first three. EditFormula, EditParameter and EditCriteria hand
 * the posted fields to the functions of FieldEdits through RunFieldEditor, which brings their
 * error back to the page context. Build then works out from the same posted "formulaedittype", the
 * error slot and the changed report what to show: a list, a name box or an open editor. An edit
 * therefore has to run before Build in the request. Each tab builder fills a TTabPieces, which
 * Build joins into the body.
 */
#include "designer/FieldsPage.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"
#include "designer/DesignerFrame.h"
#include "designer/DesignerText.h"
#include "designer/EditorParts.h"
#include "designer/FieldEdits.h"
#include "formula/FormulaDictionary.h"
#include "formula/FormulaParser.h"
#include "model/ParameterForms.h"
#include "model/WrenReport.h"
#include "pagekit/Markup.h"
#include "pagekit/PageContext.h"
#include "pagekit/PageNames.h"

namespace orv {

namespace {

// What one tab of the page gives: the controls of its toolbar, its editor
// area and its hidden fields.
struct TTabPieces {
  // Finished markup that Build joins as it stands, so a builder has to escape the names and texts
  // it puts in.
  std::string controls, editor, hidden;
};

// What the tab builders read.
struct TFieldsTab {
  // References to what Build holds or was given; the struct is made for one call of Build and must
  // not outlive it.
  TPageContext& context;
  TWrenReport& report;
  const std::string& formUrl;
  const TDictionary* dictionary;  // null when the report is not connected

  [[nodiscard]] std::string Field(std::string_view name) const { return context.FieldValue(name); }
};

// Has the same id as the span of warnings in TestResult, which returns one or the other and so
// keeps the id single on the page.
constexpr std::string_view kNoErrors = "<span id=\"formulaerror\">No errors found.</span>";

// The codes of the name rule and the formula check are told from other errors by this range: 202
// for an empty name counts, 199 and 300 do not. Refused, CheckInto and ListBox depend on it.
bool IsFormulaError(int code) { return code >= 200 && code <= 299; }

std::string Hidden(std::string_view name, std::string_view value) {
  return HiddenInput({{"name", name}, {"id", name}, {"value", value}});
}

// A name input that posts command on Return.
std::string NameInput(std::string_view value, int size, std::string_view command) {
  // The Rename and New boxes use the same field name, which is where the edit functions read the
  // new name from. The command goes unescaped into a quoted script argument, so it has to be a
  // plain word such as "savenewformula"; the value is the user's text and is escaped.
  return "<input type=\"text\" name=\"" + std::string(names::id::kFormulanameedit) + "\" id=\"" +
         std::string(names::id::kFormulanameedit) + "\" aria-label=\"Name\" size=\"" +
         std::to_string(size) + "\" value=\"" + Esc(value) + "\" onkeydown=\"return " +
         std::string(names::script::kCheckReturn) + "(event, '" + std::string(command) + "');\"/>";
}

std::string Caption(std::string_view text) {
  return "<span class=\"tooltext\">" + Esc(text) + "</span>";
}

std::string Submit(std::string_view command, std::string_view title, std::string_view caption) {
  // The command becomes the quoted argument of the script call, as in ('saveformula'), and comes
  // back as "formulaedittype". It is not escaped, so callers pass plain words.
  return ScriptButton(
      std::string(names::script::kFormulaSubmit) + "('" + std::string(command) + "');", title,
      caption);
}

std::string Editor(std::string_view text, int rows, int cols) {
  // The text is escaped because a formula may hold characters such as < that would otherwise be
  // read as markup inside the textarea.
  return "<textarea id=\"" + std::string(names::id::kFormulaeditor) + "\" name=\"" +
         std::string(names::id::kFormulaeditor) + "\" rows=\"" + std::to_string(rows) +
         "\" cols=\"" + std::to_string(cols) + "\">" + Esc(text) + "</textarea>";
}

// The formula check of the Test buttons and of opening a formula: a failure
// goes to the error slot, the warnings (when asked for) to warnings. True
// when the slot holds no formula error after it.
bool CheckInto(TFieldsTab& page, std::string_view name, std::string_view text,
               std::vector<std::string>* warnings = nullptr) {
  // The check writes to a status of its own, which is copied to the page just on failure. A check
  // that passes thus leaves an error set earlier in the request in place.
  TStatus status;
  if (page.dictionary != nullptr) {
    const TDictionaryCatalog catalog(page.dictionary);
    if (!CheckFormulaText(page.report, &catalog, name, text, status, warnings))
      page.context.SetError(status);
  }
  // The answer comes from the error slot, not from this check alone: a formula error left by an
  // earlier step also gives false and keeps "No errors found." off the page.
  return !IsFormulaError(page.context.ErrorCode());
}

// What Test says beside the editor: its warnings, or that it found nothing.
std::string TestResult(bool checked, const std::vector<std::string>& warnings) {
  // A failed check without warnings gives nothing here, since its message is in the error line.
  // Warnings are shown whether or not the check passed.
  if (warnings.empty()) return checked ? std::string(kNoErrors) : std::string();
  std::string out = "<span id=\"formulaerror\">";
  // The break goes before the second and later entries, so two warnings give "Warning:
  // a<br/>Warning: b" with none at the end.
  for (size_t i = 0; i < warnings.size(); ++i)
    out += (i ? "<br/>" : "") + std::string("Warning: ") + Esc(warnings[i]);
  return out + "</span>";
}

// A posted new name was refused when the name rule (or an error before it)
// left a formula error, or no definition of that name is there.
template <class Definitions>
bool Refused(const TFieldsTab& page, const Definitions& definitions, std::string& name) {
  // Trimmed as the name rule trims it, because the definition was stored under the trimmed name
  // and the lookup is exact: a posted " Net " is found as "Net". The caller gets the name back and
  // opens the definition by it.
  name = std::string(Trim(page.Field("formulanameedit")));
  return IsFormulaError(page.context.ErrorCode()) || definitions.IndexOfName(name) < 0;
}

// The formula and parameter tabs work alike: a list of the definitions, a
// Rename box, a New box and the open definition.
struct TDefinitionKind {
  // Commands are made by joining a verb and this word, so it has to agree with the command names
  // that the tab builders and FieldEdits compare with.
  std::string_view word;         // "formula": its commands and its tab
  std::string_view caption;      // "Formula"
  int nameSize;                  // of the name inputs
  std::string_view renameTitle;  // of the Rename box's Save
  std::string_view selector;     // the select of the definitions
};
constexpr TDefinitionKind kFormulas{"formula", "Formula", 30, "Save Changes",
                                    names::id::kFormulaselector};
constexpr TDefinitionKind kParameters{"parameter", "Parameter", 40, "Save Parameter Name",
                                      names::id::kParameterselector};

// With kParameters, "edit" gives "editparameter" and "savenew" gives "savenewparameter". The
// rename command has "name" added by its callers: "saveformula" becomes "saveformulaname".
std::string Verb(const TDefinitionKind& kind, std::string_view verb) {
  return std::string(verb) + std::string(kind.word);
}
std::string Selector(const TDefinitionKind& kind) { return std::string(kind.selector); }
std::string CancelUrl(const TFieldsTab& page, const TDefinitionKind& kind) {
  // The address carries just the tab. Following it posts no command and no editor mark, so what
  // was typed is dropped and the tab starts again from the stored definitions.
  return page.formUrl + "?formulaselectpage=" + std::string(kind.word);
}

void RenameBox(const TFieldsTab& page, const TDefinitionKind& kind, const std::string& name,
               TTabPieces& pieces) {
  const std::string save = Verb(kind, "save") + "name";
  pieces.controls = "Rename : " + NameInput(name, kind.nameSize, save) +
                    Submit(save, kind.renameTitle, "Save") +
                    LinkButton(CancelUrl(page, kind), "Cancel Changes", "Cancel");
  // The old name travels in the selector field while the box holds the new one, so the save step
  // knows which definition to rename. No "formulaedit" mark is written, so the tab returns to the
  // list after the save.
  pieces.hidden += Hidden(Selector(kind), name);
}

void NewBox(const TFieldsTab& page, const TDefinitionKind& kind, bool haveDefinitions,
            TTabPieces& pieces) {
  const std::string save = Verb(kind, "savenew");
  // A refused name stays in the box, to be corrected.
  const std::string typed =
      page.Field("formulaedittype") == save ? page.Field("formulanameedit") : "";
  pieces.controls = "New : " + NameInput(typed, kind.nameSize, save) +
                    Submit(save, "Create " + std::string(kind.caption), "Create");
  // Without definitions, cancelling would lead straight back to this box, so the link is left out.
  if (haveDefinitions)
    pieces.controls += LinkButton(CancelUrl(page, kind), "Cancel Changes", "Cancel");
  pieces.hidden += Hidden("formulaedit", "t");
}

// The select of the definitions with its buttons; the one just renamed, else
// the one posted, is chosen. rows: the definitions as a table beside it.
void ListBox(const TFieldsTab& page, const TDefinitionKind& kind,
             const std::vector<std::string>& names, const std::string& rows, TTabPieces& pieces) {
  // After an accepted rename the selector still holds the old name, which no longer exists.
  // Renaming Net to Gross therefore has to choose "Gross" from the name box; after a refused one
  // the posted "Net" is still right.
  const std::string chosen = page.Field("formulaedittype") == Verb(kind, "save") + "name" &&
                                     !IsFormulaError(page.context.ErrorCode())
                                 ? std::string(Trim(page.Field("formulanameedit")))
                                 : page.Field(Selector(kind));
  std::string options;
  for (const std::string& name : names) options += ValueOption(name, name == chosen);
  const std::string caption(kind.caption);
  // The select is the field that Edit, Rename and Delete act on. These buttons post the command
  // alone and the definition's name comes with the form.
  pieces.controls = "<select name=\"" + Selector(kind) + "\" id=\"" + Selector(kind) + "\">" +
                    options + "</select>" + Submit(Verb(kind, "edit"), "Edit " + caption, "Edit") +
                    Submit(Verb(kind, "rename"), "Rename " + caption, "Rename") +
                    Submit(Verb(kind, "delete"), "Delete " + caption, "Delete") +
                    Submit(Verb(kind, "create"), "Create New " + caption, "Create");
  pieces.editor =
      "<table id=\"" + std::string(names::id::kDefinitionlist) + "\">" + rows + "</table>";
}

// ---- Formulas ------------------------------------------------------------------

TTabPieces FormulaTab(TFieldsTab& page) {
  const TReportFormulas& formulas = page.report.formulas;
  const std::string action = page.Field("formulaedittype");
  std::string name = page.Field("formulaselector");
  // The branches below take a null pointer to mean that the posted name has no definition. They
  // test it before opening or renaming, so a stale name falls through to the list.
  const TFormulaMasterItem* formula = formulas.ItemAt(formulas.IndexOfName(name));
  const std::string cancel = CancelUrl(page, kFormulas);

  enum class TShow { New, Open, Rename, List } show = TShow::List;
  std::string text;
  bool checked = false;
  std::vector<std::string> warnings;
  std::string newName;
  if (action == "createformula") {
    show = TShow::New;
  } else if (action == "checkformula" && formula != nullptr) {
    // Test works on the typed text and stores nothing. The text is put back in the editor, so an
    // unsaved change survives the test.
    show = TShow::Open;
    text = page.Field("formulaeditor");
    checked = CheckInto(page, name, text, &warnings);
  } else if (action == "savenewformula") {
    // The definition was added before the page is built, so this branch finds out how that went. A
    // refused name returns to the New box; an accepted one opens with an empty text, as the new
    // formula has none yet.
    if (Refused(page, formulas, newName)) {
      show = TShow::New;
    } else {
      show = TShow::Open;
      name = newName;
    }
  } else if ((action == "editformula" || page.Field("formulaedit") == "t") && formula != nullptr) {
    // Also reached after Save and after a change of the toolbar tab, when the hidden "formulaedit"
    // mark says that the editor was open.
    show = TShow::Open;
    if (action == "editformula") {
      // The stored text is checked at once, so an error it holds shows.
      text = formula->formulatext;
      (void)CheckInto(page, name, text);
    } else {
      // What was posted is shown rather than the stored text, since it may hold changes that are
      // not saved yet.
      text = page.Field("formulaeditor");
    }
  } else if (action == "renameformula" && formula != nullptr) {
    show = TShow::Rename;
  } else if (formulas.Count() == 0) {
    // An empty list would offer nothing to choose, so a report without formulas starts at the New
    // box, for example after its last formula was deleted.
    show = TShow::New;
  }

  TTabPieces pieces;
  // Written empty, so a post that sets no command, such as a change of the toolbar tab, reads as
  // no action.
  pieces.hidden = Hidden(names::field::kFormulaedittype, "");
  switch (show) {
    case TShow::Open:
      pieces.controls = Caption(name) + Submit("saveformula", "Save Formula", "Save") +
                        LinkButton(cancel, "Cancel Changes", "Cancel") +
                        Submit("checkformula", "Test Formula", "Test");
      pieces.editor = TestResult(checked, warnings) + Editor(text, 18, 100);
      // The name and the mark go with the next post; together they let the branch above reopen
      // this formula.
      pieces.hidden += Hidden(names::id::kFormulaselector, name) + Hidden("formulaedit", "t");
      break;
    case TShow::Rename:
      RenameBox(page, kFormulas, name, pieces);
      break;
    case TShow::New:
      NewBox(page, kFormulas, formulas.Count() > 0, pieces);
      break;
    case TShow::List: {
      std::vector<std::string> names;
      std::string rows;
      // One pass fills both the options and the table rows, which keeps them in the same order.
      for (const auto& f : formulas) {
        names.push_back(f->formulaname);
        rows += "<tr data-name=\"" + Esc(f->formulaname) + "\"><td class=\"definitionname\">" +
                Esc(f->formulaname) + "</td><td><code>" + Esc(f->formulatext) + "</code></td></tr>";
      }
      ListBox(page, kFormulas, names, rows, pieces);
      break;
    }
  }
  return pieces;
}

// ---- Parameters ----------------------------------------------------------------

TTabPieces ParameterTab(TFieldsTab& page) {
  const TReportParameters& parameters = page.report.parameters;
  const std::string action = page.Field("formulaedittype");
  std::string name = page.Field("parameterselector");
  // Null when the posted name has no definition. The Open case reads through this pointer, so each
  // branch that opens has to make sure of it first.
  const TParameterMasterItem* parameter = parameters.ItemAt(parameters.IndexOfName(name));
  const std::string cancel = CancelUrl(page, kParameters);

  enum class TShow { New, Open, Rename, List } show = TShow::List;
  bool posted = false;  // show the posted values rather than the stored ones
  std::string newName;
  if (action == "createparameter") {
    show = TShow::New;
  } else if (action == "savenewparameter") {
    // Unlike a new formula, a new parameter is shown from its stored values, because posted stays
    // false here.
    if (Refused(page, parameters, newName)) {
      show = TShow::New;
    } else {
      show = TShow::Open;
      name = newName;
      // The pointer found above belongs to the posted selector, not to the new parameter, and may
      // be null. Refused has just found the name, so this lookup gives the definition that the
      // Open case needs.
      parameter = parameters.ItemAt(parameters.IndexOfName(name));
    }
  } else if ((action == "editparameter" || page.Field("formulaedit") == "t") &&
             parameter != nullptr) {
    show = TShow::Open;
    // A save shows what it stored; a change of the toolbar tab what was typed.
    posted = action.empty();
  } else if (action == "renameparameter" && parameter != nullptr) {
    show = TShow::Rename;
  } else if (parameters.Count() == 0) {
    show = TShow::New;
  }

  TTabPieces pieces;
  pieces.hidden = Hidden(names::field::kFormulaedittype, "");
  switch (show) {
    case TShow::Open: {
      // Type, look-up field, prompt and default come from the same side, chosen by posted, so the
      // editor does not mix typed and stored values.
      const std::string type =
          posted ? page.Field("parametertypeselector") : parameter->parametertype;
      const std::string lookup =
          posted ? page.Field("parametertableselector") : parameter->parameterlookup;
      const std::string prompt = posted ? page.Field("formulaeditor") : parameter->parametertext;
      pieces.controls = Caption(name) + Submit("saveparameter", "Save Parameter", "Save") +
                        LinkButton(cancel, "Cancel Changes", "Cancel");
      std::string types = ValueOption("", type.empty());
      for (std::string_view t : kParameterTypes) types += ValueOption(t, t == type);
      std::string table =
          "<table id=\"parametertable\"><tr><td>Data Type</td><td>"
          "<select name=\"parametertypeselector\" id=\"parametertypeselector\">" +
          types + "</select></td></tr>";
      // The list of fields may be empty; the whole look-up row is then left out instead of showing
      // a select with nothing to pick.
      const std::vector<std::string> fields = ReportFieldList(page.report, page.dictionary);
      if (!fields.empty()) {
        std::string options = ValueOption("", lookup.empty());
        for (const std::string& field : fields) options += ValueOption(field, field == lookup);
        table +=
            "<tr><td>LookUp Field</td><td><select name=\"parametertableselector\" "
            "id=\"parametertableselector\">" +
            options + "</select></td></tr>";
      }
      // The prompt is one line of the parameters page; the default is the value
      // that page offers first (the value of the last run, once one ran).
      const std::string initial =
          posted ? page.Field("parameterdefault") : parameter->parametervalue;
      // The prompt uses the field name of the formula text area, since SaveParameter reads the
      // prompt from "formulaeditor". The two editors are on different tabs and do not meet on one
      // page.
      table += "<tr><td>User Prompt</td><td>" +
               TextInput({{"id", names::id::kFormulaeditor},
                          {"name", names::id::kFormulaeditor},
                          {"size", "70"},
                          {"value", prompt}}) +
               "</td></tr><tr><td>Default Value</td><td>" +
               TextInput({{"id", "parameterdefault"},
                          {"name", "parameterdefault"},
                          {"size", "30"},
                          {"value", initial}});
      // The note on how to write the value goes by the type shown, so it follows a typed type that
      // is not saved yet. A type without a form, or with nothing to show for it, gets no note.
      if (const TParameterForm* form = ParameterFormOf(type); form && !form->shown.empty())
        table += Element("span", {{"class", "parameterform"}}, form->shown);
      table += "</td></tr></table>";
      pieces.editor = table;
      pieces.hidden += Hidden(names::id::kParameterselector, name) + Hidden("formulaedit", "t");
      break;
    }
    case TShow::Rename:
      RenameBox(page, kParameters, name, pieces);
      break;
    case TShow::New:
      NewBox(page, kParameters, parameters.Count() > 0, pieces);
      break;
    case TShow::List: {
      std::vector<std::string> names;
      std::string rows;
      for (const auto& p : parameters) {
        names.push_back(p->parametername);
        rows += "<tr data-name=\"" + Esc(p->parametername) + "\"><td class=\"definitionname\">" +
                Esc(p->parametername) + "</td><td>" + Esc(p->parametertype) + "</td><td>" +
                Esc(p->parametertext) + "</td></tr>";
      }
      ListBox(page, kParameters, names, rows, pieces);
      break;
    }
  }
  return pieces;
}

// ---- Record criteria -----------------------------------------------------------

TTabPieces CriteriaTab(TFieldsTab& page) {
  const std::string action = page.Field("formulaedittype");
  TTabPieces pieces;
  pieces.controls = Submit("savecriteria", "Save Criteria", "Save") +
                    Submit("clearcriteria", "Clear Criteria", "Clear") +
                    Submit("testcriteria", "Test Criteria", "Test");
  std::string text;
  bool checked = false;
  std::vector<std::string> warnings;
  if (action == "testcriteria") {
    // The posted text is tested, not the stored criteria, and stays in the editor; testing does
    // not save it.
    text = page.Field("formulaeditor");
    checked = CheckInto(page, kCriteriaFormulaName, text, &warnings);
  } else if (action == "clearcriteria") {
    // The criteria were just emptied: the posted text is what they were.
    text = page.report.RecordCriteria;
  } else if (!page.Field("criteriaedit").empty()) {
    // The mark says that the editor was already on the page, so its text counts even when it is
    // empty. Going by the text alone would bring the stored criteria back after the user had
    // cleared the box and changed the toolbar tab.
    text = page.Field("formulaeditor");
  } else {
    // First visit to the tab: nothing was posted from the editor, so the stored criteria are
    // shown.
    text = page.report.RecordCriteria;
  }
  pieces.editor = TestResult(checked, warnings) + Editor(text, 18, 100);
  pieces.hidden = Hidden(names::field::kFormulaedittype, "") + Hidden("criteriaedit", "t");
  return pieces;
}

// ---- Images --------------------------------------------------------------------

TTabPieces ImagesTab(TFieldsTab& page) {
  const TProgramSettings settings = CurrentSettings();
  // The posted page goes in unchecked, because ImagesPageData clamps it. With 12 pictures and 5 to
  // a page there are 3 pages, and a posted "9" shows page 3.
  const TImagesPage images = ImagesPageData(settings.imagesFolder, page.Field("page"));
  std::string pictures, names, extensions, scales;
  const std::string cell = "<td align=\"center\" class=\"tablenamecol\">";
  // Each picture adds one cell to each of the four rows, which keeps the image, name, extension
  // and scale in one column. A cell left out of one row would shift the ones after it.
  for (const TImageEntry& image : images.pictures) {
    std::string size;
    // Width and height are empty together when the file's size could not be read. Both attributes
    // are then omitted and the browser decides on the size.
    if (!image.width.empty())
      size = " width=\"" + image.width + "\" height=\"" + image.height + "\"";
    // The file name is encoded for use in an address first, then the whole address is escaped for
    // the attribute; each step deals with different characters.
    pictures += "<td align=\"center\" class=\"tableimagecol\"><img src=\"" +
                Esc(settings.imageUrlPrefix + QueryEncode(image.fileName)) +
                "\" class=\"displayimage\" onclick=\"javascript: " +
                std::string(names::script::kSelectImage) + "(this);\"" + size +
                " alt=\"Click to select\"/></td>";
    names += cell + Esc(image.name) + "</td>";
    extensions += cell + Esc(image.extension) + "</td>";
    scales += cell + Esc(image.scale) + "</td>";
  }
  TTabPieces pieces;
  pieces.controls =
      "<span class=\"toolhint\">" +
      Esc(images.pictureCount == 0 ? "No pictures in the images folder."
                                   : "Click a picture to add it to the report header.") +
      "</span>";
  // The page links use the clamped page and keep the tab in their address. The prefix stops after
  // "page=" so that the number can follow, and its "&amp;" is written out because it stands in an
  // attribute.
  pieces.editor =
      "<div id=\"imagesouter\"><div id=\"imagescroller\"><table id=\"imagestable\">"
      "<tr>" +
      pictures + "</tr><tr>" + names + "</tr><tr>" + extensions + "</tr><tr>" + scales +
      "</tr></table></div>" +
      PageLinks(images.pictureCount, images.page, kImagesPerPage,
                "<a href=\"" + Esc(page.formUrl) + "?formulaselectpage=images&amp;page=") +
      "</div>";
  // The count is that of the whole folder, not of the page shown: with 12 pictures it is 12,
  // although the table holds at most 5.
  pieces.hidden = Hidden(names::field::kAddimage, "") +
                  Hidden("imagecount", std::to_string(images.pictureCount)) +
                  Hidden(names::field::kNewfieldtype, "") +
                  Hidden(names::field::kImageselector, "") + Hidden("image", "");
  return pieces;
}

// ---- The formula toolbar ---------------------------------------------------------

// The functions by type, in the groups and order of the toolbar.
constexpr std::pair<std::string_view, std::string_view> kFunctionGroups[] = {
    {"Number Functions",
     "String Round Truncate Abs Sum Count Max Min Mean Variance CountDistinct StdDev"},
    {"String Functions",
     "Number Upper Lower Length Space Trim StrPos LeftStr RightStr MidStr StringOf BoolStr"},
    {"Date/Time Functions",
     "CurrentDate CurrentTime GetDate GetTime ToDate ToTime AddDays AddHours AddMinutes "
     "CurrentDateTime DateTime AddMonths AddYears AddSeconds FormatTime FormatDate DaysBetween"},
    {"Misc Functions", "IsNull Url Bool"},
};

std::string FunctionOption(std::string_view name, std::string_view chosen) {
  // The option's value has the brackets while its caption does not: "Round" posts "Round()". The
  // value is compared in that form, so the function added last stays chosen.
  const std::string value = std::string(name) + "()";
  return "<option value=\"" + value + "\"" + (value == chosen ? " selected=\"selected\"" : "") +
         ">" + std::string(name) + "</option>";
}

std::string FormulaToolbar(TFieldsTab& page, const std::string& tab) {
  constexpr std::pair<std::string_view, std::string_view> kTabs[] = {
      {"fields", "Fields"},
      {"functionsbyname", "Functions By Name"},
      {"functionsbytype", "Functions By Type"}};
  std::string out = "<div id=\"formulatoolbar\"><ul class=\"tablist\">";
  // These tabs post the form through a script, whereas the tabs in Build are plain links. Changing
  // the toolbar thus keeps the text typed in the editor, which the tab builders read back.
  for (auto [value, caption] : kTabs)
    out += ScriptTabItem(caption, value == tab, names::script::kFormulaPageSubmit, value);
  out += "</ul><div class=\"toolbarouter\">";
  const std::string add =
      ScriptButton(std::string(names::script::kAddFunction) + "();", "Add Function", "Add");
  const std::string chosen = page.Field("functionselector");
  if (tab == "fields") {
    // Without a connection the dictionary is null. Parameters come from the report itself, so they
    // can be offered even when there are no fields.
    const std::vector<std::string> fields = ReportFieldList(page.report, page.dictionary);
    const TReportParameters& parameters = page.report.parameters;
    if (!fields.empty() || parameters.Count() > 0) {
      out += "<select name=\"" + std::string(names::id::kIndexselector) + "\" id=\"" +
             std::string(names::id::kIndexselector) + "\" aria-label=\"Field\">";
      // The field added last stays chosen. Parameters are referred to as
      // fields are, {name}, so the same Add inserts them.
      const std::string added = page.Field("indexselector");
      // The heading over the fields is needed just to set them apart from parameters. With fields
      // alone the list stays plain; parameters get their heading in either case.
      const bool grouped = parameters.Count() > 0 && !fields.empty();
      if (grouped) out += "<optgroup label=\"Database Fields\">";
      for (const std::string& field : fields) out += ValueOption(field, field == added);
      if (grouped) out += "</optgroup>";
      if (parameters.Count() > 0) {
        out += "<optgroup label=\"Parameters\">";
        for (const auto& p : parameters)
          out += ValueOption(p->parametername, p->parametername == added);
        out += "</optgroup>";
      }
      out += "</select>" + ScriptButton(std::string(names::script::kAddFormulaField) + "();",
                                        "Add Database Field", "Add");
    } else {
      out += Caption("no tables selected");
    }
  } else if (tab == "functionsbyname") {
    out += "<select name=\"" + std::string(names::id::kFunctionselector) + "\" id=\"" +
           std::string(names::id::kFunctionselector) + "\">";
    // The names come from the formula language itself, so this list follows it, while the groups
    // of the other tab are written out by hand.
    for (std::string_view name : FunctionNamesByName()) out += FunctionOption(name, chosen);
    out += "</select>" + add;
  } else {
    // The groups are left open: each ends where the next begins.
    out += "<select name=\"" + std::string(names::id::kFunctionselector) + "\" id=\"" +
           std::string(names::id::kFunctionselector) + "\">";
    // The groups hold 12, 12, 17 and 3 names, 44 together. A function added to the language has to
    // be entered in one of them to appear on this tab.
    for (auto [label, names] : kFunctionGroups) {
      out += "<optgroup label=\"" + std::string(label) + "\">";
      // Names are split at single blanks. A group that runs over several literals needs the blank
      // at the end of a line, or AddMinutes and CurrentDateTime would become one name.
      for (const std::string& name : SplitList(names, ' ')) out += FunctionOption(name, chosen);
    }
    out += "</select>" + add;
  }
  // The toolbar's tab is posted back with the form, so it stays open when a command of the editor
  // is sent.
  return out + "</div>" + Hidden(names::field::kFormulapage, tab) + "</div>";
}

}  // namespace

TFieldsPage::TFieldsPage(TPageContext& context, TWrenReport& report)
    : context_(context), report_(report) {}

void TFieldsPage::Build(std::string& stylesheet, std::string& body) {
  stylesheet = DesignerStylesheet();
  const std::string tab = CurrentTab(context_, "formulaselectpage");
  const std::string toolTab = CurrentTab(context_, names::field::kFormulapage);
  // The dictionary is asked for just when the report is connected. The null passed otherwise
  // switches off the formula check in CheckInto.
  TFieldsTab page{
      context_, report_, context_.formUrl,
      report_.Connected ? LoadedDictionary(context_.DatabaseStore(), report_) : nullptr};

  // The tab first: its checks may set the error the error line shows.
  TTabPieces pieces;
  // Any value other than these three, an unknown one included, gives the formula tab.
  if (tab == "parameter")
    pieces = ParameterTab(page);
  else if (tab == "images")
    pieces = ImagesTab(page);
  else if (tab == "criteria")
    pieces = CriteriaTab(page);
  else
    pieces = FormulaTab(page);

  // The counts are read from the report now, so they already include a definition that an edit of
  // this request added or removed.
  const std::string tabs[][2] = {
      {"formula", "Formulas (" + std::to_string(report_.formulas.Count()) + ")"},
      {"parameter", "Parameters (" + std::to_string(report_.parameters.Count()) + ")"},
      {"images", "Images"},
      {"criteria", "Criteria"}};
  std::string list = "<div class=\"formulatabsetouter\"><ul class=\"tablist\">";
  for (const auto& [value, caption] : tabs)
    list += TabListItem(caption, value == tab, context_.formUrl + "?formulaselectpage=" + value);
  list += "</ul></div>";

  // The error line is made here, after the tab was built. The hidden "formulatype" posts the open
  // tab back, which tells the next request which editor its command belongs to.
  body = context_.ErrorLine() + "<div id=\"mainreportouter\"><div id=\"toolbarset\">" +
         "<div id=\"formulaselecttoolbar\">" + list + "<div class=\"toolbarouter\">" +
         pieces.controls + "</div>" + pieces.hidden + Hidden("formulatype", tab) + "</div>" +
         FormulaToolbar(page, toolTab) + "</div><div id=\"fieldspage\">" + pieces.editor +
         "</div></div>";
}

namespace {

template <class Apply>
bool RunFieldEditor(TPageContext& context, const TDictionary* dictionary, Apply apply) {
  // The catalogue is made even for a null dictionary, but the context gets a pointer to it just
  // when there is one. It lives on this stack frame, as does the context, so apply must not keep
  // either.
  const TDictionaryCatalog catalog(dictionary);
  TFieldEditContext edit;
  edit.field = [&context](std::string_view name) { return context.FieldValue(name); };
  edit.catalog = dictionary != nullptr ? &catalog : nullptr;
  // An error of an earlier step of the request refuses new names too.
  edit.status = context.Status();
  const bool changed = apply(edit);
  // Copied back just when there is an error. The status started from the context's own, so an
  // earlier error that the edit left alone is set again as it was.
  if (!edit.status.ok()) context.SetError(edit.status);
  return changed;
}

}  // namespace

bool TFieldsPage::EditFormula() {
  // The result says whether the report changed. A refused edit gives false, and its error is in
  // the page context for Build to show.
  return RunFieldEditor(
      context_, report_.Connected ? LoadedDictionary(context_.DatabaseStore(), report_) : nullptr,
      [this](TFieldEditContext& edit) { return ApplyFormulaEditor(report_, edit); });
}

bool TFieldsPage::EditParameter() {
  // The dictionary is obtained as for formulas, so both editors run with the same context whether
  // or not the report is connected.
  return RunFieldEditor(
      context_, report_.Connected ? LoadedDictionary(context_.DatabaseStore(), report_) : nullptr,
      [this](TFieldEditContext& edit) { return ApplyParameterEditor(report_, edit); });
}

bool TFieldsPage::EditCriteria() {
  // No dictionary is passed, since saving and clearing take the text without checking it. The
  // check behind the Test button is made in CriteriaTab when the page is built.
  return RunFieldEditor(context_, nullptr, [this](TFieldEditContext& edit) {
    return ApplyCriteriaEditor(report_, edit);
  });
}

}  // namespace orv
