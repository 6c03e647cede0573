/*
 * Builds the graph page, runs the graph editor on the request and answers the request for the
 * preview picture. EditGraph has to run before Build, because Build reads the resulting
 * definitions and the error code to choose between the list, a name box and the property form.
 * Which definition is open is remembered between requests in the "graphedit" cookie; its unsaved
 * property values travel in hidden fields instead. Those same fields feed the form, the save and
 * the preview, so all three see one set of values. ShowPreview works on copies and leaves the
 * report unchanged.
 */
#include "designer/GraphPage.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/FastStringFuncs.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"
#include "designer/DesignerFrame.h"
#include "designer/DesignerText.h"
#include "designer/EditorParts.h"
#include "designer/GraphEdits.h"
#include "engine/ChartPreview.h"
#include "model/ReportReferences.h"
#include "model/WrenReport.h"
#include "pagekit/PageContext.h"
#include "pagekit/PageNames.h"
#include "pagekit/StaticFiles.h"

namespace orv {

namespace {

using TChoice = std::pair<std::string_view, std::string_view>;  // value, caption

// Both ends belong to the range: 200 and 299 count, 199 and 300 do not. Build uses it to tell a
// refused name from an accepted one.
bool IsFormulaError(int code) { return code >= 200 && code <= 299; }

// The name doubles as the id, so a visible control must not reuse the name of a hidden property
// field. That is why the controls have ids of their own, such as "graph3d" for the property
// "graphthreed".
std::string Hidden(std::string_view name, std::string_view value) {
  return HiddenInput({{"name", name}, {"id", name}, {"value", value}});
}

// The command is put between single quotes in the script call as it stands, so it has to be a
// plain word without quotes; the callers pass fixed action words.
std::string Submit(std::string_view command, std::string_view title, std::string_view caption) {
  return ScriptButton(
      std::string(names::script::kGraphSubmit) + "('" + std::string(command) + "');", title,
      caption);
}

// The command is the same one the button beside the box submits, so the key handler and the button
// lead to the same action. The value is escaped because it may be a refused name, shown again
// exactly as typed.
std::string NameInput(std::string_view value, std::string_view command) {
  return "<input type=\"text\" name=\"" + std::string(names::id::kGraphnameedit) + "\" id=\"" +
         std::string(names::id::kGraphnameedit) +
         "\" aria-label=\"Chart name\" size=\"40\" value=\"" + Esc(value) +
         "\" onkeydown=\"return " + std::string(names::script::kCheckReturn) + "(event, '" +
         std::string(command) + "');\"/>";
}

// The property form's controls. Each feeds the hidden property field it
// names through the page script; the hidden fields carry what Save writes.
class TPropertyForm {
 public:
  // The graph is held by reference and must outlive the form; the reader is kept and called again
  // for each value shown.
  TPropertyForm(const TGraphMasterItem& graph, TFieldReader posted)
      : graph_(graph), posted_(std::move(posted)) {}

  // The controls and the hidden fields both take their values from here, so a control cannot start
  // out showing something other than what a save would post, except where Select uses its
  // fallback.
  [[nodiscard]] std::string Shown(std::string_view field) const {
    return ShownGraphValue(graph_, field, posted_);
  }

  // A browser posts nothing for an unticked box, which could not be told from a missing field. The
  // state that counts is therefore the hidden field's "true" or "false"; the box only shows it and
  // reports clicks to the script.
  [[nodiscard]] std::string Checkbox(std::string_view id, std::string_view field) const {
    return "<input type=\"checkbox\" name=\"" + std::string(id) + "\" id=\"" + std::string(id) +
           "\" value=\"true\"" + (Shown(field) == "true" ? " checked=\"checked\"" : "") +
           " onclick=\"" + std::string(names::script::kSetGraphCheckbox) + "(this, '" +
           std::string(field) + "');\"/>";
  }

  // A text control; size and maxLength 0 leave the attribute out.
  [[nodiscard]] std::string Text(std::string_view id, std::string_view field, int size,
                                 int maxLength) const {
    std::string out = "<input type=\"text\" name=\"" + std::string(id) + "\" id=\"" +
                      std::string(id) + "\" value=\"" + Esc(Shown(field)) + "\"";
    if (size > 0) out += " size=\"" + std::to_string(size) + "\"";
    if (maxLength > 0) out += " maxlength=\"" + std::to_string(maxLength) + "\"";
    // The same call hangs on both events: oninput passes on each keystroke, so the hidden field is
    // current even when the form is sent while the cursor is still in the box, and onchange covers
    // the finished entry.
    const std::string call =
        std::string(names::script::kSetGraphValue) + "(this, '" + std::string(field) + "');";
    return out + " onchange=\"" + call + "\" oninput=\"" + call + "\"/>";
  }

  // A select of fixed choices; fallback is selected when the shown value is
  // none of them: the choice the chart draws for such a value (an empty title
  // alignment is drawn centred, an empty legend position on the right).
  [[nodiscard]] std::string Select(std::string_view id, std::string_view field,
                                   const std::vector<TChoice>& choices,
                                   std::string_view fallback = {}) const {
    // The fallback changes only which option is marked, not the hidden field. With an empty
    // graphmarkstype and the fallback "label", the list shows Label, but a save still posts the
    // empty value until the user picks an option.
    std::string shown = Shown(field);
    bool known = false;
    for (const auto& choice : choices) known = known || choice.first == shown;
    if (!known) shown = std::string(fallback);
    std::string options;
    for (const auto& [value, caption] : choices)
      options += ValueOption(value, caption, value == shown);
    return SelectOf(id, field, options);
  }

  // The options go in as finished markup, so the caller builds them with ValueOption. DataTab
  // calls this directly because its lists come from the report and need option groups, which
  // Select does not make.
  [[nodiscard]] static std::string SelectOf(std::string_view id, std::string_view field,
                                            const std::string& options) {
    return "<select name=\"" + std::string(id) + "\" id=\"" + std::string(id) + "\" onchange=\"" +
           std::string(names::script::kSetGraphField) + "(this, '" + std::string(field) + "');\">" +
           options + "</select>";
  }

 private:
  const TGraphMasterItem& graph_;
  TFieldReader posted_;
};

// Only the caption is escaped; control is markup and goes in as it is.
std::string Row(std::string_view caption, const std::string& control) {
  return "<tr><td class=\"graphcaption\">" + Esc(caption) + "</td><td>" + control + "</td></tr>";
}

// Options of table.field values with value selected; a value the list lacks
// is offered all the same, so the select shows what the graph holds.
std::string FieldOptions(const std::vector<std::string>& fields, const std::string& value) {
  std::string options;
  // An empty value counts as found because the callers put an empty option of their own in front.
  // Otherwise a second empty option would be added.
  bool found = value.empty();
  for (const std::string& field : fields) {
    options += ValueOption(field, field == value);
    found = found || field == value;
  }
  // With the fields "a.x" and "b.y" and the value "c.z", the list becomes "c.z", "a.x", "b.y" with
  // the first selected. Without this the browser would show "a.x", a field the graph does not use.
  if (!found) options = ValueOption(value, true) + options;
  return options;
}

const std::vector<TChoice> kAlignments = {
    {"left", "Left"}, {"center", "Center"}, {"right", "Right"}};

// The tab marks the shown type, not the stored one, so a type picked but not yet saved stays
// marked when the page is built again.
std::string TypesTab(const TPropertyForm& form) {
  constexpr std::string_view kTypes[][2] = {{"pie", "Pie Chart"},
                                            {"bar", "Bar Chart"},
                                            {"line", "Line Chart"},
                                            {"point", "Point Chart"},
                                            {"area", "Area Chart"}};
  const std::string shown = form.Shown("graphtype");
  std::string out = "<ul id=\"" + std::string(names::id::kGraphlist) + "\">";
  // The type word serves as script argument, as start of the image id and as part of the file
  // name: "pie" gives the id "piechart" and the file chart-pie.png. It must also be a word the
  // save knows as a type, since an unknown one would leave the type unchanged.
  for (const auto& [type, caption] : kTypes) {
    const std::string name(type);
    out += "<li><a href=\"javascript: " + std::string(names::script::kSetGraphType) + "('" + name +
           "');\" title=\"" + std::string(caption) + "\"><img id=\"" + name + "chart\" src=\"" +
           StaticAddress("chart-" + name + ".png") + "\" width=\"60\" height=\"60\" alt=\"" +
           std::string(caption) + "\"" + (shown == name ? " class=\"currentgraph\"" : "") +
           "/><span class=\"graphdesc\">" + std::string(caption) + "</span></a></li>";
  }
  return out + "</ul>";
}

std::string DataTab(const TPropertyForm& form, const TWrenReport& report,
                    const std::vector<std::string>& fields) {
  // Groups are written as table.field, the same form as the report's field list, because
  // graphgroup is compared with both and SaveGraph splits it at saving.
  std::vector<std::string> groups;
  for (const auto& group : report.groups) groups.push_back(group->table + "." + group->field);
  const std::string group = form.Shown("graphgroup");
  const std::string data = form.Shown("graphdata");
  const std::string label = form.Shown("graphlabel");

  std::string shown;
  // The empty option is offered only while no field is chosen; once graphdata has a value, the
  // list holds formulas and fields alone.
  if (data.empty()) shown += ValueOption("", true);
  bool found = data.empty();
  if (report.formulas.Count() > 0) {
    shown += "<optgroup label=\"Formulas\">";
    for (const auto& formula : report.formulas) {
      shown += ValueOption(formula->formulaname, formula->formulaname == data);
      found = found || formula->formulaname == data;
    }
    shown += "</optgroup>";
  }
  // The field options are collected apart from the formulas, so that found covers both lists
  // before the output is put together. A value in neither, such as a formula since removed, is
  // then placed first and selected.
  std::string dataFields;
  for (const std::string& field : fields) {
    dataFields += ValueOption(field, field == data);
    found = found || field == data;
  }
  if (!found) shown = ValueOption(data, true) + shown;
  shown += "<optgroup label=\"Data Fields\">" + dataFields + "</optgroup>";

  std::string summary = form.Shown("graphsummarytype");
  // The model's word for no summary is "none", but the list's blank choice has an empty value.
  // Without this step no option would match. Choosing the blank posts an empty value, which Apply
  // stores as index 0.
  if (summary == "none") summary.clear();
  const std::vector<TChoice> summaries = {{"", ""},
                                          {"sum", "Sum"},
                                          {"count", "Count"},
                                          {"max", "Max"},
                                          {"min", "Min"},
                                          {"mean", "Mean"},
                                          {"variance", "Variance"},
                                          {"stddev", "Standard Deviation"},
                                          {"countdistinct", "Count Distinct"}};
  std::string summaryOptions;
  for (const auto& [value, caption] : summaries)
    summaryOptions += ValueOption(value, caption, value == summary);

  // Without groups a chart has nothing to change on: the report's fields are
  // offered instead, and saving the graph makes a group of the one chosen.
  std::string groupOptions = ValueOption("", group.empty());
  // When the report has neither groups nor fields, the other branch runs with an empty list; a
  // graphgroup the graph already holds is then still offered and selected.
  if (groups.empty() && !fields.empty())
    groupOptions += "<optgroup label=\"New group on (made when saved)\">" +
                    FieldOptions(fields, group) + "</optgroup>";
  else
    groupOptions += FieldOptions(groups, group);
  return "<table id=\"graphdatatable\">" +
         Row("On Change Of",
             TPropertyForm::SelectOf("graphgroupselector", "graphgroup", groupOptions)) +
         Row("Show Field", TPropertyForm::SelectOf("graphfieldselector", "graphdata", shown)) +
         Row("Summary Type",
             TPropertyForm::SelectOf("graphsummaryselector", "graphsummarytype", summaryOptions)) +
         Row("Graph Label", TPropertyForm::SelectOf(
                                "graphlabelselector", "graphlabel",
                                ValueOption("", label.empty()) + FieldOptions(fields, label))) +
         "</table>";
}

// The length limit of the percent box is only a first hurdle: "999" can be typed and stays shown
// until Save, which refuses it as above 100 and keeps the stored number.
std::string DisplayTab(const TPropertyForm& form) {
  const std::vector<TChoice> marks = {{"value", "Value"},
                                      {"percent", "Percent"},
                                      {"label", "Label"},
                                      {"labelandpercent", "Label and Percent"},
                                      {"labelandvalue", "Label and Value"},
                                      {"legend", "Legend"},
                                      {"percenttotal", "Percent Total"},
                                      {"labelandpercenttotal", "Label and Percent Total"},
                                      {"xvalue", "X Value"}};
  return "<table id=\"graphdisplaytable\">" +
         Row("3D Graph", form.Checkbox("graph3d", "graphthreed")) +
         Row("3D Percent", form.Text("graph3dpc", "graphthreedpc", 4, 3)) +
         Row("Orthogonal", form.Checkbox("graphorth", "graphorthogonal")) +
         Row("Show Marks", form.Checkbox("graphmarkscheck", "graphmarks")) +
         Row("Marks Type", form.Select("markstypeselect", "graphmarkstype", marks, "label")) +
         "</table>";
}

std::string LegendTab(const TPropertyForm& form) {
  const std::vector<TChoice> positions = {
      {"left", "Left"}, {"right", "Right"}, {"top", "Top"}, {"bottom", "Bottom"}};
  return "<table id=\"graphlegendtable\">" +
         Row("Show Legend", form.Checkbox("graphlegendcheck", "graphlegend")) +
         Row("Legend Position",
             form.Select("legendalignselect", "graphlegendalign", positions, "right")) +
         Row("Maximum Rows", form.Text("legendmaxrows", "graphlegendmaxrows", 4, 2)) + "</table>";
}

// The two title boxes have no length limit, and their texts may hold any character, quotes and
// markup included. They can be shown in an attribute because the form's Text escapes each value.
std::string TitlesTab(const TPropertyForm& form) {
  return "<table id=\"graphtitletable\">" +
         Row("Graph Header", form.Text("graphlabeltop", "graphheader", 100, 0)) +
         Row("Position",
             form.Select("headeralignselect", "graphheaderalign", kAlignments, "center")) +
         Row("Graph Footer", form.Text("graphlabelbottom", "graphfooter", 100, 0)) +
         Row("Position",
             form.Select("footeralignselect", "graphfooteralign", kAlignments, "center")) +
         "</table>";
}

std::string OptionsTab(const TPropertyForm& form) {
  // The shown type decides the rows, so picking Bar on the types tab brings up the bar options
  // before anything is saved. Settings of the other types are not lost: Build writes hidden fields
  // for them too. A type that matches no branch gives an empty table.
  const std::string type = form.Shown("graphtype");
  std::string rows;
  if (type == "pie") {
    rows = Row("Explode Largest", form.Text("pieexplode", "graphpieexplode", 4, 3)) +
           Row("Circular Pie", form.Checkbox("piecircular", "graphpiecircle")) +
           Row("Rotation", form.Text("pierotation", "graphpierotation", 4, 3));
  } else if (type == "bar") {
    rows = Row("Colour Each Bar", form.Checkbox("barcoloureach", "graphbarcolour")) +
           Row("Bar Shape", form.Select("barshapeoptions", "graphbarshape",
                                        {{"rectangle", "Rectangle"},
                                         {"pyramid", "Pyramid"},
                                         {"cylinder", "Cylinder"},
                                         {"arrow", "Arrow"}},
                                        "rectangle")) +
           Row("Origin", form.Text("barorigin", "graphbarorigin", 10, 9));
  } else if (type == "point") {
    // The id "barshapeoptions" is shared with the bar branch, which works because only one branch
    // reaches the page. The property behind it differs: graphpointshape here, graphbarshape there.
    rows = Row("Point Shape", form.Select("barshapeoptions", "graphpointshape",
                                          {{"square", "Square"},
                                           {"circle", "Circle"},
                                           {"triangle", "Triangle"},
                                           {"diamond", "Diamond"},
                                           {"cross", "Cross"},
                                           {"star", "Star"}},
                                          "square")) +
           Row("Point Width", form.Text("pointwidthedit", "graphpointwidth", 4, 3)) +
           Row("Point Height", form.Text("pointheightedit", "graphpointheight", 4, 3));
  } else if (type == "line") {
    rows = Row("Colour Each Point", form.Checkbox("linecolour", "graphlinecolour")) +
           Row("Stair Mode", form.Checkbox("linestair", "graphlinestair")) +
           Row("Show Points", form.Checkbox("linepoints", "graphlinepoints"));
  } else if (type == "area") {
    rows = Row("Colour Each Point", form.Checkbox("areacolour", "graphareacolour")) +
           Row("Stair Mode", form.Checkbox("areastair", "graphareastair"));
  }
  return "<table id=\"graphoptions\">" + rows + "</table>";
}

// A header value: printable ASCII only, so no text of a run error can end
// the header or start another.
std::string HeaderText(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The limit of 400 counts the characters kept, not those read, so dropped ones do not shorten
    // the note.
    if (out.size() >= 400) break;
    // Unfit characters are dropped, not replaced: "a", a line break and "b" give "ab". Bytes of
    // UTF-8 letters go as well, whether char is signed (they are below 0x20) or unsigned (they are
    // above 0x7e).
    if (c >= 0x20 && c < 0x7f) out += c;
  }
  return out;
}

}  // namespace

TGraphPage::TGraphPage(TPageContext& context, TWrenReport& report, const std::string& sessionFolder)
    : context_(context), report_(report), sessionFolder_(sessionFolder) {}

void TGraphPage::Build(std::string& stylesheet, std::string& body) {
  stylesheet = DesignerStylesheet();
  context_.SetCookie("graphselectpage", "");
  const TReportGraphs& graphs = report_.graphs;
  const std::string action = context_.FieldValue("formulaedittype");
  const std::string selected = context_.FieldValue("graphselector");
  auto exists = [&graphs](const std::string& name) { return graphs.IndexOfName(name) >= 0; };

  // The toolbar's state: the definition open for editing, if any. The
  // cookie holds its name percent-encoded, so no name can end the cookie.
  std::string open;
  bool newBox = false;
  std::string hidden;
  // A request without an action reopens the definition named in the cookie, so the editor stays
  // open from one request to the next.
  if (action.empty()) {
    const std::string edited = UrlDecode(context_.CookieValue("graphedit"));
    // The definition may have been renamed or deleted since the cookie was set. The stale name is
    // then cleared, and the page falls back to the list.
    if (exists(edited))
      open = edited;
    else if (!edited.empty())
      context_.ClearCookie("graphedit");
  } else if (action == "cancelgraphedit") {
    context_.ClearCookie("graphedit");
  } else if (action == "creategraph") {
    newBox = true;
    hidden += Hidden(names::field::kGraphedit, "t");
  } else if (action == "savenewgraph") {
    const std::string name(Trim(context_.FieldValue("graphnameedit")));
    // Existence alone does not prove success: a name refused because another graph already has it
    // would be found too, and the page would open that other graph. The error code settles this,
    // and the box then stays open.
    if (IsFormulaError(context_.ErrorCode()) || !exists(name)) {
      newBox = true;
    } else {
      // A new definition goes straight into editing; the cookie keeps it open for the requests
      // that follow.
      open = name;
      context_.SetCookie("graphedit", QueryEncode(open));
    }
  } else if (action == "editgraph" && exists(selected)) {
    open = selected;
    context_.SetCookie("graphedit", QueryEncode(open));
  }

  // A plain link is enough to leave the copy, rename and new boxes, as nothing has been stored for
  // them. Cancelling an open editor is a submit instead, because the cookie has to be cleared by
  // the "cancelgraphedit" action.
  const std::string cancel = context_.formUrl + "?graphselectpage=graph";
  std::string toolbar;
  // The order of these branches matters: an open definition wins over the rest. After "savegraph"
  // or "deletegraph" nothing is open, so those requests end at the list, or at the New box when no
  // definition is left.
  if (!open.empty()) {
    // The list is not on the toolbar during editing, so the name goes along as a hidden field.
    // SaveGraph and ShowPreview both find the definition by it.
    hidden += Hidden(names::field::kGraphselector, open) + Hidden(names::field::kGraphedit, "t");
    toolbar = "<span class=\"tooltext\">" + Esc(open) + "</span>" +
              Submit("savegraph", "Save Graph", "Save") +
              Submit("cancelgraphedit", "Cancel Changes", "Cancel");
  } else if (action == "copygraph") {
    toolbar = "Copy : " + NameInput("", "savecopygraph") +
              Submit("savecopygraph", "Save Changes", "Save") +
              LinkButton(cancel, "Cancel Changes", "Cancel");
    // The box holds the new name, so the source needs a field of its own, which SaveCopyGraph
    // reads. A source that does not exist is not checked here; the save then changes nothing.
    hidden += Hidden("copygraph", "t") + Hidden("copygraphfrom", selected);
  } else if (action == "renamegraph" && exists(selected)) {
    toolbar = "Rename : " + NameInput(selected, "savegraphname") +
              Submit("savegraphname", "Save Changes", "Save") +
              LinkButton(cancel, "Cancel Changes", "Cancel");
    // SaveGraphName needs both names: the old one from this hidden field and the new one from the
    // box.
    hidden += Hidden(names::field::kGraphselector, selected);
  } else if (graphs.Count() == 0 || newBox) {
    // A refused name stays in the box, to be corrected.
    toolbar = "New : " +
              NameInput(action == "savenewgraph" ? context_.FieldValue("graphnameedit") : "",
                        "savenewgraph") +
              Submit("savenewgraph", "Create graph", "Create");
    // Cancel leads back to the list, so it is offered only when there is a graph to list.
    if (graphs.Count() > 0) toolbar += LinkButton(cancel, "Cancel Changes", "Cancel");
  } else {
    // After a copy or a rename the new name is the one chosen.
    const std::string chosen = action == "savecopygraph" || action == "savegraphname"
                                   ? std::string(Trim(context_.FieldValue("graphnameedit")))
                                   : selected;
    std::string options;
    for (const auto& graph : graphs)
      options += ValueOption(graph->graphname, graph->graphname == chosen);
    toolbar = "<select name=\"" + std::string(names::field::kGraphselector) + "\" id=\"" +
              std::string(names::field::kGraphselector) + "\">" + options + "</select>" +
              Submit("editgraph", "Edit Graph", "Edit") +
              Submit("renamegraph", "Rename Graph", "Rename") +
              Submit("deletegraph", "Delete Graph", "Delete") +
              Submit("creategraph", "Create New Graph", "Create") +
              Submit("copygraph", "Copy Graph", "Copy");
  }

  std::string form;
  if (!open.empty()) {
    // The index is valid: open is only ever set to a name that exists has just found, and nothing
    // changes the definitions in between.
    const TGraphMasterItem& graph = *graphs.ItemAt(graphs.IndexOfName(open));
    const TPropertyForm properties(
        graph, [this](std::string_view name) { return context_.FieldValue(name); });
    // Every property is written, whichever tab is shown. Saving sets all of them from the request,
    // so a field left out here would empty its text or switch off its flag without the user
    // touching it.
    for (std::string_view field : GraphPropertyFields())
      hidden += Hidden(field, properties.Shown(field));
    hidden += Hidden(names::field::kGrapheditpage, "");

    const std::string tab = CurrentTab(context_, names::field::kGrapheditpage);
    constexpr std::string_view kTabs[][2] = {{"types", "Graph Types"}, {"options", "Graph Options"},
                                             {"display", "Display"},   {"data", "Data"},
                                             {"titles", "Titles"},     {"legend", "Legend"}};
    std::string list = "<div class=\"graphtabsetouter\"><ul class=\"tablist\">";
    for (const auto& [value, caption] : kTabs)
      list += ScriptTabItem(caption, value == tab, names::script::kGraphPageSubmit, value);
    list += "</ul></div>";
    std::string content;
    // One tab is built per request, and a tab value that is none of the named ones gives the graph
    // types. The dictionary is loaded for the data tab alone, the only one that lists the report's
    // fields.
    if (tab == "options")
      content = OptionsTab(properties);
    else if (tab == "display")
      content = DisplayTab(properties);
    else if (tab == "data")
      content =
          DataTab(properties, report_,
                  ReportFieldList(report_, LoadedDictionary(context_.DatabaseStore(), report_)));
    else if (tab == "titles")
      content = TitlesTab(properties);
    else if (tab == "legend")
      content = LegendTab(properties);
    else
      content = TypesTab(properties);
    // Beside the form, the chart as the shown values draw it; the page
    // script asks for it and asks again after every change.
    form = "<div id=\"grapheditarea\"><div id=\"graphselecttoolbar\">" + list +
           "<div class=\"graphtoolbarouter\">" + content + "</div></div><div id=\"" +
           std::string(names::id::kGraphpreviewouter) + "\"><img id=\"" +
           std::string(names::id::kGraphpreview) + "\" width=\"" + std::to_string(kPreviewWidth) +
           "\" height=\"" + std::to_string(kPreviewHeight) +
           "\" alt=\"Preview of the graph\"/><p id=\"" + std::string(names::id::kGraphpreviewnote) +
           "\"></p></div></div>";
  }

  // "formulaedittype" goes out empty and has to be filled in before the form is sent; if it stays
  // empty, the next Build takes the path without an action and reopens the definition from the
  // cookie.
  body = context_.ErrorLine() + "<div id=\"mainreportouter\"><div id=\"toolbarset\">" +
         "<div id=\"graphmastertoolbar\"><div class=\"toolbarouter\">" + toolbar +
         "</div></div></div>" + form + Hidden(names::field::kFormulaedittype, "") +
         Hidden("formulatype", "graph") + hidden + "</div>";
}

bool TGraphPage::EditGraph() {
  TGraphEditContext edit;
  edit.field = [this](std::string_view name) { return context_.FieldValue(name); };
  // The field list matters only when a save may create the first group, so the dictionary is not
  // loaded otherwise. With the list left empty, SaveGraph finds no match in it and adds no group.
  if (report_.groups.Count() == 0 && !context_.FieldValue("graphgroup").empty()) {
    edit.reportFields =
        ReportFieldList(report_, LoadedDictionary(context_.DatabaseStore(), report_));
    edit.newGroupHeight = CurrentSettings().reportDefaults.groupHeight;
  }
  // "deletegraph" waits while an error of an earlier step is set, and new
  // names are refused then.
  edit.status = context_.Status();
  const bool changed = ApplyGraphEditor(report_, edit);
  // The editor worked on a copy of the status, so a refused name reaches the page's error line
  // only through this step.
  if (!edit.status.ok()) context_.SetError(edit.status);
  // Only "savegraph" sets this flag, so a refused rename or copy leaves the cookie alone.
  if (edit.editClosed) context_.ClearCookie("graphedit");
  return changed;
}

// Nothing of the report changes: the request applies no edits, and the
// picture is the session's own file.
void TGraphPage::ShowPreview() {
  TWebResponse& response = context_.Response();
  // The same graph gives a different picture after each change on the form, so a cached answer
  // would show an old state.
  response.headers.Add("Cache-Control", "no-store");
  const TReportGraphs& graphs = report_.graphs;
  const int index = graphs.IndexOfName(context_.FieldValue("graphselector"));
  // Status 204 sends no picture; the header carries the reason instead. A missing session folder
  // ends here as well, since the picture has to be written there, and it gets the same note.
  if (index < 0 || sessionFolder_.empty()) {
    response.status = 204;
    response.headers.Add("X-Graph-Preview", "The report has no graph of that name.");
    return;
  }
  // The unsaved values are applied to a copy, so trying them out in the preview does not alter the
  // definition in the report.
  const TGraphMasterItem shown = ShownGraphDefinition(
      *graphs.ItemAt(index), [this](std::string_view name) { return context_.FieldValue(name); });
  // The query needs the store open on the report's database with its dictionary.
  TTableStore* store =
      report_.Connected && LoadedDictionary(context_.DatabaseStore(), report_) != nullptr
          ? &context_.DatabaseStore()
          : nullptr;
  // Parameters get their values when the report is run; criteria that ask
  // for one that has none would fail, so the preview takes every record.
  bool unfiltered = false;
  // A single parameter is enough: it must be without a value and named in the criteria. An empty
  // parameter that the criteria do not mention leaves the filter in place, as does one that has
  // its value.
  for (const auto& parameter : report_.parameters)
    if (parameter->parametervalue.empty() &&
        TextRefersTo(report_.RecordCriteria, parameter->parametername))
      unfiltered = true;
  // Declared outside the branch because the draw call below uses it by reference.
  TWrenReport unfilteredCopy;
  if (unfiltered) {
    // The copy is made by writing the report as text and reading it back, so clearing the criteria
    // does not touch the real report. Connected is set by hand afterwards, so the copy agrees with
    // the store chosen above.
    unfilteredCopy.ParseText(report_.WriteText());
    unfilteredCopy.Connected = report_.Connected;
    unfilteredCopy.RecordCriteria.clear();
  }
  TChartPreview preview;
  // The store may be null here, when the report is not connected or has no dictionary. The
  // preview's source then tells whether the picture came from a query or from sample values.
  if (!DrawGraphPreview(store, unfiltered ? unfilteredCopy : report_, shown, sessionFolder_,
                        kPreviewWidth, kPreviewHeight, preview)) {
    response.status = 204;
    response.headers.Add("X-Graph-Preview", HeaderText("Nothing to draw: " + preview.note));
    return;
  }
  // The text for sample values is the starting point and is replaced when a query supplied the
  // data. With 12 points the note begins "Drawn from the report's data: 12 point", followed by the
  // plural ending and the record limit.
  std::string note = "Sample values: " + preview.note;
  if (preview.source == TPreviewSource::Query) {
    note = "Drawn from the report's data: " + std::to_string(preview.records) + " point" +
           Plural(preview.records) + " from its first " + std::to_string(kPreviewRecordLimit) +
           " records";
    note += unfiltered ? ", without the record criteria (their parameters are asked for when "
                         "the report runs)."
                       : ".";
  }
  response.status = 200;
  response.contentType = "image/png";
  response.contentFile = preview.fileName;
  // The note may contain text from outside this page, such as preview.note, so it passes through
  // HeaderText before it becomes a header.
  response.headers.Add("X-Graph-Preview", HeaderText(note));
}

}  // namespace orv
