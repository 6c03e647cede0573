// The fields page's edits: what the posted fields of the formula, parameter
// and record criteria editors do to the report, the name rule that formulas,
// parameters and graphs share, the formula check the editors' Test buttons
// run, and the data of the images tab (the pictures of one page with their
// shown sizes).
//
// Each editor action is a function of its own returning whether it changed
// the report; ApplyFormulaEditor, ApplyParameterEditor and
// ApplyCriteriaEditor dispatch on "formulaedittype" for the frame's first
// designer step ("formulatype" = "formula", "parameter", "criteria").
//
// Contract:
// - Request fields are read through TFieldEditContext::field only; a missing
//   field reads as "". The functions know nothing of requests, pages or the
//   database connection; the formula check gets the field types through the
//   context's catalogue, which is null when the report is not connected.
// - A refused action leaves the report unchanged and its error in the
//   context's status (the first error of a request wins where the name rule
//   says so). Definitions are named exactly (case-sensitive), as the selectors
//   post them; names that match nothing change nothing.
// - Whatever text a formula, prompt or criteria holds, the report file stays
//   readable: the writer encodes those texts. Parameter types and look-up
//   fields, which the file holds as they are, only take values that cannot
//   break it.
// - The report outlives the call; nothing is kept between calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/Status.h"
#include "designer/DesignerText.h"
#include "designer/LayoutEdits.h"

namespace orv {

class TFieldCatalog;
class TWrenReport;

struct TFieldEditContext {
  TFieldReader field;
  // The field types of the report's database; null when the report is not
  // connected (formulas are then not checked).
  const TFieldCatalog* catalog = nullptr;

  // The error left by the steps so far; ok when none.
  TStatus status;
};

// ---- The name rule -------------------------------------------------------------

// The name rule of new and renamed formulas, parameters and graphs. The name
// is trimmed first; the first failing check sets its error and refuses it:
// 202 when empty; 204, 205 or 224 when a formula, parameter or graph
// definition has that name (exact); then, unless an error is set already,
// 201 for one of the formula language's 44 function names (without regard to
// case) or the words OR, AND, XOR, DATE, TIME, NULL (upper-cased); 203 unless
// every character is a blank, a digit or a letter A to Z. The name is
// accepted when no error is set at the end, so an error set earlier in the
// request refuses it too. On acceptance accepted holds the trimmed name.
// The detail of an error is the trimmed name.
[[nodiscard]] bool ApplyNameRule(const TWrenReport& report, std::string_view name, TStatus& status,
                                 std::string& accepted);

// The rename and create steps the formula, parameter and graph editors
// share. RenameByNameRule: when definitions has one named name (exact),
// posted by the name rule, then rename (the model's rename with every
// reference). AddByNameRule: a new definition named posted by the name rule;
// nameOf is its name member.
template <class Definitions>
[[nodiscard]] bool RenameByNameRule(TWrenReport& report, const Definitions& definitions,
                                    const std::string& name, std::string_view posted,
                                    TStatus& status,
                                    bool (*rename)(TWrenReport&, std::string_view,
                                                   std::string_view)) {
  if (definitions.IndexOfName(name) < 0) return false;
  std::string newName;
  if (!ApplyNameRule(report, posted, status, newName)) return false;
  return rename(report, name, newName);
}
template <class Definitions, class Definition>
[[nodiscard]] bool AddByNameRule(TWrenReport& report, Definitions& definitions,
                                 std::string Definition::*nameOf, std::string_view posted,
                                 TStatus& status) {
  std::string name;
  if (!ApplyNameRule(report, posted, status, name)) return false;
  definitions.Add().*nameOf = name;
  return true;
}

// ---- The formula check ---------------------------------------------------------

// Checks text in the formula language's check mode when the report is
// Connected, a catalogue is given and the text is not empty; otherwise
// nothing is checked (TestFormula, FormulaCheck.h). A failure sets its code
// with the detail "{" + name + "} " + its error text + " at line L, column
// C" (name "Criteria" for the criteria); a missing "}" is "{name} no }
// closes the { at line L, column C". Warnings, when asked for, get a text
// each, with their places. True when no error was found.
[[nodiscard]] bool CheckFormulaText(const TWrenReport& report, const TFieldCatalog* catalog,
                                    std::string_view name, std::string_view text, TStatus& status,
                                    std::vector<std::string>* warnings = nullptr);
inline constexpr std::string_view kCriteriaFormulaName = "Criteria";

// ---- Formula editor ("formulaselector" names the formula) ----------------------

// "saveformula": the text becomes "formulaeditor".
[[nodiscard]] bool SaveFormula(TWrenReport& report, TFieldEditContext& context);
// "deleteformula": refused with 206 (detail the name) while another formula
// refers to it, or 207 while the criteria do; otherwise its items leave every
// section and the definition goes.
[[nodiscard]] bool DeleteFormula(TWrenReport& report, TFieldEditContext& context);
// "saveformulaname": "formulanameedit" by the name rule, then the rename with
// every reference (items, criteria, formula texts).
[[nodiscard]] bool SaveFormulaName(TWrenReport& report, TFieldEditContext& context);
// "savenewformula": a formula named "formulanameedit" (name rule), empty text.
[[nodiscard]] bool SaveNewFormula(TWrenReport& report, TFieldEditContext& context);
// By "formulaedittype"; any other value changes nothing.
[[nodiscard]] bool ApplyFormulaEditor(TWrenReport& report, TFieldEditContext& context);

// ---- Parameter editor ("parameterselector" names the parameter) ---------------

// "saveparameter": the data type "parametertypeselector" (one of the types or
// empty; anything else leaves it), the look-up field "parametertableselector"
// (empty or table.field), the prompt "formulaeditor". A non-empty
// "formulanameedit" that differs from the name renames the parameter by the
// name rule with every reference; when the rule refuses it nothing is saved.
[[nodiscard]] bool SaveParameter(TWrenReport& report, TFieldEditContext& context);
// "deleteparameter": refused with 208 (detail the name) while a formula refers
// to it, or 207 while the criteria do; otherwise its items leave every section
// and the definition goes.
[[nodiscard]] bool DeleteParameter(TWrenReport& report, TFieldEditContext& context);
// "saveparametername": rename by the name rule with every reference.
[[nodiscard]] bool SaveParameterName(TWrenReport& report, TFieldEditContext& context);
// "savenewparameter": a parameter named "formulanameedit" (name rule).
[[nodiscard]] bool SaveNewParameter(TWrenReport& report, TFieldEditContext& context);
[[nodiscard]] bool ApplyParameterEditor(TWrenReport& report, TFieldEditContext& context);

// ---- Record criteria -----------------------------------------------------------

// "savecriteria": the criteria become "formulaeditor"; "clearcriteria": they
// are emptied. Both count as a change.
[[nodiscard]] bool ApplyCriteriaEditor(TWrenReport& report, TFieldEditContext& context);

// ---- Images tab -----------------------------------------------------------------

inline constexpr int kImagesPerPage = 5;
// Pictures are shown fitted into a square of this side.
inline constexpr int kImageBox = 100;

struct TImageEntry {
  std::string fileName;   // as in the folder
  std::string name;       // without the extension
  std::string extension;  // without the dot
  // Shown size and scale ("25%"). A file whose size cannot be read (damaged,
  // or not a picture at all) is listed with all three empty, so the browser
  // shows it at its own size or as a broken picture.
  std::string width, height, scale;
};

struct TImagesPage {
  int page = 1;                       // after clamping
  int pageCount = 0;                  // ceiling of pictureCount / kImagesPerPage
  int pictureCount = 0;               // every picture of the folder
  std::vector<TImageEntry> pictures;  // the ones of the page, in order
};

// The pictures of folder whose extension, upper-cased, is ".PNG", ".JPG",
// ".JPEG", ".GIF" or ".BMP", sorted without regard to case, paged by 5.
// pageField is the posted page: trimmed, "1" when empty or not a whole
// number; above the page count it becomes the page count, below 1 it
// becomes 1. A missing or unreadable folder gives no pictures.
[[nodiscard]] TImagesPage ImagesPageData(const std::string& folder, std::string_view pageField);
// The shown size of a picture of width × height: larger than the box on
// either side, scaled to fit it keeping the proportions (each side at least
// 1) with the factor as a whole percentage; otherwise as it is at "100%".
// False (and nothing set) for sizes that are no positive numbers.
[[nodiscard]] bool FitImage(std::string_view width, std::string_view height,
                            std::string& shownWidth, std::string& shownHeight, std::string& scale);

}  // namespace orv
