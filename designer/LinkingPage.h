// TLinkingPage: the tables and linking page (the designer's Tables tab): the
// tables of the report, their links and the linking diagram, with the
// commands the page posts. Its Fix Fields tab is the field repair page's.
//
// Contract: made by the designer controller for one request, on the
// request's page context and the report model, which outlive it. Each command
// reports whether it changed the model; a refused one leaves the model as it
// was and its error in the context's error slot.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orv {

class TDictionary;
class TFieldRepairPage;
class TPageContext;
class TWrenReport;

// A join proposed on a shared key column: from a table's field to the
// same-named key field of another table of the report, both table.field.
struct TProposedLink {
  std::string from, to;
};

// Tables of the report sharing a key column ("orders.customer_id" and the key
// "customers.customer_id", of one type) that no link joins yet; one proposal
// per target, and none to a table another one links to already.
[[nodiscard]] std::vector<TProposedLink> ProposedLinks(const TWrenReport& report,
                                                       const TDictionary& dictionary);

class TLinkingPage {
 public:
  // mayOpen: which other report files the user may open (the page offers and
  // loads the links of those only; an empty one allows none). It is read when
  // used, so it may be set after the page is made.
  TLinkingPage(TPageContext& context, TWrenReport& report, TFieldRepairPage& fieldRepair,
               const std::function<bool(const std::string& path)>& mayOpen);

  // The commands of "newfieldtype", true when they changed the model.
  bool AddLink();          // "addlink"
  bool UpdateLink();       // "updatelink": a new selection counts as a change
  bool ValidateLinks();    // "validatelinks": never a change
  bool ClearAllLinks();    // "clearalllinks"
  bool RemoveAllTables();  // "removealltables"
  bool AddTable();         // "addtable"
  bool LoadLink();         // "loadlink"
  // The box fields of the diagram: table name + "_xpos", "_ypos", "_width",
  // "_height".
  bool ApplyTableBoxes();
  // The designer actions "removetable" and "newfieldtype" = "deletelink".
  bool RemoveTable();
  bool DeleteLink();
  // A new request cycle: no "validatelinks" of it has run yet.
  void ForgetValidation() { linksValid_ = false; }

  // The page: the designer stylesheet and the page body.
  void Build(std::string& stylesheet, std::string& body);

 private:
  [[nodiscard]] std::string Toolbar(const std::string& tab);
  [[nodiscard]] std::string Diagram();
  [[nodiscard]] std::vector<std::string> RelatedReports() const;
  [[nodiscard]] bool MayOpenReport(const std::string& path) const {
    return mayOpen_ && mayOpen_(path);
  }

  TPageContext& context_;
  TWrenReport& report_;
  TFieldRepairPage& fieldRepair_;
  const std::function<bool(const std::string& path)>& mayOpen_;
  bool linksValid_ = false;  // a "validatelinks" of this request found no problem
};

}  // namespace orv
