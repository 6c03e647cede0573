// The designer library on its own: a report loaded through TReportManager and
// a page context, and the order of the designer action steps. This
// program links the designer library and what it stands on, nothing above it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/Settings.h"
#include "designer/DesignerController.h"
#include "tests/db/TestDatabase.h"
#include "tests/support/TestHome.h"

using namespace orv;

namespace {

const std::string kReports = std::string(ORVANDEL_SOURCE_DIR) + "/tests/fixtures/reports/";

// The context is built from references to the request and response, so both must be declared
// before it. Members are initialised in declaration order, whatever a constructor lists.
struct Designer {
  TWebRequest request;
  TWebResponse response;
  TPageContext context{request, response};
  orv::test::TTestHome home;

  Designer() {
    TModuleSettings module;
    module.homeFolder = home.Path();
    LoadSettings(module);
    TTableStore& store = context.DatabaseStore();
    store.host = testdb::kHost;
    store.port = testdb::Port();
    store.user = testdb::kRootUser;
    store.password = testdb::kRootPassword;
    store.protocol = "mysql-5";
    store.databases = {"shop"};
    context.formUrl = "/";
  }
  // Fields accumulate over calls. A case that posts nothing never gets here, so its request keeps
  // its default method.
  void Post(const std::string& name, const std::string& value) {
    request.method = "POST";
    request.contentFields.Add(name, value);
  }
};

// Each case pairs posted fields with the exact list of actions expected. The result follows the
// designer's own order, not the posting order: "groupedittype" is posted before "removetable", yet
// "removetable" is expected before "groupedit". Both cases that post "groupedittype" expect a list
// without "sectionedits".
TEST(ReportManagerTest, DesignerActionsInTheirFixedOrder) {
  using TNames = std::vector<std::string_view>;
  const std::pair<std::vector<std::pair<const char*, const char*>>, TNames> cases[] = {
      {{}, {"sectionedits"}},
      {{{"formulaedittype", "x"}, {"formulatype", "formula"}}, {"formula", "sectionedits"}},
      {{{"formulaedittype", "x"}, {"formulatype", "parameter"}}, {"parameter", "sectionedits"}},
      {{{"formulaedittype", "x"}, {"formulatype", "graph"}}, {"graph", "sectionedits"}},
      {{{"formulaedittype", "x"}, {"formulatype", "criteria"}}, {"criteria", "sectionedits"}},
      {{{"formulaedittype", "x"}, {"formulatype", "other"}}, {"sectionedits"}},
      {{{"formulatype", "formula"}}, {"sectionedits"}},  // no editor without "formulaedittype"
      {{{"groupedittype", "addgroup"}, {"removetable", "customers"}}, {"removetable", "groupedit"}},
      {{{"newfieldtype", "sort"}, {"suppress", "body"}, {"suppressempty", "body"}},
       {"sort", "suppress", "suppressempty", "sectionedits"}},
      {{{"movegroupup", "a.b"}, {"movegroupdown", "a.b"}, {"newfieldtype", "deletelink"}},
       {"deletelink", "movegroupdown", "movegroupup", "sectionedits"}},
      {{{"newfieldtype", "label"}, {"groupedittype", "changegroup"}}, {"groupedit", "additem"}},
      {{{"newfieldtype", "addtable"}}, {"sectionedits"}},  // a tables page command, not an action
  };
  for (const auto& [fields, names] : cases) {
    // A new fixture for each case keeps the fields of one case out of the next, because Post only
    // adds.
    Designer d;
    std::string trace;
    for (const auto& [name, value] : fields) {
      d.Post(name, value);
      trace += std::string(name) + "=" + value + " ";
    }
    SCOPED_TRACE(trace);
    // The manager is created after the posts, so the request is complete whenever it reads the
    // fields. The vector comparison then checks names, order and length together.
    TReportManager manager(d.context, d.home.Path());
    EXPECT_EQ(manager.DesignerActionsOf(), names);
  }
}

}  // namespace
