// The designer's frame: the tab state kept in cookies, and the page around a
// tab's body (the main tab bar, the program toolbar and the frame's hidden
// fields). Free functions over the request's page context; the designer
// controller chooses the tab and its body.
#pragma once

#include <string>
#include <string_view>

namespace orv {

class TPageContext;
class TWebRequest;

// A tab set's value ("mainpage", "linkingpage", "stylepage", "fieldpage",
// "formulaselectpage", "formulapage", "grapheditpage"): the request field of
// its name, else its cookie, else its default; a value that is not one of
// the set's tabs counts as absent. The value is sent back as the cookie.
// Empty, and no cookie, for a name that is no tab set.
[[nodiscard]] std::string CurrentTab(TPageContext& context, std::string_view tabSet);
// Clears the tab cookies and sets "mainpage" to "tables", so a report opens
// on its first tab.
void ResetDesignerTabs(TPageContext& context);
// Drops the request's fields but the tab sets' (and the button and the change
// token), so the page shows the version a history step has put in place
// rather than what was typed on the page it left.
void ForgetPostedEdits(TWebRequest& request);

// What a tab gives the frame: its stylesheet and body, the script the page
// runs on load and the tab's own script module (none for either when empty).
struct TTabPage {
  std::string stylesheet, body, onload;
  std::string_view script;
};
// The designer page of the main tab mainTab around the tab's page, with the
// program toolbar (Undo and Redo shown disabled when there is nothing to
// step), as the response's content.
void ShowDesignerFrame(TPageContext& context, const std::string& mainTab, const TTabPage& page,
                       bool canUndo, bool canRedo);

}  // namespace orv
