// The names both languages use: the page scripts (www/) and the markup the
// server writes. A name here is written by the server through its constant
// and found by the scripts by its text; tests/scripts-unit/names.test.mjs
// checks that every name either side uses is here and that the other side
// uses it too, so a name removed or misspelt on one side fails there.
#pragma once

#include <string_view>

namespace orv::names {

// Script functions the markup calls in its handlers and "javascript:"
// links; www/markup.js puts exactly these on window.
namespace script {
// A value here is pasted into the markup as the callee's name, with the arguments written after
// it: kPickColour becomes "javascript:pickColour('FFCC99');". JavaScript tells upper from lower
// case, so the text must match the function letter for letter. Each constant is its text with the
// first letter raised and "k" in front, and no other capital is added: "updatelinking" is
// kUpdatelinking.
inline constexpr std::string_view kMainSubmit = "mainSubmit";
inline constexpr std::string_view kPageSubmit = "pageSubmit";
inline constexpr std::string_view kDoSubmit = "doSubmit";
inline constexpr std::string_view kFieldSubmit = "fieldSubmit";
inline constexpr std::string_view kStyleSubmit = "styleSubmit";
inline constexpr std::string_view kFormulaPageSubmit = "formulaPageSubmit";
inline constexpr std::string_view kGraphPageSubmit = "graphPageSubmit";
inline constexpr std::string_view kFormulaSubmit = "formulaSubmit";
inline constexpr std::string_view kGraphSubmit = "graphSubmit";
inline constexpr std::string_view kCheckReturn = "checkReturn";
// Differs from kOpenhelp further down only in the case of one letter. To the scripts these are two
// separate functions, and either constant compiles where the other is meant, so check which one
// the page's script defines.
inline constexpr std::string_view kOpenHelp = "openHelp";
inline constexpr std::string_view kUpdatelinking = "updatelinking";
inline constexpr std::string_view kLinkingSubmit = "linkingSubmit";
inline constexpr std::string_view kShowLinking = "showLinking";
inline constexpr std::string_view kLinkTableCursor = "linkTableCursor";
inline constexpr std::string_view kShowTableFields = "showTableFields";
inline constexpr std::string_view kSetupPage = "setupPage";
inline constexpr std::string_view kFieldResizeCursor = "fieldResizeCursor";
inline constexpr std::string_view kClearfocus = "clearfocus";
inline constexpr std::string_view kGroupEditSubmit = "groupEditSubmit";
inline constexpr std::string_view kGroupChangeSubmit = "groupChangeSubmit";
inline constexpr std::string_view kColourPopUp = "colourPopUp";
inline constexpr std::string_view kSuppressGroup = "suppressGroup";
inline constexpr std::string_view kSuppressEmpty = "suppressEmpty";
inline constexpr std::string_view kForceNewPage = "forceNewPage";
inline constexpr std::string_view kReverseGroupTemp = "reverseGroupTemp";
inline constexpr std::string_view kSetfont = "setfont";
inline constexpr std::string_view kUpFontSize = "upFontSize";
inline constexpr std::string_view kDownFontSize = "downFontSize";
inline constexpr std::string_view kSetFontStyle = "setFontStyle";
inline constexpr std::string_view kDeleteItem = "deleteItem";
inline constexpr std::string_view kDoAlign = "doAlign";
// DOM nodes have a method of this name too. An inline event handler looks names up on its element
// before it looks on window, so a bare call there reaches the DOM method. A "javascript:" link
// runs at window level and reaches the script function.
inline constexpr std::string_view kNormalize = "normalize";
inline constexpr std::string_view kSetZIndex = "setZIndex";
inline constexpr std::string_view kSetDisplayFormat = "setDisplayFormat";
inline constexpr std::string_view kSetImage = "setImage";
// Also the beginning of kSuppressGroup and kSuppressEmpty, so a rename by plain text search would
// change those two as well. Match the whole word.
inline constexpr std::string_view kSuppress = "suppress";
inline constexpr std::string_view kGroupSubmit = "groupSubmit";
inline constexpr std::string_view kCreateGroup = "createGroup";
inline constexpr std::string_view kDeleteGroup = "deleteGroup";
inline constexpr std::string_view kSetEditFocus = "setEditFocus";
inline constexpr std::string_view kAddFormulaField = "addFormulaField";
inline constexpr std::string_view kAddFunction = "addFunction";
inline constexpr std::string_view kSelectImage = "selectImage";
inline constexpr std::string_view kSetGraphType = "setGraphType";
inline constexpr std::string_view kSetGraphField = "setGraphField";
inline constexpr std::string_view kSetGraphValue = "setGraphValue";
inline constexpr std::string_view kSetGraphCheckbox = "setGraphCheckbox";
inline constexpr std::string_view kInitPageCounter = "initPageCounter";
inline constexpr std::string_view kSetpage = "setpage";
inline constexpr std::string_view kPageback = "pageback";
inline constexpr std::string_view kPageforward = "pageforward";
inline constexpr std::string_view kOnReturn = "onReturn";
inline constexpr std::string_view kScwShow = "scwShow";
// The colour page calls this from the links of the palette cells, the grey cells and the list of
// colours in use. The argument is hexadecimal digits in single quotes. Colours taken from the
// report pass IsColourText first, so no quote in them can end the argument early.
inline constexpr std::string_view kPickColour = "pickColour";
// Called on mouse movement over the palette and grey cells, with the same digits the cell's link
// passes to kPickColour. The list of colours in use has no such handler.
inline constexpr std::string_view kShowColour = "showColour";
// Written as "return userColour(event);" in the colour form's onsubmit. The "return" matters:
// without it a false result from the function would not stop the browser from posting the form.
inline constexpr std::string_view kUserColour = "userColour";
inline constexpr std::string_view kAppSubmit = "appSubmit";
inline constexpr std::string_view kConnSubmit = "connSubmit";
inline constexpr std::string_view kOpenhelp = "openhelp";
inline constexpr std::string_view kDeletereport = "deletereport";
inline constexpr std::string_view kLogSubmit = "logSubmit";
// Only the capital L sets this apart from the field and id "clearlog". Inside a form, an inline
// handler finds a control by its name or id before a function on window, so a control spelt
// exactly like a function would hide it. No field or id below has the exact text of a script name.
inline constexpr std::string_view kClearLog = "clearLog";
}  // namespace script

// Posted fields the scripts set or read.
namespace field {
// These texts go into the name attribute, which is what the browser posts; a control with only an
// id is not sent. TFieldList ignores case when the server reads them, but a script that looks for
// a name needs the exact case. FieldValue answers an empty string both for a field that was not
// posted and for one posted empty.
inline constexpr std::string_view kAddimage = "addimage";
// The database list page puts this on a hidden input with an empty value, together with the id of
// the same text.
inline constexpr std::string_view kApplicationpage = "applicationpage";
inline constexpr std::string_view kClearlog = "clearlog";
inline constexpr std::string_view kCsrftoken = "csrftoken";
inline constexpr std::string_view kDatafields = "datafields";
inline constexpr std::string_view kEditgroupname = "editgroupname";
inline constexpr std::string_view kFielderror = "fielderror";
inline constexpr std::string_view kFieldpage = "fieldpage";
inline constexpr std::string_view kFontselect = "fontselect";
inline constexpr std::string_view kFormulaedittype = "formulaedittype";
inline constexpr std::string_view kFormulapage = "formulapage";
inline constexpr std::string_view kGrapheditpage = "grapheditpage";
inline constexpr std::string_view kGraphedit = "graphedit";
inline constexpr std::string_view kGraphselector = "graphselector";
// ShowColourSelector reads this field through the literal "group" and writes it back through this
// constant, so a new text must be put in both places. "background" and "font" choose item colours,
// any other non-empty value chooses section colours, and an empty one lists none. Look-ups compare
// whole names, so "groupname" never answers for "group".
inline constexpr std::string_view kGroup = "group";
inline constexpr std::string_view kGroupedittype = "groupedittype";
inline constexpr std::string_view kGroupname = "groupname";
inline constexpr std::string_view kImageselector = "imageselector";
inline constexpr std::string_view kLastlinkfrom = "lastlinkfrom";
inline constexpr std::string_view kLastlinkto = "lastlinkto";
inline constexpr std::string_view kLinkfromselector = "linkfromselector";
inline constexpr std::string_view kLinkingpage = "linkingpage";
inline constexpr std::string_view kLinktoselector = "linktoselector";
inline constexpr std::string_view kLinktypeselector = "linktypeselector";
inline constexpr std::string_view kMainpage = "mainpage";
inline constexpr std::string_view kNewfieldtype = "newfieldtype";
inline constexpr std::string_view kParametersloaded = "parametersloaded";
inline constexpr std::string_view kPreviewtype = "previewtype";
inline constexpr std::string_view kProgrambutton = "programbutton";
inline constexpr std::string_view kRunid = "runid";
inline constexpr std::string_view kSavechanges = "savechanges";
inline constexpr std::string_view kSavelog = "savelog";
inline constexpr std::string_view kSection = "section";
inline constexpr std::string_view kStylepage = "stylepage";
}  // namespace field

// Element ids the scripts look up.
namespace id {
// Look-ups by id are case-sensitive, and an id should occur once in a page. Five texts here are
// field names as well: applicationpage, clearlog, fontselect, group and savelog. Each pair is two
// independent constants, so changing one leaves the other as it was.
inline constexpr std::string_view kApplicationpage = "applicationpage";
inline constexpr std::string_view kBringheading = "bringheading";
inline constexpr std::string_view kClearlog = "clearlog";
inline constexpr std::string_view kColourbuttons = "colourbuttons";
// On the database list page this is the box holding the text "Reloading Dictionaries...".
inline constexpr std::string_view kConnectinfo = "connectinfo";
inline constexpr std::string_view kDefinitionlist = "definitionlist";
inline constexpr std::string_view kFieldlist = "fieldlist";
inline constexpr std::string_view kDisplayformatbox = "displayformatbox";
inline constexpr std::string_view kFontselect = "fontselect";
inline constexpr std::string_view kFormulaeditor = "formulaeditor";
inline constexpr std::string_view kFormulanameedit = "formulanameedit";
inline constexpr std::string_view kFormulaselector = "formulaselector";
inline constexpr std::string_view kFunctionselector = "functionselector";
inline constexpr std::string_view kGraphlist = "graphlist";
inline constexpr std::string_view kGraphnameedit = "graphnameedit";
inline constexpr std::string_view kGraphpreview = "graphpreview";
inline constexpr std::string_view kGraphpreviewnote = "graphpreviewnote";
inline constexpr std::string_view kGraphpreviewouter = "graphpreviewouter";
inline constexpr std::string_view kGroup = "group";
inline constexpr std::string_view kHeader = "header";
inline constexpr std::string_view kIndexselector = "indexselector";
inline constexpr std::string_view kLinking = "linking";
inline constexpr std::string_view kLinkingtoolbar = "linkingtoolbar";
inline constexpr std::string_view kNewfieldbox = "newfieldbox";
inline constexpr std::string_view kPagenumberedit = "pagenumberedit";
inline constexpr std::string_view kParameterselector = "parameterselector";
inline constexpr std::string_view kProgramtoolbar = "programtoolbar";
inline constexpr std::string_view kRedobutton = "redobutton";
inline constexpr std::string_view kReportfilename = "reportfilename";
inline constexpr std::string_view kReportname = "reportname";
inline constexpr std::string_view kReportoption = "reportoption";
inline constexpr std::string_view kReportwriterouter = "reportwriterouter";
inline constexpr std::string_view kReversesort = "reversesort";
inline constexpr std::string_view kSavelog = "savelog";
inline constexpr std::string_view kSelectedinfo = "selectedinfo";
inline constexpr std::string_view kSettingstable = "settingstable";
inline constexpr std::string_view kUndobutton = "undobutton";
// The colour page uses this for both the id and the name of its text input, since the field group
// has no constant for it. Changing it therefore also changes the name the form posts.
inline constexpr std::string_view kUsercolour = "usercolour";
}  // namespace id

}  // namespace orv::names
