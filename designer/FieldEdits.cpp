/*
 * Applies the posted formula, parameter and criteria editors to the report in memory, and gathers
 * the picture list of the images tab. Each Apply function reads the action word "formulaedittype"
 * through the context and runs the one edit it names. The result tells whether the report counts
 * as changed, while context.status carries the reason for a refusal. Deletions look for references
 * before they touch anything, and names typed by the user have to pass ApplyNameRule. Writing the
 * changed report to disk is left to the caller.
 */
#include "designer/FieldEdits.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "base/FastStringFuncs.h"
#include "base/WebFuncs.h"
#include "engine/PictureSizes.h"
#include "formula/FormulaCheck.h"
#include "formula/FormulaParser.h"
#include "model/ParameterForms.h"
#include "model/ReportReferences.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

// Words of the language that are no function names but cannot name a
// formula either (upper case).
constexpr std::string_view kReservedWords[] = {"OR", "AND", "XOR", "DATE", "TIME", "NULL"};

// The dot is part of each entry, so a file called "mypng" is no picture.
constexpr std::string_view kPictureExtensions[] = {".PNG", ".JPG", ".JPEG", ".GIF", ".BMP"};

// Without a callback every field reads as empty, so no action matches and the report stays as it
// is.
std::string Field(const TFieldEditContext& context, std::string_view name) {
  return context.field ? context.field(name) : std::string();
}

// Lower case letters are missing because ApplyNameRule passes an upper case copy. "Total 2"
// passes; "Total_2" fails on the underscore.
bool IsNameCharacter(char c) {
  return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

bool IsSystemName(std::string_view name) {
  if (IsFunctionName(name)) return true;
  // The reserved words are stored in upper case, so "Date" is found as "DATE".
  const std::string upper = UpperCase(name);
  return std::find(std::begin(kReservedWords), std::end(kReservedWords), upper) !=
         std::end(kReservedWords);
}

// The items of a definition leave every section; the layout lists the rest
// under their old names until the next load numbers them anew.
void DeleteItemsEverywhere(TWrenReport& report, std::string_view name) {
  for (TWRReportSection* section : report.AllSections()) (void)DeleteItemsFor(*section, name);
}

// Summaries of a formula name it as their table, with no field.
void DeleteFormulaSummaries(TWrenReport& report, std::string_view name) {
  for (TWRReportSection* section : report.AllSections()) {
    TWRSummaryFields& summaries = section->summaryfields;
    // Runs from the end because Delete moves the later entries down; counting up would skip the
    // entry after each deleted one.
    for (int i = summaries.Count() - 1; i >= 0; --i) {
      const TWRSummaryField& summary = *summaries.ItemAt(i);
      // The empty field name matters: a summary over a field of a database table that happens to
      // have the formula's name must stay.
      if (summary.table == name && summary.name.empty()) summaries.Delete(i);
    }
  }
}

bool IsPictureName(std::string_view name) {
  for (std::string_view extension : kPictureExtensions)
    if (EndsText(name, extension)) return true;
  return false;
}

}  // namespace

bool FitsReportFile(std::string_view text) {
  // The bytes are read as unsigned, so those of UTF-8 letters (0x80 and above) pass; as signed
  // values they would be negative and count as control characters. Tabs and line breaks are
  // refused, an empty text fits.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == '&') return false;
  return true;
}

// ---- The name rule -------------------------------------------------------------

bool ApplyNameRule(const TWrenReport& report, std::string_view name, TStatus& status,
                   std::string& accepted) {
  // Blanks around the name are cut first, and the trimmed form is what gets compared, reported and
  // accepted. The checks stop at the first failure, so their order decides which error the user
  // sees; `accepted` is written only on success.
  const std::string trimmed(Trim(name));
  if (trimmed.empty()) {
    status = TStatus(kErrFunctionNameBlank, "");
    return false;
  }
  // Formulas, parameters and graphs share one set of names. Formula texts and the criteria are
  // searched for a bare name, so a formula and a parameter of the same name could not be told
  // apart there.
  if (report.formulas.IndexOfName(trimmed) >= 0) {
    status = TStatus(kErrFunctionNameUsedByFunction, trimmed);
    return false;
  }
  if (report.parameters.IndexOfName(trimmed) >= 0) {
    status = TStatus(kErrFunctionNameUsedByParameter, trimmed);
    return false;
  }
  if (report.graphs.IndexOfName(trimmed) >= 0) {
    status = TStatus(kErrFunctionNameUsedByGraph, trimmed);
    return false;
  }
  // An error the caller already had in status refuses the name here and is kept, but the checks
  // above may replace it with their own.
  if (!status.ok()) return false;
  if (IsSystemName(trimmed)) {
    status = TStatus(kErrFunctionNameUsedBySystem, trimmed);
    return false;
  }
  // Upper case serves the character test only; the accepted name keeps the letters as typed.
  const std::string upper = UpperCase(trimmed);
  if (!std::all_of(upper.begin(), upper.end(), IsNameCharacter)) {
    status = TStatus(kErrFunctionNameCharacters, trimmed);
    return false;
  }
  accepted = trimmed;
  return true;
}

// ---- The formula check ---------------------------------------------------------

bool CheckFormulaText(const TWrenReport& report, const TFieldCatalog* catalog,
                      std::string_view name, std::string_view text, TStatus& status,
                      std::vector<std::string>* warnings) {
  // True here means "nothing to object", not "checked": without a connection, a catalog or a text
  // there is nothing to test against.
  if (!report.Connected || !catalog || text.empty()) return true;
  const TFormulaTestResult result = TestFormula(report, *catalog, name, text);
  const auto place = [&](size_t at) {
    const TTextPosition position = PositionOf(text, at);
    return "line " + std::to_string(position.line) + ", column " + std::to_string(position.column);
  };
  // Warnings are passed on before the error is looked at, so a formula that fails still delivers
  // them.
  if (warnings)
    for (const TFormulaWarning& warning : result.warnings)
      warnings->push_back("Unknown function " + warning.name + " at " + place(warning.at) +
                          "; the nearest known function is " + std::string(warning.nearest) + ".");
  if (result.error.ok()) return true;
  std::string detail = "{";
  detail.append(name).append("} ");
  if (result.error.code() == kErrMissingEndBracket)
    detail += "no } closes the { at ";
  else if (!result.error.detail().empty())
    detail += result.error.detail() + " at ";
  else
    detail += "at ";
  status = TStatus(result.error.code(), detail + place(result.errorAt));
  return false;
}

// ---- Formula editor --------------------------------------------------------------

bool SaveFormula(TWrenReport& report, TFieldEditContext& context) {
  TFormulaMasterItem* formula =
      report.formulas.ItemAt(report.formulas.IndexOfName(Field(context, "formulaselector")));
  // An unknown formula name relies on ItemAt giving null for the index IndexOfName returns.
  if (!formula) return false;
  formula->formulatext = Field(context, "formulaeditor");
  return true;
}

bool DeleteFormula(TWrenReport& report, TFieldEditContext& context) {
  const std::string name = Field(context, "formulaselector");
  const int index = report.formulas.IndexOfName(name);
  if (index < 0) return false;
  // Both reference checks come before the first change, so a refused deletion leaves the report
  // whole.
  if (!FormulaReferencing(report.formulas, name).empty()) {
    context.status = TStatus(kErrFunctionReferencedByFunction, name);
    return false;
  }
  if (TextRefersTo(report.RecordCriteria, name)) {
    context.status = TStatus(kErrFunctionReferencedInCriteria, name);
    return false;
  }
  // Items and summaries know the formula by name only and would point at nothing once it is gone.
  // These calls change sections, not the formula list, so `index` still holds for the final
  // Delete.
  DeleteItemsEverywhere(report, name);
  DeleteFormulaSummaries(report, name);
  report.formulas.Delete(index);
  return true;
}

bool SaveFormulaName(TWrenReport& report, TFieldEditContext& context) {
  return RenameByNameRule(report, report.formulas, Field(context, "formulaselector"),
                          Field(context, "formulanameedit"), context.status, RenameFormula);
}

bool SaveNewFormula(TWrenReport& report, TFieldEditContext& context) {
  // The member pointer tells the shared function which field of the new item holds its name;
  // parameters pass their own.
  return AddByNameRule(report, report.formulas, &TFormulaMasterItem::formulaname,
                       Field(context, "formulanameedit"), context.status);
}

bool ApplyFormulaEditor(TWrenReport& report, TFieldEditContext& context) {
  const std::string action = Field(context, "formulaedittype");
  if (action == "saveformula") return SaveFormula(report, context);
  if (action == "deleteformula") return DeleteFormula(report, context);
  if (action == "saveformulaname") return SaveFormulaName(report, context);
  if (action == "savenewformula") return SaveNewFormula(report, context);
  // An unknown or absent action changes neither the report nor the status.
  return false;
}

// ---- Parameter editor --------------------------------------------------------------

bool SaveParameter(TWrenReport& report, TFieldEditContext& context) {
  std::string name = Field(context, "parameterselector");
  if (report.parameters.IndexOfName(name) < 0) return false;
  const std::string posted = Field(context, "formulanameedit");
  if (!posted.empty() && posted != name) {
    // A name typed here follows the rule and takes its references along, as
    // a rename does; otherwise items and formulas would lose the parameter.
    std::string newName;
    // A refused name ends the save before any other value is taken, so the parameter stays
    // entirely as it was.
    if (!ApplyNameRule(report, posted, context.status, newName)) return false;
    RenameParameter(report, name, newName);
    // The item is looked up again by name below and dereferenced without a check, so `name` has to
    // follow the rename.
    name = newName;
  }
  TParameterMasterItem& parameter = *report.parameters.ItemAt(report.parameters.IndexOfName(name));
  const std::string type = Field(context, "parametertypeselector");
  // An empty type clears the stored one; a type outside the list is ignored and the old one stays.
  if (type.empty() || std::find(std::begin(kParameterTypes), std::end(kParameterTypes), type) !=
                          std::end(kParameterTypes))
    parameter.parametertype = type;
  const std::string lookup = Field(context, "parametertableselector");
  std::string table, field;
  // An empty lookup clears the stored one. Otherwise the text must split into table and field, but
  // it is stored whole; the two parts serve only as the test.
  if (lookup.empty() || (SplitTableField(lookup, table, field) && FitsReportFile(lookup)))
    parameter.parameterlookup = lookup;
  parameter.parametertext = Field(context, "formulaeditor");
  // A default the type cannot read would only fail when the report runs:
  // refused here with the run's own error, the other values are kept.
  const std::string initial(Trim(Field(context, "parameterdefault")));
  // Uses the type stored just above, so the default is judged by the new type when both change in
  // one save. A type without a form accepts any default that fits the file.
  const TParameterForm* form = ParameterFormOf(parameter.parametertype);
  // A default that does not fit the file is dropped without a status. One the type cannot read
  // sets the status, yet the function still returns true because the other values are already in
  // the report; callers must look at both.
  if (!FitsReportFile(initial)) {
    // Not taken, as every posted value the file cannot keep.
  } else if (initial.empty() || !form || form->reads(initial))
    parameter.parametervalue = initial;
  else
    context.status = TStatus(
        form->error, parameter.parametername + ": " + initial + "; " + std::string(form->form));
  // Saving counts as a change even when every value stayed.
  return true;
}

bool DeleteParameter(TWrenReport& report, TFieldEditContext& context) {
  const std::string name = Field(context, "parameterselector");
  const int index = report.parameters.IndexOfName(name);
  if (index < 0) return false;
  // As in DeleteFormula, every refusal comes before the first change.
  if (!FirstFormulaReferencing(report.formulas, name).empty()) {
    context.status = TStatus(kErrParameterReferencedByFunction, name);
    return false;
  }
  if (TextRefersTo(report.RecordCriteria, name)) {
    context.status = TStatus(kErrFunctionReferencedInCriteria, name);
    return false;
  }
  DeleteItemsEverywhere(report, name);
  report.parameters.Delete(index);
  return true;
}

bool SaveParameterName(TWrenReport& report, TFieldEditContext& context) {
  return RenameByNameRule(report, report.parameters, Field(context, "parameterselector"),
                          Field(context, "formulanameedit"), context.status, RenameParameter);
}

bool SaveNewParameter(TWrenReport& report, TFieldEditContext& context) {
  return AddByNameRule(report, report.parameters, &TParameterMasterItem::parametername,
                       Field(context, "formulanameedit"), context.status);
}

bool ApplyParameterEditor(TWrenReport& report, TFieldEditContext& context) {
  // The parameter editor posts the same field names as the formula editor for action, new name and
  // text; only the action words differ.
  const std::string action = Field(context, "formulaedittype");
  if (action == "saveparameter") return SaveParameter(report, context);
  if (action == "deleteparameter") return DeleteParameter(report, context);
  if (action == "saveparametername") return SaveParameterName(report, context);
  if (action == "savenewparameter") return SaveNewParameter(report, context);
  return false;
}

// ---- Record criteria -----------------------------------------------------------

bool ApplyCriteriaEditor(TWrenReport& report, TFieldEditContext& context) {
  const std::string action = Field(context, "formulaedittype");
  if (action == "savecriteria") {
    // Saving an empty text has the same effect as "clearcriteria".
    report.RecordCriteria = Field(context, "formulaeditor");
    return true;
  }
  if (action == "clearcriteria") {
    report.RecordCriteria.clear();
    return true;
  }
  return false;
}

// ---- Images tab -----------------------------------------------------------------

bool FitImage(std::string_view width, std::string_view height, std::string& shownWidth,
              std::string& shownHeight, std::string& scale) {
  // Texts that are no numbers and sides of zero or less are refused before any output is written,
  // which also keeps the divisions below from dividing by zero.
  const std::optional<long long> w = StrToInt64(width), h = StrToInt64(height);
  if (!w || !h || *w <= 0 || *h <= 0) return false;
  if (*w <= kImageBox && *h <= kImageBox) {
    shownWidth = std::to_string(*w);
    shownHeight = std::to_string(*h);
    scale = "100%";
    return true;
  }
  // The smaller factor makes both sides fit and keeps the proportions. A picture twice as wide as
  // the box and exactly as high gets min(0.5, 1) = 0.5: full box width, half the box height,
  // "50%".
  const double factor = std::min(double(kImageBox) / double(*w), double(kImageBox) / double(*h));
  const auto side = [factor](long long n) {
    // At least 1, since a thin side could round away: 1 pixel at factor 0.25 would become 0.
    return std::to_string(std::max(1LL, std::llround(double(n) * factor)));
  };
  shownWidth = side(*w);
  shownHeight = side(*h);
  scale = std::to_string(std::llround(factor * 100)) + "%";
  return true;
}

TImagesPage ImagesPageData(const std::string& folder, std::string_view pageField) {
  namespace fs = std::filesystem;
  TImagesPage result;
  std::vector<std::string> names;
  std::error_code ec;
  if (!folder.empty()) {
    // The error_code forms do not throw for a missing or unreadable folder: the loop ends, and the
    // names found so far are used.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      // A separate error code, so that one entry whose type cannot be read is skipped without
      // ending the walk.
      std::error_code typeError;
      if (!it->is_regular_file(typeError)) continue;
      std::string name = it->path().filename().string();
      if (IsPictureName(name)) names.push_back(std::move(name));
    }
  }
  // Directory order is unspecified, and each request lists the folder anew, so paging needs a
  // fixed order. Names that CompareText finds equal are ordered by their bytes.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int order = CompareText(a, b);
    return order != 0 ? order < 0 : a < b;
  });

  result.pictureCount = static_cast<int>(names.size());
  // Rounds up: one picture more than a page holds gives 2 pages, no picture gives 0.
  result.pageCount = (result.pictureCount + kImagesPerPage - 1) / kImagesPerPage;
  const std::string_view pageText = Trim(pageField);
  const std::optional<long long> page = StrToInt64(pageText.empty() ? "1" : pageText);
  long long number = page ? *page : 1;
  // The upper bound comes first, so an empty folder (0 pages) still ends at page 1; the start
  // index below would otherwise go negative. Clamping as long long also keeps a huge posted number
  // from overflowing the int. "abc" and "-3" both give page 1.
  if (number > result.pageCount) number = result.pageCount;
  if (number < 1) number = 1;
  result.page = static_cast<int>(number);

  const std::string base = TrailingBackslash(folder);
  const size_t first = static_cast<size_t>(result.page - 1) * kImagesPerPage;
  for (size_t i = first; i < names.size() && i < first + kImagesPerPage; ++i) {
    TImageEntry entry;
    entry.fileName = names[i];
    // A dot is always found, because IsPictureName let only names with an extension through.
    // "a.b.png" splits into "a.b" and "png".
    const size_t dot = entry.fileName.rfind('.');
    entry.name = entry.fileName.substr(0, dot);
    entry.extension = entry.fileName.substr(dot + 1);
    std::string width, height;
    // Only the pictures of the shown page are measured. One whose size cannot be read is still
    // listed, with its size and scale fields left as they were.
    if (GetImageSize(base + entry.fileName, width, height))
      (void)FitImage(width, height, entry.width, entry.height, entry.scale);
    result.pictures.push_back(std::move(entry));
  }
  return result;
}

}  // namespace orv
