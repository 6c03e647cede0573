// The designer library on its own: a report loaded and run against the test
// database through TReportManager and a page context, the parameter values of
// the parameters page, and the order of the designer action steps. This
// program links the designer library and what it stands on, nothing above it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/Settings.h"
#include "designer/DesignerController.h"
#include "model/ParameterForms.h"
#include "tests/db/TestDatabase.h"
#include "tests/support/TestHome.h"

using namespace orv;

namespace {

const std::string kReports = std::string(ORVANDEL_SOURCE_DIR) + "/tests/fixtures/reports/";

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
  void Post(const std::string& name, const std::string& value) {
    request.method = "POST";
    request.contentFields.Add(name, value);
  }
};

TEST(ReportManagerTest, RunsAReportAgainstTheDatabase) {
  ORV_REQUIRE_TESTDB();
  Designer d;
  TReportManager manager(d.context, d.home.Path());
  EXPECT_EQ(manager.Databases(), std::vector<std::string>{"shop"});
  EXPECT_EQ(manager.FormUrl(), "/");
  ASSERT_TRUE(manager.LoadWorkingCopy(kReports + "Customers.xml"));
  TTableStore& store = d.context.DatabaseStore();
  ASSERT_TRUE(store.OpenDatabase(manager.Report().database));
  ASSERT_TRUE(store.LoadDictionary(manager.Report().database));

  std::string html, stylesheet;
  TStatus error;
  ASSERT_TRUE(manager.RunReport(html, stylesheet, error)) << error.code() << " " << error.detail();
  EXPECT_TRUE(error.ok());
  EXPECT_GT(manager.RecordCount(), 3);
  EXPECT_GE(manager.PageCount(), 1);
  EXPECT_NE(html.find("Alice Thornton"), std::string::npos);
  EXPECT_NE(stylesheet.find(".bodyfield1"), std::string::npos);
  EXPECT_EQ(d.context.ErrorCode(), 0);
}

TEST(ReportManagerTest, FailuresComeBackAsTheirErrors) {
  Designer d;
  TReportManager manager(d.context, d.home.Path());
  // A missing file: the reader's error becomes the page's.
  EXPECT_FALSE(manager.LoadWorkingCopy(kReports + "Missing.xml"));
  EXPECT_EQ(d.context.ErrorCode(), kErrSourceFileNotFound);
  EXPECT_EQ(d.context.ErrorDetail(), kReports + "Missing.xml");
  // A run without the database's dictionary.
  ASSERT_TRUE(manager.LoadWorkingCopy(kReports + "Customers.xml"));
  std::string html, stylesheet;
  TStatus error;
  EXPECT_FALSE(manager.RunReport(html, stylesheet, error));
  EXPECT_EQ(error.code(), kErrDictionaryNotLoaded);
  EXPECT_TRUE(html.empty());
}

TEST(ReportManagerTest, LoadParameterValues) {
  struct Case {
    const char* type;
    const char* entered;
    int error;  // 0: taken
  } cases[] = {
      {"string", "any text", 0},
      {"date", "31/12/2024", 0},
      {"date", "2024-12-31", kErrDateParameter},
      {"time", "12:30:00", 0},
      {"time", "25:61", kErrTimeParameter},
      {"datetime", "31/12/2024 12:30:00", 0},
      {"datetime", "tomorrow", kErrDateTimeParameter},
      {"numeric", "-12.5", 0},
      {"numeric", "12,5x", kErrNumericParameter},
      {"boolean", " TRUE ", 0},
      {"boolean", "1", 0},
      {"boolean", "maybe", kErrBooleanParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " \"" + c.entered + "\"");
    Designer d;
    TReportManager manager(d.context, d.home.Path());
    TWrenReport& report = manager.Report();
    for (const char* name : {"unused", "used"}) {
      TParameterMasterItem& p = report.parameters.Add();
      p.parametername = name;
      p.parametertype = c.type;
      p.parametervalue = "before";
    }
    report.body.parameterfields.Add().name = "used";
    // Not posted by the parameters page: nothing is taken.
    EXPECT_FALSE(manager.LoadParameterValues());
    d.Post("parametersloaded", "true");
    d.Post("Param0", "not for an unused parameter");
    d.Post("Param1", c.entered);
    EXPECT_EQ(manager.LoadParameterValues(), c.error == 0);
    EXPECT_EQ(d.context.ErrorCode(), c.error);
    EXPECT_EQ(report.parameters.ItemAt(0)->parametervalue, "before");
    EXPECT_EQ(report.parameters.ItemAt(1)->parametervalue, c.error == 0 ? c.entered : "before");
    if (c.error != 0) {
      // What was typed, and the form the parameter asks for.
      EXPECT_EQ(d.context.ErrorDetail().rfind("used: " + std::string(c.entered) + "; ", 0), 0u)
          << d.context.ErrorDetail();
      EXPECT_TRUE(d.context.ErrorDetail().ends_with(ParameterFormOf(c.type)->form))
          << d.context.ErrorDetail();
    }
  }
}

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
    Designer d;
    std::string trace;
    for (const auto& [name, value] : fields) {
      d.Post(name, value);
      trace += std::string(name) + "=" + value + " ";
    }
    SCOPED_TRACE(trace);
    TReportManager manager(d.context, d.home.Path());
    EXPECT_EQ(manager.DesignerActionsOf(), names);
  }
}

}  // namespace
