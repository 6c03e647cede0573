// The designer's Fields and Graphs tabs over HTTP against the private test
// database: the name rule, the formula editor (save, check, rename with its
// references, delete and its refusals), parameters, the record criteria and
// their Test, the images page, the graph editor's property ranges and its
// form's values across tabs, copies and renames, and the live preview.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/FastStringFuncs.h"
#include "base/WebFuncs.h"
#include "tests/http/DesignerSession.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;

namespace {

// The message of a check that found nothing, matched as the whole span. Some tests also expect it
// to be absent, and such an expectation would pass silently if the markup changed, so the tests
// that expect it to be present keep the string honest.
constexpr const char* kNoErrors = "<span id=\"formulaerror\">No errors found.</span>";

// Builds the page's error span, for example code 204 with "x; Net" gives the text " Error 204 : x;
// Net" with its leading space. The rest goes in as it stands, so a caller that expects a name with
// angle brackets or quotes must pass it already HTML-escaped.
std::string ErrorLine(int code, const std::string& rest) {
  return "<span id=\"reporterror\"> Error " + std::to_string(code) + " : " + rest + "</span>";
}

class DesignerFieldsTest : public TDesignerSession {
 protected:
  // A new report on the test database with the tables parts and suppliers
  // linked, open on the given tab.
  void StartReport() {
    // The order matters: the link names a column of both tables, so both are added first.
    // Suppliers goes in before parts, and later tests expect suppliers.supplier_id as the first
    // field offered in the lists.
    Start();
    CreateReport();
    Command("addtable", {{"indexselector", "suppliers"}});
    Command("addtable", {{"indexselector", "parts"}});
    Command("addlink", {{"linkfromselector", "suppliers.supplier_id"},
                        {"linktoselector", "parts.supplier_id"}});
  }

  // A post of an editor of the fields page ("formulatype" = type).
  std::string Editor(const std::string& type, const std::string& action, TFields fields = {}) {
    // The type goes into two fields, one for the page shown and one for the kind of definition
    // acted on. An empty action posts the page without saving or checking, as a switch of the
    // toolbar tab does. The fields are taken by value, so a caller's list can be reused for the
    // next post.
    fields.emplace_back("mainpage", "fields");
    fields.emplace_back("formulaselectpage", type);
    fields.emplace_back("formulatype", type);
    fields.emplace_back("formulaedittype", action);
    return Post(fields);
  }
  // Like Editor, for the graphs tab. The cookies argument carries "graphedit=name" when a test
  // plays a browser with a graph's form open; by default no such cookie is passed.
  std::string Graph(const std::string& action, TFields fields = {},
                    const std::string& cookies = "") {
    // The graph tab is chosen with grapheditpage, which the tests pass among their own fields, so
    // there is no formulaselectpage here.
    fields.emplace_back("mainpage", "graphs");
    fields.emplace_back("formulatype", "graph");
    fields.emplace_back("formulaedittype", action);
    return Post(fields, cookies);
  }

  // A post of the designer page over a plain socket: the answer's bytes as
  // they came, head and body.
  std::string RawPost(const std::string& body) {
    // The body must already be form-encoded, because it is sent byte for byte. If connecting or
    // sending fails the answer stays empty, and the caller's expectations on its text then fail.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server_->Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      // "Connection: close" is what ends the read loop below: the server closes the socket after
      // its answer and recv returns 0. On a connection kept open, recv would go on waiting after
      // the last byte. Content-Length counts bytes, which is what size() gives.
      const std::string request =
          "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nCookie: " + Cookies() +
          "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body;
      // A partly sent request counts as a failure and is not read from, since the server would
      // still be waiting for the rest of the body.
      if (::send(socket, request.data(), request.size(), 0) == ssize_t(request.size())) {
        char buffer[4096];
        // Zero means the server has closed the connection and a negative value is an error; both
        // end the loop. Appending with the count n keeps zero bytes, which the plain string append
        // would stop at.
        for (ssize_t n; (n = ::recv(socket, buffer, sizeof buffer, 0)) > 0;)
          answer.append(buffer, n);
      }
    }
    ::close(socket);
    return answer;
  }

  // Changes the working copy as a file edited outside the designer would;
  // each placeholder of its text is replaced by its text (which the writer
  // itself would refuse to write).
  void EditModel(const std::function<void(TWrenReport&)>& change,
                 const std::vector<std::pair<std::string, std::string>>& replace = {}) {
    auto report = Model();
    change(*report);
    std::string text = report->WriteText();
    for (const auto& [placeholder, by] : replace) text = ReplaceAll(text, placeholder, by);
    WriteWorkingCopy(text);
  }
};

TEST_F(DesignerFieldsTest, TheNameRule) {
  StartReport();
  // One definition of each kind, so that the cases below can clash with a formula, a parameter and
  // a graph, and each clash can be told by its own code: 204, 205 and 224.
  Editor("formula", "savenewformula", {{"formulanameedit", "Net"}});
  Editor("parameter", "savenewparameter", {{"formulanameedit", "Minimum"}});
  Graph("savenewgraph", {{"graphnameedit", "Sales"}});
  // One name tried in the New box. The expected error also decides which half of the loop's checks
  // applies.
  struct Case {
    const char* type;
    const char* action;
    const char* name;
    std::string error;  // "" when accepted
  } cases[] = {
      {"formula", "savenewformula", "sum",
       ErrorLine(201, "Function name already used by system; sum")},
      {"formula", "savenewformula", "CurrentDate",
       ErrorLine(201, "Function name already used by system; CurrentDate")},
      {"formula", "savenewformula", "xor",
       ErrorLine(201, "Function name already used by system; xor")},
      {"formula", "savenewformula", "My Total 2", ""},
      {"formula", "savenewformula", "my_total",
       ErrorLine(203, "Invalid characters in function name; my_total")},
      {"formula", "savenewformula", "   ", ErrorLine(202, "Function name cannot be blank; ")},
      {"formula", "savenewformula", " Net ",
       ErrorLine(204, "Function name already used by function; Net")},
      {"formula", "savenewformula", "Minimum",
       ErrorLine(205, "Function name already used by parameter; Minimum")},
      {"formula", "savenewformula", "Sales",
       ErrorLine(224, "Function name already used by graph; Sales")},
      {"parameter", "savenewparameter", "Round",
       ErrorLine(201, "Function name already used by system; Round")},
      {"formula", "savenewformula", "<b>\"x\"</b>",
       ErrorLine(203, "Invalid characters in function name; &lt;b&gt;&quot;x&quot;&lt;/b&gt;")},
  };
  // The cases share one report and run in order, so "My Total 2" stays in it once accepted. The
  // messages repeat the name without its outer spaces: " Net " is reported as "Net", and a name of
  // three blanks leaves nothing after the semicolon.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, because the accepted name in the middle of the list changes the
    // text that the later refusals are compared with.
    const std::string before = WorkingCopyText();
    const std::string page = Editor(c.type, c.action, {{"formulanameedit", c.name}});
    if (c.error.empty()) {
      // The message line without a message: a span holding a single space.
      EXPECT_TRUE(Has(page, "<span> </span>"));
    } else {
      // The last case also shows that the refused name is escaped when the message repeats it.
      EXPECT_TRUE(Has(page, c.error));
      EXPECT_EQ(WorkingCopyText(), before) << "a refused name changes nothing";
      // The New box again, with the name typed to correct it.
      EXPECT_TRUE(Has(page, "New : <input type=\"text\" name=\"formulanameedit\""));
    }
  }
  auto model = Model();
  // Net from the setup and "My Total 2" from the list; the nine refused formula names added
  // nothing.
  EXPECT_EQ(model->formulas.Count(), 2);
  EXPECT_GE(model->formulas.IndexOfName("My Total 2"), 0);
  // Graphs follow the same rule.
  std::string page = Graph("savenewgraph", {{"graphnameedit", "Net"}});
  // The clash works in both directions: a formula may not take the graph name Sales, code 224, and
  // a graph may not take the formula name Net, code 204.
  EXPECT_TRUE(Has(page, ErrorLine(204, "Function name already used by function; Net")));
  EXPECT_TRUE(Has(page, "New : <input type=\"text\" name=\"graphnameedit\""));
  EXPECT_EQ(Model()->graphs.Count(), 1);
}

TEST_F(DesignerFieldsTest, FormulasAreSavedCheckedRenamedAndDeleted) {
  StartReport();
  // A new formula opens empty, with its toolbar and the formula toolbar.
  std::string page = Editor("formula", "savenewformula", {{"formulanameedit", "Double"}});
  EXPECT_TRUE(Has(page, "<li class=\"selected\"><a href=\"#\">Formulas (1)</a></li>"));
  EXPECT_TRUE(Has(page, "<span class=\"tooltext\">Double</span>"));
  EXPECT_TRUE(Has(page,
                  "<a href=\"javascript: formulaSubmit('checkformula');\" title=\"Test "
                  "Formula\">Test</a>"));
  EXPECT_TRUE(Has(page,
                  "<textarea id=\"formulaeditor\" name=\"formulaeditor\" rows=\"18\" "
                  "cols=\"100\"></textarea>"));
  EXPECT_TRUE(Has(page, "<option value=\"parts.price\">parts.price</option>"));
  EXPECT_TRUE(Has(page, "<body onload=\"setEditFocus();\">"));

  // Test checks the posted text and keeps it in the editor.
  const TFields open = {{"formulaselector", "Double"}, {"formulaedit", "t"}};
  TFields fields = open;
  fields.emplace_back("formulaeditor", "{parts.price} * (2");
  page = Editor("formula", "checkformula", fields);
  EXPECT_TRUE(Has(page, ErrorLine(217, "Mismatched brackets; {Double} at line 1, column 17")));
  EXPECT_TRUE(Has(page, "cols=\"100\">{parts.price} * (2</textarea>"));
  EXPECT_FALSE(Has(page, kNoErrors));
  fields.back().second = "{parts.price} * 2";
  page = Editor("formula", "checkformula", fields);
  EXPECT_TRUE(Has(page, kNoErrors));
  EXPECT_TRUE(Has(page, "<span> </span>"));
  EXPECT_EQ(Model()->formulas.ItemAt(0)->formulatext, "") << "Test saves nothing";

  // Save keeps any character; the page and the file escape it.
  fields.back().second = "\"<b>&amp;</b>\" + \"\xe9\"";
  page = Editor("formula", "saveformula", fields);
  // A field posted in latin1 (an older page) is read as latin1.
  EXPECT_EQ(Model()->formulas.ItemAt(0)->formulatext, "\"<b>&amp;</b>\" + \"\xC3\xA9\"");
  EXPECT_FALSE(Has(WorkingCopyText(), "<b>"));
  EXPECT_TRUE(
      Has(page, "cols=\"100\">&quot;&lt;b&gt;&amp;amp;&lt;/b&gt;&quot; + &quot;\xC3\xA9&quot;</"));

  // A stored error shows as soon as the formula is opened.
  fields.back().second = "{parts.nosuch} + 1";
  Editor("formula", "saveformula", fields);
  page = Editor("formula", "editformula", {{"formulaselector", "Double"}});
  EXPECT_TRUE(Has(page, ErrorLine(214,
                                  "Invalid Field, Parameter or Formula name; {Double} "
                                  "parts.nosuch at line 1, column 1")));
  EXPECT_TRUE(Has(page, "cols=\"100\">{parts.nosuch} + 1</textarea>"));

  // A rename reaches the items, the criteria and the other formulas' texts.
  EditModel([](TWrenReport& r) {
    r.formulas.ItemAt(0)->formulatext = "{parts.price} * 2";
    TFormulaMasterItem& other = r.formulas.Add();
    other.formulaname = "Quad";
    other.formulatext = "{Double} * 2 + \"{Double}\"";
    r.RecordCriteria = "{Double} > 1";
    r.body.formulafields.Add().name = "Double";
    r.footer.formulafields.Add().name = "Double";
  });
  page = Editor("formula", "renameformula", {{"formulaselector", "Double"}});
  EXPECT_TRUE(Has(
      page,
      "Rename : <input type=\"text\" name=\"formulanameedit\" "
      "id=\"formulanameedit\" aria-label=\"Name\" size=\"30\" value=\"Double\" onkeydown=\"return "
      "checkReturn(event, 'saveformulaname');\"/>"));
  page = Editor("formula", "saveformulaname",
                {{"formulaselector", "Double"}, {"formulanameedit", "Twice"}});
  EXPECT_TRUE(Has(page, "<span> </span>"));
  EXPECT_TRUE(Has(page, "<option value=\"Twice\" selected=\"selected\">Twice</option>"));
  auto model = Model();
  EXPECT_EQ(model->formulas.IndexOfName("Double"), -1);
  EXPECT_EQ(model->formulas.ItemAt(model->formulas.IndexOfName("Quad"))->formulatext,
            "{Twice} * 2 + \"{Double}\"");
  EXPECT_EQ(model->RecordCriteria, "{Twice} > 1");
  EXPECT_EQ(model->body.formulafields.ItemAt(0)->name, "Twice");
  EXPECT_EQ(model->footer.formulafields.ItemAt(0)->name, "Twice");
  // Renaming to its own name is refused.
  page = Editor("formula", "saveformulaname",
                {{"formulaselector", "Twice"}, {"formulanameedit", "Twice"}});
  EXPECT_TRUE(Has(page, ErrorLine(204, "Function name already used by function; Twice")));
}

TEST_F(DesignerFieldsTest, DeletesAreRefusedWhileReferenced) {
  StartReport();
  // Base is used by Uses, as is the parameter Limit; InCriteria and the parameter Floor are used
  // by the record criteria. Free and Spare are merely placed in sections, which does not protect
  // them from being deleted.
  EditModel([](TWrenReport& r) {
    auto add = [&r](const char* name, const char* text) {
      TFormulaMasterItem& f = r.formulas.Add();
      f.formulaname = name;
      f.formulatext = text;
    };
    add("Base", "{parts.price}");
    add("Uses", "{Base} + {Limit}");
    add("InCriteria", "1");
    add("Free", "2");
    r.parameters.Add().parametername = "Limit";
    r.parameters.Add().parametername = "Floor";
    r.parameters.Add().parametername = "Spare";
    r.RecordCriteria = "{InCriteria} > {Floor}";
    r.body.formulafields.Add().name = "Free";
    r.header.formulafields.Add().name = "Free";
    r.body.parameterfields.Add().name = "Spare";
  });
  // The selector is part of the case because formulas and parameters post the chosen name under
  // different fields.
  struct Case {
    const char* type;
    const char* action;
    const char* selector;
    const char* name;
    std::string error;
  } cases[] = {
      {"formula", "deleteformula", "formulaselector", "Base",
       ErrorLine(206, "Function is referenced by another function; Base")},
      {"formula", "deleteformula", "formulaselector", "InCriteria",
       ErrorLine(207, "Function is referenced in Record Criteria; InCriteria")},
      {"parameter", "deleteparameter", "parameterselector", "Limit",
       ErrorLine(208, "Parameter is referenced in another function; Limit")},
      {"parameter", "deleteparameter", "parameterselector", "Floor",
       ErrorLine(207, "Function is referenced in Record Criteria; Floor")},
  };
  // The codes tell where the reference was found. Formulas and parameters have codes of their own
  // for a use in a formula, 206 and 208, but share 207 for the criteria, so a parameter is also
  // called a function in that message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = Editor(c.type, c.action, {{c.selector, c.name}});
    EXPECT_TRUE(Has(page, c.error));
  }
  auto model = Model();
  // All four formulas and three parameters are still there after the four refusals.
  EXPECT_EQ(model->formulas.Count(), 4);
  EXPECT_EQ(model->parameters.Count(), 3);

  // An unused formula goes with its items; so does an unused parameter.
  std::string page = Editor("formula", "deleteformula", {{"formulaselector", "Free"}});
  EXPECT_TRUE(Has(page, "<span> </span>"));
  // Four formulas less Free. With none open, the page lists the definitions with their texts,
  // which the row for Base shows.
  EXPECT_TRUE(Has(page, "Formulas (3)"));
  EXPECT_TRUE(Has(page,
                  "<tr data-name=\"Base\"><td class=\"definitionname\">Base</td><td><code>"
                  "{parts.price}</code></td></tr>"));
  Editor("parameter", "deleteparameter", {{"parameterselector", "Spare"}});
  model = Model();
  EXPECT_EQ(model->formulas.IndexOfName("Free"), -1);
  // The items go together with the definition, in the body as well as the header; an item left
  // behind would name a formula that no longer exists.
  EXPECT_EQ(model->body.formulafields.Count(), 0);
  EXPECT_EQ(model->header.formulafields.Count(), 0);
  EXPECT_EQ(model->parameters.IndexOfName("Spare"), -1);
  EXPECT_EQ(model->body.parameterfields.Count(), 0);
  // A name that matches nothing deletes nothing.
  Editor("formula", "deleteformula", {{"formulaselector", "free"}});
  EXPECT_EQ(Model()->formulas.Count(), 3);
}

TEST_F(DesignerFieldsTest, ParametersTheirTypesAndLookupField) {
  StartReport();
  std::string page = Editor("parameter", "savenewparameter", {{"formulanameedit", "Limit"}});
  EXPECT_TRUE(Has(page, "<li class=\"selected\"><a href=\"#\">Parameters (1)</a></li>"));
  EXPECT_TRUE(Has(page,
                  "<select name=\"parametertypeselector\" id=\"parametertypeselector\">"
                  "<option value=\"\" selected=\"selected\"></option><option "
                  "value=\"string\">string</option>"));
  EXPECT_TRUE(Has(page, "<option value=\"suppliers.city\">suppliers.city</option>"));
  // The prompt is one line, as the parameters page shows it.
  EXPECT_TRUE(Has(page,
                  "<input type=\"text\" id=\"formulaeditor\" name=\"formulaeditor\" "
                  "size=\"70\" value=\"\"/>"));
  EXPECT_FALSE(Has(page, "<textarea"));

  const TFields open = {{"parameterselector", "Limit"}, {"formulaedit", "t"}};
  TFields fields = open;
  fields.insert(fields.end(), {{"parametertypeselector", "numeric"},
                               {"parametertableselector", "parts.price"},
                               {"formulaeditor", "Highest price <in \xC2\xA3>?"}});
  page = Editor("parameter", "saveparameter", fields);
  auto model = Model();
  const TParameterMasterItem* limit = model->parameters.ItemAt(0);
  EXPECT_EQ(limit->parametertype, "numeric");
  EXPECT_EQ(limit->parameterlookup, "parts.price");
  EXPECT_EQ(limit->parametertext, "Highest price <in \xC2\xA3>?");
  // The page shows what was saved, still open.
  EXPECT_TRUE(Has(page, "<option value=\"numeric\" selected=\"selected\">numeric</option>"));
  EXPECT_TRUE(
      Has(page, "<option value=\"parts.price\" selected=\"selected\">parts.price</option>"));
  EXPECT_TRUE(Has(page, "size=\"70\" value=\"Highest price &lt;in \xC2\xA3&gt;?\"/>"));

  // Values that are no type or no table.field, or could break the file, are not taken.
  for (const auto& [type, lookup] :
       {std::pair{"numbers", "parts"}, std::pair{"</parametertype>", "parts.<x>"}}) {
    SCOPED_TRACE(type);
    TFields bad = open;
    bad.insert(bad.end(), {{"parametertypeselector", type},
                           {"parametertableselector", lookup},
                           {"formulaeditor", "p"}});
    Editor("parameter", "saveparameter", bad);
    model = Model();
    EXPECT_EQ(model->parameters.ItemAt(0)->parametertype, "numeric");
    EXPECT_EQ(model->parameters.ItemAt(0)->parameterlookup, "parts.price");
  }
  for (std::string_view type : {"string", "date", "time", "datetime", "boolean", ""}) {
    SCOPED_TRACE(type);
    TFields typed = open;
    typed.insert(typed.end(), {{"parametertypeselector", std::string(type)}});
    Editor("parameter", "saveparameter", typed);
    EXPECT_EQ(Model()->parameters.ItemAt(0)->parametertype, type);
  }

  // A rename takes the references along; the list keeps the new name chosen.
  EditModel([](TWrenReport& r) {
    TFormulaMasterItem& f = r.formulas.Add();
    f.formulaname = "Over";
    f.formulatext = "{parts.price} > {Limit}";
    r.body.parameterfields.Add().name = "Limit";
  });
  page = Editor("parameter", "saveparametername",
                {{"parameterselector", "Limit"}, {"formulanameedit", "Ceiling"}});
  EXPECT_TRUE(Has(page, "<option value=\"Ceiling\" selected=\"selected\">Ceiling</option>"));
  model = Model();
  EXPECT_EQ(model->parameters.ItemAt(0)->parametername, "Ceiling");
  EXPECT_EQ(model->formulas.ItemAt(0)->formulatext, "{parts.price} > {Ceiling}");
  EXPECT_EQ(model->body.parameterfields.ItemAt(0)->name, "Ceiling");

  // Without tables there is no field to look up, and no LookUp row.
  Command("removealltables");
  page = Editor("parameter", "editparameter", {{"parameterselector", "Ceiling"}});
  EXPECT_TRUE(Has(page, "<table id=\"parametertable\">"));
  EXPECT_FALSE(Has(page, "LookUp Field"));
}

// The default is the value the parameters page offers first; one the type
// cannot read is refused with the run's error, which names the form.
TEST_F(DesignerFieldsTest, AParameterDefaultOfItsTypesForm) {
  StartReport();
  Editor("parameter", "savenewparameter", {{"formulanameedit", "From"}});
  const struct {
    const char* type;
    const char* typed;
    const char* stored;  // the default after the save
    const char* error;   // the error line's end, "" for none
    const char* shown;   // the form beside the field, "" for none
  } cases[] = {
      {"date", "05/06/2024", "05/06/2024", "", "dd/mm/yyyy"},
      {"date", "31/02/2024", "05/06/2024",
       "813 : Invalid Date format in parameter; From: 31/02/2024; Enter a date as dd/mm/yyyy",
       "dd/mm/yyyy"},
      {"numeric", "12.5", "12.5", "", "a number, e.g. -1234.5"},
      {"numeric", "twelve", "12.5",
       "814 : Invalid Numeric format in parameter; From: twelve; Enter a number",
       "a number, e.g. -1234.5"},
      {"time", "25:00", "12.5",
       "812 : Invalid Time format in parameter; From: 25:00; Enter a time as hh:mm", "hh:mm"},
      {"datetime", "01/02/2024 10:00", "01/02/2024 10:00", "", "dd/mm/yyyy hh:mm"},
      {"boolean", "maybe", "01/02/2024 10:00",
       "815 : Invalid Boolean format in parameter; From: maybe; Choose true or false", ""},
      {"boolean", " true ", "true", "", ""},
      {"string", "North & South", "true", "", ""},  // the report file cannot keep "&"
      {"string", "North", "North", "", ""},
      {"date", "  ", "", "", "dd/mm/yyyy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " \"" + c.typed + "\"");
    const std::string page = Editor("parameter", "saveparameter",
                                    {{"parameterselector", "From"},
                                     {"formulaedit", "t"},
                                     {"parametertypeselector", c.type},
                                     {"formulaeditor", "Orders from"},
                                     {"parameterdefault", c.typed}});
    const auto model = Model();
    EXPECT_EQ(model->parameters.ItemAt(0)->parametervalue, c.stored);
    EXPECT_EQ(model->parameters.ItemAt(0)->parametertype, c.type) << "the type is saved anyway";
    if (*c.error)
      EXPECT_TRUE(Has(page, std::string("<span id=\"reporterror\"> Error ") + c.error + "</span>"))
          << page.substr(0, 2000);
    else
      EXPECT_FALSE(Has(page, "reporterror\"> Error")) << page.substr(page.find("reporterror"), 200);
    EXPECT_TRUE(Has(page,
                    "<input type=\"text\" id=\"parameterdefault\" name=\"parameterdefault\" "
                    "size=\"30\" value=\"" +
                        EscapeMarkup(c.stored) + "\"/>"));
    EXPECT_EQ(Has(page, std::string("<span class=\"parameterform\">") + c.shown + "</span>"),
              *c.shown != 0);
  }
}

// Test tells what the language lets pass at run time (a function it does
// not know, which stays text), calls a missing "}" a missing "}", and says
// where every fault lies.
TEST_F(DesignerFieldsTest, TestNamesUnknownFunctionsMissingBracesAndPlaces) {
  StartReport();
  Editor("formula", "savenewformula", {{"formulanameedit", "Label"}});
  const auto test = [&](const std::string& text) {
    return Editor("formula", "checkformula",
                  {{"formulaselector", "Label"}, {"formulaedit", "t"}, {"formulaeditor", text}});
  };
  std::string page = test("foo({suppliers.name})");
  EXPECT_TRUE(Has(page,
                  "<span id=\"formulaerror\">Warning: Unknown function foo at line 1, column 1; "
                  "the nearest known function is Bool.</span>"));
  EXPECT_FALSE(Has(page, kNoErrors));
  EXPECT_TRUE(Has(page, "<span> </span>")) << "a warning, not an error";

  page = test("UPPER({suppliers.name}) +\r\n  \"-\" + Lenght({suppliers.city})");
  EXPECT_TRUE(Has(page,
                  "Warning: Unknown function Lenght at line 2, column 9; the nearest known "
                  "function is Length."));
  EXPECT_TRUE(Has(page, ErrorLine(214,
                                  "Invalid Field, Parameter or Formula name; {Label} "
                                  "Lenght&quot;suppliers.city&quot; at line 2, column 9")));

  page = test("{parts.price} * 2 +\r\n ({parts.price - 1)");
  EXPECT_TRUE(Has(page, ErrorLine(209,
                                  "Missing end bracket; {Label} no } closes the { at line 2, "
                                  "column 3")));
  EXPECT_FALSE(Has(page, "Mismatched parenthesis"));

  page = test("{parts.price} * 2\r\n}");
  EXPECT_TRUE(Has(page, ErrorLine(216, "Mismatched parenthesis; {Label} at line 2, column 1")));
  page = test("LEFTSTR({suppliers.name})");
  EXPECT_TRUE(Has(
      page, ErrorLine(229, "Missing function parameters; {Label} LEFTSTR() at line 1, column 1")));

  // The criteria's Test alike; a text without faults is as it was.
  page = Editor("criteria", "testcriteria",
                {{"criteriaedit", "t"}, {"formulaeditor", "isnul({suppliers.city})"}});
  EXPECT_TRUE(Has(page,
                  "Warning: Unknown function isnul at line 1, column 1; the nearest known "
                  "function is IsNull."));
  page = Editor("criteria", "testcriteria",
                {{"criteriaedit", "t"}, {"formulaeditor", "IsNull({suppliers.city})"}});
  EXPECT_TRUE(Has(page, kNoErrors));
}

TEST_F(DesignerFieldsTest, CriteriaAreSavedTestedAndCleared) {
  StartReport();
  std::string page = Post({{"mainpage", "fields"}, {"formulaselectpage", "criteria"}});
  EXPECT_TRUE(Has(page, "<li class=\"selected\"><a href=\"#\">Criteria</a></li>"));
  EXPECT_TRUE(Has(page, "name=\"criteriaedit\" id=\"criteriaedit\" value=\"t\""));
  page = Editor("criteria", "savecriteria",
                {{"criteriaedit", "t"}, {"formulaeditor", "{parts.price} > 0.15"}});
  EXPECT_EQ(Model()->RecordCriteria, "{parts.price} > 0.15");
  EXPECT_TRUE(Has(page, ">{parts.price} &gt; 0.15</textarea>"));

  page = Editor("criteria", "testcriteria",
                {{"criteriaedit", "t"}, {"formulaeditor", "{parts.price} > (1"}});
  EXPECT_TRUE(Has(page, ErrorLine(217, "Mismatched brackets; {Criteria} at line 1, column 17")));
  EXPECT_FALSE(Has(page, kNoErrors));
  EXPECT_TRUE(Has(page, ">{parts.price} &gt; (1</textarea>")) << "the tested text stays";
  page = Editor("criteria", "testcriteria",
                {{"criteriaedit", "t"}, {"formulaeditor", "{suppliers.city} = \"York\""}});
  EXPECT_TRUE(Has(page, kNoErrors));
  EXPECT_EQ(Model()->RecordCriteria, "{parts.price} > 0.15") << "Test saves nothing";

  // Posted without saving (another toolbar tab), the typed text stays.
  page = Post({{"mainpage", "fields"},
               {"formulaselectpage", "criteria"},
               {"formulapage", "functionsbyname"},
               {"criteriaedit", "t"},
               {"formulaeditor", "typed"}});
  EXPECT_TRUE(Has(page, ">typed</textarea>"));
  page = Editor("criteria", "clearcriteria", {{"criteriaedit", "t"}, {"formulaeditor", "old"}});
  EXPECT_EQ(Model()->RecordCriteria, "");
  EXPECT_TRUE(Has(page, "cols=\"100\"></textarea>")) << "cleared criteria show cleared";

  // A report that is not connected checks nothing: Test always finds no error.
  EditModel([](TWrenReport& r) { r.database = "orv_nosuch"; });
  page = Editor("criteria", "testcriteria",
                {{"criteriaedit", "t"}, {"formulaeditor", "{nosuch.field} = ("}});
  EXPECT_TRUE(Has(page, kNoErrors));
  EXPECT_FALSE(Has(page, "Error 2"));
}

TEST_F(DesignerFieldsTest, TheFormulaToolbar) {
  StartReport();
  Editor("formula", "savenewformula", {{"formulanameedit", "F"}});
  const TFields open = {{"formulaselector", "F"}, {"formulaedit", "t"}, {"formulaeditor", "1 +"}};
  TFields fields = open;
  fields.emplace_back("formulapage", "functionsbyname");
  std::string page = Editor("formula", "", fields);
  EXPECT_TRUE(Has(page, "cols=\"100\">1 +</textarea>")) << "the open formula stays open";
  EXPECT_TRUE(Has(page, "<li class=\"selected\"><a href=\"#\">Functions By Name</a></li>"));
  EXPECT_EQ(Count(page, "()\">"), 44);
  EXPECT_TRUE(Has(page,
                  "<select name=\"functionselector\" id=\"functionselector\"><option "
                  "value=\"Abs()\">Abs</option><option value=\"AddDays()\">AddDays</option>"));
  EXPECT_TRUE(Has(page, "<a href=\"javascript: addFunction();\" title=\"Add Function\">Add</a>"));
  fields.back().second = "functionsbytype";
  page = Editor("formula", "", fields);
  EXPECT_EQ(Count(page, "()\">"), 44);
  EXPECT_TRUE(Has(page, "<optgroup label=\"Number Functions\"><option value=\"String()\">"));
  EXPECT_TRUE(Has(page,
                  "<optgroup label=\"Misc Functions\"><option value=\"IsNull()\">IsNull"
                  "</option><option value=\"Url()\">Url</option><option "
                  "value=\"Bool()\">Bool</option></select>"));
  fields.back().second = "fields";
  page = Editor("formula", "", fields);
  EXPECT_TRUE(
      Has(page,
          "<select name=\"indexselector\" id=\"indexselector\" aria-label=\"Field\"><option "
          "value=\"suppliers.supplier_id\">suppliers.supplier_id</option>"));
  EXPECT_TRUE(Has(page, "title=\"Add Database Field\">Add</a>"));
  EXPECT_FALSE(Has(page, "<optgroup label=\"Parameters\">"));

  // Parameters are offered beside the fields, in the criteria's list too.
  Editor("parameter", "savenewparameter", {{"formulanameedit", "Limit"}});
  for (const char* tab : {"formula", "criteria"}) {
    SCOPED_TRACE(tab);
    page = Editor(tab, "", fields);
    EXPECT_TRUE(
        Has(page,
            "<select name=\"indexselector\" id=\"indexselector\" aria-label=\"Field\"><optgroup "
            "label=\"Database Fields\"><option value=\"suppliers.supplier_id\">"));
    EXPECT_TRUE(Has(page,
                    "</optgroup><optgroup label=\"Parameters\"><option "
                    "value=\"Limit\">Limit</option></optgroup></select>"));
  }
  // Without tables the parameters are still offered.
  Command("removealltables");
  page = Editor("criteria", "", fields);
  EXPECT_TRUE(
      Has(page,
          "<select name=\"indexselector\" id=\"indexselector\" aria-label=\"Field\"><optgroup "
          "label=\"Parameters\"><option value=\"Limit\">Limit</option>"));
}

TEST_F(DesignerFieldsTest, TheImagesPage) {
  StartReport();
  const std::string images = home_.Path() + "images/";
  const std::string pictures = std::string(ORVANDEL_SOURCE_DIR) + "/tests/fixtures/pictures/";
  // The blank in the name is there for the page's address of the picture, which must have it
  // percent-encoded.
  fs::copy_file(pictures + "wide-400x200.png", images + "Wide Picture.png");
  // The same PNG under four endings, so a file is listed by its ending, in capitals or not, and
  // not by a match between ending and content.
  for (const char* name : {"a1.png", "a2.PNG", "a3.gif", "a4.jpeg"})
    fs::copy_file(pictures + "small-40x30.png", images + name);
  home_.WriteFile("images/broken.jpg", "no picture at all");
  home_.WriteFile("images/notes.txt", "not listed");
  // The home folder's own two pictures make eight: two pages of five.
  ASSERT_EQ(std::distance(fs::directory_iterator(images), fs::directory_iterator()), 9);

  std::string page = Post({{"mainpage", "fields"}, {"formulaselectpage", "images"}});
  EXPECT_TRUE(Has(page, "<table id=\"imagestable\">"));
  // Nine files in the folder less notes.txt.
  EXPECT_TRUE(Has(page, "name=\"imagecount\" id=\"imagecount\" value=\"8\""));
  EXPECT_TRUE(Has(page, "[<b>1</b>]"));
  EXPECT_TRUE(Has(page,
                  "<img src=\"images/a1.png\" class=\"displayimage\" onclick=\"javascript: "
                  "selectImage(this);\" width=\"40\" height=\"30\" alt=\"Click to "
                  "select\"/>"));
  EXPECT_FALSE(Has(page, "notes"));
  // The posted page number and the number the page must mark as current.
  struct Case {
    const char* page;
    const char* current;
  } cases[] = {{"3", "2"}, {"0", "1"}, {"-4", "1"}, {"two", "1"}, {"", "1"}, {" 2 ", "2"}};
  // Eight pictures at five to a page make two pages. Numbers past the end give the last page, so 3
  // becomes 2; zero, negative numbers, words and an empty value give page 1. Blanks around a
  // number are ignored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    page = Post({{"mainpage", "fields"}, {"formulaselectpage", "images"}, {"page", c.page}});
    EXPECT_TRUE(Has(page, std::string("[<b>") + c.current + "</b>]"));
    EXPECT_TRUE(Has(page, "<a href=\"/?formulaselectpage=images&amp;page="));
  }
  // Page 2: red_close, the wide picture scaled to fit 100 x 100, the
  // picture that cannot be read without a size.
  page = Post({{"mainpage", "fields"}, {"formulaselectpage", "images"}, {"page", "2"}});
  // The picture is 400 by 200, and the longer side sets the scale: 100 / 400 = 0.25 gives 100 by
  // 50, shown as 25%. The small picture on page 1 keeps its 40 by 30, so pictures are not enlarged
  // to fill the space.
  EXPECT_TRUE(Has(page,
                  "<img src=\"images/Wide%20Picture.png\" class=\"displayimage\" "
                  "onclick=\"javascript: selectImage(this);\" width=\"100\" height=\"50\""));
  EXPECT_TRUE(Has(page, ">Wide Picture</td>"));
  EXPECT_TRUE(Has(page, "<td align=\"center\" class=\"tablenamecol\">25%</td>"));
  // With no size that can be read, the width and height attributes are left out and the picture is
  // still listed and can be chosen.
  EXPECT_TRUE(Has(page,
                  "<img src=\"images/broken.jpg\" class=\"displayimage\" "
                  "onclick=\"javascript: selectImage(this);\" alt=\"Click to select\"/>"));
  // A picture chosen there opens the Layout tab.
  page = Post({{"mainpage", "fields"},
               {"formulaselectpage", "images"},
               {"addimage", "a1.png"},
               {"imageselector", "a1.png"},
               {"newfieldtype", "addimage"}});
  EXPECT_TRUE(Has(page, "<li class=\"selected\"><a href=\"#\">Layout</a></li>"));
}

TEST_F(DesignerFieldsTest, GraphPropertiesKeepTheirRanges) {
  StartReport();
  std::string page = Post({{"mainpage", "graphs"}});
  EXPECT_TRUE(Has(page, "New : <input type=\"text\" name=\"graphnameedit\""));
  EXPECT_FALSE(Has(page, "title=\"Cancel Changes\"")) << "no graphs: nothing to go back to";
  // Posted directly and not through Graph(), because the test needs the answer's headers and
  // Graph() returns the page's text.
  auto res = PostForm(*client_, "/",
                      {{"mainpage", "graphs"},
                       {"formulatype", "graph"},
                       {"formulaedittype", "savenewgraph"},
                       {"graphnameedit", " Sales "}},
                      {{"Cookie", Cookies()}});
  ASSERT_TRUE(res);
  // Searching backwards from position 0 tests for a prefix: the cookie starts with the name,
  // without the blanks that were typed around it, and its attributes may follow.
  EXPECT_EQ(SetCookieOf(*res, "graphedit").rfind("graphedit=Sales;", 0), 0u);
  EXPECT_TRUE(Has(res->body, "<span class=\"tooltext\">Sales</span>"));
  EXPECT_TRUE(Has(res->body, "name=\"graphpierotation\" id=\"graphpierotation\""));

  // The expected value is what the graph holds after the post, so for a refused value it is the
  // one left by an earlier case.
  struct Case {
    const char* field;
    const char* value;
    // A pointer to member lets the same loop read whichever integer property the case is about.
    int TGraphMasterItem::*member;
    int expected;
  } cases[] = {
      {"graphpierotation", "90", &TGraphMasterItem::graphpierotation, 90},
      {"graphpierotation", "0", &TGraphMasterItem::graphpierotation, 90},
      {"graphpierotation", "361", &TGraphMasterItem::graphpierotation, 90},
      {"graphpierotation", "360", &TGraphMasterItem::graphpierotation, 360},
      {"graphpierotation", "ninety", &TGraphMasterItem::graphpierotation, 360},
      {"graphbarorigin", "999999999", &TGraphMasterItem::graphbarorigin, 0},
      {"graphbarorigin", "999999998", &TGraphMasterItem::graphbarorigin, 999999998},
      {"graphbarorigin", "-999999999", &TGraphMasterItem::graphbarorigin, 999999998},
      {"graphbarorigin", "-999999998", &TGraphMasterItem::graphbarorigin, -999999998},
      {"graphbarorigin", "1e3", &TGraphMasterItem::graphbarorigin, -999999998},
      {"graphpointwidth", "999", &TGraphMasterItem::graphpointwidth, 999},
      {"graphpointwidth", "1000", &TGraphMasterItem::graphpointwidth, 999},
      {"graphlegendmaxrows", "0", &TGraphMasterItem::graphlegendmaxrows, 0},
      {"graphlegendmaxrows", "100", &TGraphMasterItem::graphlegendmaxrows, 100},
      {"graphthreedpc", "101", &TGraphMasterItem::graph3Dpercent, 0},
      {"graphthreedpc", "1", &TGraphMasterItem::graph3Dpercent, 1},
  };
  // The order of the cases is part of the test. For the rotation: 90 is taken, 0 and 361 are
  // refused and leave 90, 360 is taken, and "ninety" leaves 360. For the bar origin the last
  // values taken are 999999998 and -999999998; one step further out is refused on both sides.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.value);
    page = Graph("savegraph", {{"graphselector", "Sales"}, {c.field, c.value}});
    // A value out of range is dropped without a message: the page looks the same as after a value
    // that was taken, and the difference shows in the model alone.
    EXPECT_TRUE(Has(page, "<span> </span>"));
    auto model = Model();
    EXPECT_EQ(model->graphs.ItemAt(0)->*c.member, c.expected);
  }
  // A missing header empties it; any character is kept and escaped.
  Graph("savegraph", {{"graphselector", "Sales"}, {"graphheader", "<b>\"Sales\" & more</b>"}});
  EXPECT_EQ(Model()->graphs.ItemAt(0)->graphheader, "<b>\"Sales\" & more</b>");
  // Opened on the titles tab, where the header has its input; the value sits in an attribute, so
  // its quotes must be escaped as well.
  page = Graph("editgraph", {{"graphselector", "Sales"}, {"grapheditpage", "titles"}});
  EXPECT_TRUE(Has(page, "value=\"&lt;b&gt;&quot;Sales&quot; &amp; more&lt;/b&gt;\""));
  Graph("savegraph", {{"graphselector", "Sales"}});
  EXPECT_EQ(Model()->graphs.ItemAt(0)->graphheader, "");
  // Texts the file holds as they stand keep their value when they could break it.
  Graph("savegraph", {{"graphselector", "Sales"}, {"graphdata", "parts.price"}});
  // Unlike the header, which may hold any character, this field refuses angle brackets, and the
  // earlier value stays. The refused text is posted after a good one, so that keeping can be told
  // from emptying.
  Graph("savegraph", {{"graphselector", "Sales"}, {"graphdata", "parts.<price>"}});
  EXPECT_EQ(Model()->graphs.ItemAt(0)->graphdata, "parts.price");
}

// On Change Of offers the report's groups; without any, its fields, and
// saving the graph with one makes it the report's first group.
TEST_F(DesignerFieldsTest, OnChangeOfOffersToMakeAGroup) {
  StartReport();
  Graph("savenewgraph", {{"graphnameedit", "Sales"}});
  const std::string cookie = "graphedit=Sales";
  const TFields open = {{"graphselector", "Sales"}, {"graphedit", "t"}, {"grapheditpage", "data"}};
  std::string page = Graph("", open, cookie);
  EXPECT_TRUE(Has(page,
                  "<optgroup label=\"New group on (made when saved)\"><option "
                  "value=\"suppliers.supplier_id\">"))
      << page.substr(page.find("graphdatatable"), 800);
  TFields save = open;
  save.emplace_back("graphgroup", "suppliers.city");
  Graph("savegraph", save, cookie);
  auto model = Model();
  ASSERT_EQ(model->groups.Count(), 1);
  EXPECT_EQ(model->groups.ItemAt(0)->table + "." + model->groups.ItemAt(0)->field,
            "suppliers.city");
  EXPECT_EQ(model->graphs.ItemAt(0)->graphgroup, "suppliers.city");
  // With a group, the groups are offered, and no new one is made.
  page = Graph("", open, cookie);
  EXPECT_FALSE(Has(page, "New group on"));
  EXPECT_TRUE(
      Has(page, "<option value=\"suppliers.city\" selected=\"selected\">suppliers.city</option>"));
  save.back().second = "suppliers.name";
  Graph("savegraph", save, cookie);
  EXPECT_EQ(Model()->groups.Count(), 1);
}

TEST_F(DesignerFieldsTest, TheFormKeepsItsValuesUntilSaveOrCancel) {
  StartReport();
  Graph("savenewgraph", {{"graphnameedit", "Sales"}});
  // The cookie by which the server knows that the form of Sales is open. The test passes it by
  // hand with the posts that change tabs, in the browser's place.
  const std::string cookie = "graphedit=Sales";
  // Changed on the Display tab, kept on the way to the Data tab.
  std::string page = Graph("",
                           {{"graphselector", "Sales"},
                            {"graphedit", "t"},
                            {"graphthreed", "true"},
                            {"graphtype", "bar"},
                            {"grapheditpage", "data"}},
                           cookie);
  EXPECT_TRUE(Has(page, "<li class=\"selected\"><a href=\"#\">Data</a></li>"));
  // The value set on one tab is written into the page of the next, so the browser posts it again.
  // That is how it survives without being saved, and why the posts below repeat graphthreed and
  // graphtype.
  EXPECT_TRUE(Has(page, "name=\"graphthreed\" id=\"graphthreed\" value=\"true\""));
  EXPECT_TRUE(Has(page, "<table id=\"graphdatatable\">"));
  EXPECT_TRUE(Has(page, "<optgroup label=\"Data Fields\"><option value=\"suppliers.supplier_id\""));
  EXPECT_FALSE(Model()->graphs.ItemAt(0)->graph3D) << "nothing is saved yet";
  page = Graph("",
               {{"graphselector", "Sales"},
                {"graphthreed", "true"},
                {"graphtype", "bar"},
                {"grapheditpage", "display"}},
               cookie);
  // The box the user ticks is called graph3d, while the value posted is graphthreed; the page must
  // draw the first from the second.
  EXPECT_TRUE(Has(page,
                  "<input type=\"checkbox\" name=\"graph3d\" id=\"graph3d\" value=\"true\" "
                  "checked=\"checked\" onclick=\"setGraphCheckbox(this, 'graphthreed');\"/>"));
  // The type goes along because "bar" is not stored yet, and the controls for bars are expected on
  // this tab.
  page = Graph("", {{"graphselector", "Sales"}, {"graphtype", "bar"}, {"grapheditpage", "options"}},
               cookie);
  EXPECT_TRUE(Has(page, "<select name=\"barshapeoptions\" id=\"barshapeoptions\""));
  EXPECT_TRUE(Has(page, "id=\"barorigin\" value=\"0\" size=\"10\" maxlength=\"9\""));
  // An empty title position shows as the chart draws it: centred.
  page = Graph("", {{"graphselector", "Sales"}, {"grapheditpage", "titles"}}, cookie);
  EXPECT_TRUE(Has(page,
                  "<select name=\"headeralignselect\" id=\"headeralignselect\" "
                  "onchange=\"setGraphField(this, 'graphheaderalign');\"><option "
                  "value=\"left\">Left</option><option value=\"center\" "
                  "selected=\"selected\">Center</option>"));

  // Cancel discards the values and closes the form.
  auto res = PostForm(*client_, "/",
                      {{"mainpage", "graphs"},
                       {"formulatype", "graph"},
                       {"formulaedittype", "cancelgraphedit"},
                       {"graphselector", "Sales"},
                       {"graphthreed", "true"}},
                      {{"Cookie", Cookies(cookie)}});
  ASSERT_TRUE(res);
  // Compared in full: the name is empty and no expiry is set. The next page therefore shows the
  // list of graphs and not the form.
  EXPECT_EQ(SetCookieOf(*res, "graphedit"), "graphedit=; SameSite=Lax");
  EXPECT_TRUE(Has(res->body, "<select name=\"graphselector\" id=\"graphselector\">"));
  EXPECT_FALSE(Model()->graphs.ItemAt(0)->graph3D);
  // Opened again, the form shows the stored value, false, and not the one typed before the cancel.
  page = Graph("editgraph", {{"graphselector", "Sales"}});
  EXPECT_TRUE(Has(page, "name=\"graphthreed\" id=\"graphthreed\" value=\"false\""));

  // Save writes them all and closes the form.
  res = PostForm(*client_, "/",
                 {{"mainpage", "graphs"},
                  {"formulatype", "graph"},
                  {"formulaedittype", "savegraph"},
                  {"graphselector", "Sales"},
                  {"graphthreed", "true"},
                  {"graphtype", "bar"},
                  {"graphdata", "parts.price"},
                  {"graphlabel", "parts.name"}},
                 {{"Cookie", Cookies(cookie)}});
  ASSERT_TRUE(res);
  EXPECT_EQ(SetCookieOf(*res, "graphedit"), "graphedit=; SameSite=Lax");
  auto model = Model();
  // Refers to a graph inside model, so it is valid while model keeps this report.
  const TGraphMasterItem& sales = *model->graphs.ItemAt(0);
  EXPECT_TRUE(sales.graph3D);
  EXPECT_EQ(sales.TypeName(), "bar");
  EXPECT_EQ(sales.graphdata, "parts.price");
  EXPECT_EQ(sales.graphlabel, "parts.name");

  // A cookie naming no graph opens nothing and goes.
  res =
      PostForm(*client_, "/", {{"mainpage", "graphs"}}, {{"Cookie", Cookies("graphedit=Nosuch")}});
  ASSERT_TRUE(res);
  // A graph may be gone while the browser still holds its cookie. The cookie is emptied, so the
  // next request does not ask for the missing graph again.
  EXPECT_EQ(SetCookieOf(*res, "graphedit"), "graphedit=; SameSite=Lax");
  EXPECT_TRUE(Has(res->body, "<select name=\"graphselector\" id=\"graphselector\">"));
  // The same with the name in the post: an edit of an unknown graph falls back to the list.
  page = Graph("editgraph", {{"graphselector", "Nosuch"}});
  EXPECT_TRUE(Has(page, "<select name=\"graphselector\" id=\"graphselector\">"));
}

TEST_F(DesignerFieldsTest, GraphsAreCopiedRenamedAndDeleted) {
  StartReport();
  Graph("savenewgraph", {{"graphnameedit", "Sales"}});
  Graph("savenewgraph", {{"graphnameedit", "Stock"}});
  Graph("savegraph", {{"graphselector", "Sales"}, {"graphtype", "line"}, {"graphfooter", "f"}});
  EditModel([](TWrenReport& r) { r.header.graphfields.Add().name = "Sales"; });

  std::string page = Graph("copygraph", {{"graphselector", "Sales"}});
  EXPECT_TRUE(Has(page, "Copy : <input type=\"text\" name=\"graphnameedit\""));
  EXPECT_TRUE(Has(page, "name=\"copygraphfrom\" id=\"copygraphfrom\" value=\"Sales\""));
  page = Graph("savecopygraph", {{"copygraphfrom", "Sales"}, {"graphnameedit", "Stock"}});
  EXPECT_TRUE(Has(page, ErrorLine(224, "Function name already used by graph; Stock")));
  EXPECT_EQ(Model()->graphs.Count(), 2);
  page = Graph("savecopygraph", {{"copygraphfrom", " Sales "}, {"graphnameedit", "Sales Copy"}});
  EXPECT_TRUE(Has(page, "<option value=\"Sales Copy\" selected=\"selected\">Sales Copy</option>"));
  auto model = Model();
  ASSERT_EQ(model->graphs.Count(), 3);
  EXPECT_EQ(model->graphs.ItemAt(2)->TypeName(), "line");
  EXPECT_EQ(model->graphs.ItemAt(2)->graphfooter, "f");
  Graph("savecopygraph", {{"copygraphfrom", "Nosuch"}, {"graphnameedit", "Other"}});
  EXPECT_EQ(Model()->graphs.Count(), 3);

  page = Graph("renamegraph", {{"graphselector", "Sales"}});
  EXPECT_TRUE(Has(page,
                  "Rename : <input type=\"text\" name=\"graphnameedit\" id=\"graphnameedit\" "
                  "aria-label=\"Chart name\" size=\"40\" value=\"Sales\""));
  page = Graph("savegraphname", {{"graphselector", "Sales"}, {"graphnameedit", "Revenue"}});
  EXPECT_TRUE(Has(page, "<option value=\"Revenue\" selected=\"selected\">Revenue</option>"));
  model = Model();
  EXPECT_EQ(model->graphs.ItemAt(0)->graphname, "Revenue");
  EXPECT_EQ(model->header.graphfields.ItemAt(0)->name, "Revenue") << "the items follow";

  page = Graph("deletegraph", {{"graphselector", "Revenue"}});
  model = Model();
  EXPECT_EQ(model->graphs.Count(), 2);
  EXPECT_EQ(model->header.graphfields.Count(), 0);
  EXPECT_FALSE(Has(page, ">Revenue<"));
}

TEST_F(DesignerFieldsTest, NamesEditedByHandAreEscapedEverywhere) {
  StartReport();
  const std::string odd = "a\"<b>'&;\r\nSet-Cookie: x=1";
  EditModel(
      [](TWrenReport& r) {
        r.graphs.Add().graphname = "@odd@";
        r.graphs.Add().graphname = "Q&A @lt@2>";
        TFormulaMasterItem& f = r.formulas.Add();
        f.formulaname = "@odd@";
        f.formulatext = "</textarea><script>";
      },
      {{"@odd@", odd}, {"@lt@", "<"}});
  const std::string shown = "a&quot;&lt;b&gt;'&amp;;";
  std::string page = Post({{"mainpage", "graphs"}});
  EXPECT_TRUE(Has(page, "<option value=\"" + shown));
  EXPECT_FALSE(Has(page, "<b>"));
  // Opened, its name travels in the cookie percent-encoded: no name can end
  // the cookie or start another header. (The client library decodes the
  // headers it reads, so the answer is read from the socket as it came.)
  const std::string encoded = "a%22%3Cb%3E%27%26%3B%0D%0ASet-Cookie%3A%20x%3D1";
  const std::string answer = RawPost(
      "mainpage=graphs&formulatype=graph&formulaedittype=editgraph&graphselector=" + encoded);
  const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
  EXPECT_TRUE(Has(head, "\r\nSet-Cookie: graphedit=" + encoded + "; Expires="));
  EXPECT_FALSE(Has(head, "\nSet-Cookie: x=1"));
  EXPECT_TRUE(Has(answer, "<span class=\"tooltext\">" + shown));
  // The cookie as the browser sends it back opens the definition again.
  page = Post({{"mainpage", "graphs"}, {"grapheditpage", "data"}}, "graphedit=Q%26A%20%3C2%3E");
  EXPECT_TRUE(Has(page, "<span class=\"tooltext\">Q&amp;A &lt;2&gt;</span>"));
  EXPECT_TRUE(Has(page, "<table id=\"graphdatatable\">"));
  page = Post({{"mainpage", "fields"},
               {"formulatype", "formula"},
               {"formulaedittype", "editformula"},
               {"formulaselector", odd}});
  EXPECT_TRUE(Has(page, "cols=\"100\">&lt;/textarea&gt;&lt;script&gt;</textarea>"));
  EXPECT_FALSE(Has(page, "<script>"));
}

TEST_F(DesignerFieldsTest, ThePreviewDrawsTheShownValuesAndChangesNothing) {
  StartReport();
  Graph("savenewgraph", {{"graphnameedit", "Prices"}});
  // The text shows a change of content. The inode also shows a file that was replaced by one with
  // the same text, which comparing the text would miss.
  const std::string before = WorkingCopyText();
  const ino_t inode = Inode(WorkingCopy());
  // Posts the given values as a preview of Prices. It returns the whole answer, because what the
  // picture was drawn from is told in a header and not in the picture.
  auto preview = [&](TFields fields, const std::string& cookie = "") {
    fields.emplace_back("graphpreview", "t");
    fields.emplace_back("graphselector", "Prices");
    return PostForm(*client_, "/", fields, {{"Cookie", cookie.empty() ? Cookies() : cookie}});
  };
  // No data field yet: the sample values.
  auto res = preview({{"graphtype", "pie"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
  // The eight bytes that every PNG file begins with; the content type alone would not show that
  // the body is a picture.
  EXPECT_EQ(res->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(res->get_header_value("X-Graph-Preview"),
            "Sample values: The graph shows no field yet.");
  const std::string pie = res->body;
  // The report's own records, drawn as the posted values say; even a Save
  // posted with it is not applied.
  res = preview({{"graphtype", "bar"},
                 {"graphdata", "parts.price"},
                 {"graphlabel", "parts.name"},
                 {"formulatype", "graph"},
                 {"formulaedittype", "savegraph"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Both parts in the test database, since no criteria are set yet.
  EXPECT_EQ(res->get_header_value("X-Graph-Preview"),
            "Drawn from the report's data: 2 points from its first 50 records.");
  // Another type and real values must give another picture than the sample pie, so the posted
  // values did reach the drawing.
  EXPECT_NE(res->body, pie);
  EXPECT_EQ(WorkingCopyText(), before);
  EXPECT_EQ(Inode(WorkingCopy()), inode);
  // Criteria that ask for a parameter without a value are left out.
  EditModel([](TWrenReport& r) {
    // The preview has no value for Floor. It draws both records again and says in the header that
    // the criteria were left out.
    r.parameters.Add().parametername = "Floor";
    r.RecordCriteria = "{parts.price} > {Floor}";
  });
  res = preview({{"graphdata", "parts.price"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("X-Graph-Preview"),
            "Drawn from the report's data: 2 points from its first 50 records, without the record "
            "criteria (their parameters are asked for when the report runs).");
  // Criteria without a parameter are applied: a price above 0.15 leaves one of the two parts, and
  // the header says "point" in the singular.
  EditModel([](TWrenReport& r) { r.RecordCriteria = "{parts.price} > 0.15"; });
  res = preview({{"graphdata", "parts.price"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("X-Graph-Preview"),
            "Drawn from the report's data: 1 point from its first 50 records.");
  // A graph the report lacks gives no picture.
  res = PostForm(*client_, "/", {{"graphpreview", "t"}, {"graphselector", "Nosuch"}},
                 {{"Cookie", Cookies()}});
  ASSERT_TRUE(res);
  // No Content: an unknown graph is answered without a picture and without an error page.
  EXPECT_EQ(res->status, 204);

  // The picture is the session's own: its file is served to its owner only,
  // and a request without the session gets the sign-in page.
  const std::string file =
      "/sessions/" + SessionFolderName(home_.Path(), session_) + "/graphpreview.png";
  // The file must be there before the requests below, or the 404 for the other user would prove
  // nothing.
  ASSERT_TRUE(fs::exists(SessionFolder() + "graphpreview.png"));
  auto own = client_->Get(file.c_str(), {{"Cookie", "session=" + session_}});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
  auto other = server_->Client();
  const std::string clerk = SignIn(*other, "clerk", "clerk-pass");
  ASSERT_FALSE(clerk.empty());
  // Drops the headers the client would send by default, so that the cookie given with a request is
  // the one that counts.
  other->set_default_headers({});
  auto foreign = other->Get(file.c_str(), {{"Cookie", "session=" + clerk}});
  ASSERT_TRUE(foreign);
  // The other user is signed in and gets the same answer as for a file that does not exist.
  EXPECT_EQ(foreign->status, 404);
  // The cookie sent here names no session. The expectations are that the answer is neither typed
  // as a PNG nor contains one.
  auto anonymous = PostForm(*other, "/", {{"graphpreview", "t"}, {"graphselector", "Prices"}},
                            {{"Cookie", "editing=true"}});
  ASSERT_TRUE(anonymous);
  EXPECT_NE(anonymous->get_header_value("Content-Type"), "image/png");
  EXPECT_FALSE(Has(anonymous->body, "PNG"));
}

}  // namespace
