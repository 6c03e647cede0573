// What the server does for a browser's cache and bandwidth, over real
// sockets: the coding of answers chosen from Accept-Encoding (the server's
// own compression, never the library's), static files compressed once and
// answered 304 while the browser's copy is current, small answers and
// pictures sent as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "pagekit/StaticFiles.h"
#include "tests/support/TestDecode.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestServer.h"
#include "web/HttpServer.h"

using namespace orv;
using namespace orv::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kChromium = "gzip, deflate, br, zstd";

class AnswerCodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy of the static files, so a test can change one.
    www_ = home_.Path() + "www/";
    fs::copy(SourceWww(), www_, fs::copy_options::recursive);
    server_ = std::make_unique<TTestServer>(home_.Path(), "/", std::vector<std::string>{},
                                            [this](THttpOptions& o) { o.wwwFolder = www_; });
    client_ = server_->Client();
    // The bytes as they come: the test decodes them itself.
    client_->set_decompress(false);
  }
  httplib::Result Get(const std::string& path, httplib::Headers headers = {}) {
    return client_->Get(path.c_str(), headers);
  }
  // The body as a browser shows it; fails the test when it does not decode.
  static std::string Shown(const httplib::Response& res) {
    std::string decoded;
    EXPECT_TRUE(DecodeBody(res.get_header_value("Content-Encoding"), res.body, decoded))
        << "Content-Encoding: " << res.get_header_value("Content-Encoding");
    return decoded;
  }

  TTestHome home_;
  std::string www_;
  std::unique_ptr<TTestServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(AnswerCodingTest, StaticFilesComeInTheClientsCoding) {
  const std::string sheet = ReadFile(www_ + "designer.css");
  ASSERT_GT(sheet.size(), 10000u);
  struct Case {
    const char* accept;  // nullptr: no Accept-Encoding
    const char* coding;
  } cases[] = {
      {kChromium, "zstd"}, {"gzip, deflate, br", "br"},    {"gzip", "gzip"}, {"identity", ""},
      {nullptr, ""},       {"br;q=0, gzip;q=0.5", "gzip"},
  };
  std::set<std::string> tags;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept ? c.accept : "(none)");
    httplib::Headers headers;
    if (c.accept) headers.emplace("Accept-Encoding", c.accept);
    auto res = Get("/designer.css", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Encoding"), c.coding);
    EXPECT_EQ(res->get_header_value("Vary"), "Accept-Encoding");
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/css; charset=UTF-8");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
    if (*c.coding) {
      EXPECT_LT(res->body.size(), sheet.size() / 3);
    }
    EXPECT_TRUE(Shown(*res) == sheet);
    const std::string tag = res->get_header_value("ETag");
    EXPECT_TRUE(tag.starts_with('"') && tag.ends_with('"')) << tag;
    tags.insert(tag);
  }
  // Each coded form is a version of its own: zstd, br, gzip and the file.
  EXPECT_EQ(tags.size(), 4u);
  // Kept: the second answer in a coding is the first one's bytes.
  auto first = Get("/designer.css", {{"Accept-Encoding", kChromium}});
  auto second = Get("/designer.css", {{"Accept-Encoding", kChromium}});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, second->body);
}

TEST_F(AnswerCodingTest, SmallFilesPicturesAndRangesGoAsTheyAre) {
  struct Case {
    const char* path;
    const char* range;
  } cases[] = {
      {"/20x20.gif", nullptr},  // a picture
      {"/Chart-Pie.png", nullptr},
      {"/designer.css", "bytes=0-99"},  // a range is of the file itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    httplib::Headers headers{{"Accept-Encoding", kChromium}};
    if (c.range) headers.emplace("Range", c.range);
    auto res = Get(c.path, headers);
    ASSERT_TRUE(res);
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    const std::string file = ReadFile(www_ + (c.path + 1));
    EXPECT_EQ(res->body, c.range ? file.substr(0, 100) : file);
  }
  // A short file under a kilobyte.
  std::ofstream(www_ + "tiny.css") << "body { color: black; }\n";
  auto tiny = Get("/tiny.css", {{"Accept-Encoding", kChromium}});
  ASSERT_TRUE(tiny);
  EXPECT_FALSE(tiny->has_header("Content-Encoding"));
  EXPECT_EQ(tiny->body, "body { color: black; }\n");
}

TEST_F(AnswerCodingTest, TheBrowsersCurrentCopyIsAnswered304UntilTheFileChanges) {
  const httplib::Headers chromium{{"Accept-Encoding", kChromium}};
  auto first = Get("/designer.css", chromium);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  const std::string tag = first->get_header_value("ETag");
  const std::string modified = first->get_header_value("Last-Modified");
  ASSERT_FALSE(tag.empty());
  ASSERT_FALSE(modified.empty());

  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"its tag", {{"If-None-Match", tag}}, 304},
      {"its tag, weak, among others", {{"If-None-Match", "\"x\", W/" + tag}}, 304},
      {"any", {{"If-None-Match", "*"}}, 304},
      {"its time", {{"If-Modified-Since", modified}}, 304},
      {"another tag", {{"If-None-Match", "\"other\""}}, 200},
      // The tag decides when there is one.
      {"another tag with its time",
       {{"If-None-Match", "\"other\""}, {"If-Modified-Since", modified}},
       200},
      {"an earlier time", {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}, 200},
      {"no date", {{"If-Modified-Since", "yesterday"}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers = c.headers;
    headers.emplace("Accept-Encoding", kChromium);
    auto res = Get("/designer.css", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("ETag"), tag);
    if (c.status == 304) {
      EXPECT_TRUE(res->body.empty());
      EXPECT_FALSE(res->has_header("Content-Length"));
    } else {
      EXPECT_TRUE(Shown(*res) == ReadFile(www_ + "designer.css"));
    }
  }
  // The connection goes on after a 304.
  auto after = Get("/designer.css", {{"If-None-Match", tag}, {"Accept-Encoding", kChromium}});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 304);

  // A new file: a new version, the new text, never the kept old one.
  std::string text = ReadFile(www_ + "designer.css") + "\n.added { color: red; }\n";
  std::ofstream(www_ + "designer.css", std::ios::binary) << text;
  auto changed = Get("/designer.css", {{"If-None-Match", tag}, {"Accept-Encoding", kChromium}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_NE(changed->get_header_value("ETag"), tag);
  EXPECT_TRUE(Shown(*changed) == text);
}

TEST_F(AnswerCodingTest, PagesNameStaticFilesUnderAVersionKeptForGood) {
  OpenStaticFiles(www_);
  const std::string version = StaticFilesVersion();
  ASSERT_EQ(version.size(), 32u);
  auto page = Get("/", {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
  const std::string sheet = "static/" + version + "/editorstylesheet.css";
  EXPECT_NE(page->body.find("href=\"" + sheet + "\""), std::string::npos) << page->body;

  struct Case {
    std::string path;
    int status;
    const char* cacheControl;
  } cases[] = {
      {"/" + sheet, 200, "public, max-age=31536000, immutable"},
      {"/static/" + version + "/designer.css", 200, "public, max-age=31536000, immutable"},
      // A page from before a restart: today's file, checked again each time.
      {"/static/0123456789abcdef0123456789abcdef/designer.css", 200, "no-cache"},
      {"/designer.css", 200, "no-cache"},
      {"/static/" + version + "/../designer.css", 404, nullptr},
      {"/static/" + version + "/defaults/reportstylesheet.css", 404, nullptr},
      {"/static/designer.css", 404, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = Get(c.path, {{"Accept-Encoding", kChromium}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.cacheControl == nullptr) continue;
    EXPECT_EQ(res->get_header_value("Cache-Control"), c.cacheControl);
    const std::string name = c.path.substr(c.path.rfind('/') + 1);
    EXPECT_TRUE(Shown(*res) == ReadFile(www_ + name));
  }

  // Any changed file is a new version of every address.
  std::ofstream(www_ + "designer.css", std::ios::app) << "\n.added { color: red; }\n";
  OpenStaticFiles(www_);
  EXPECT_NE(StaticFilesVersion(), version);
  CloseStaticFiles();
  auto plain = Get("/", {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->body.find("href=\"editorstylesheet.css\""), std::string::npos);
}

TEST_F(AnswerCodingTest, GeneratedPagesAreCompressedByTheServerItself) {
  // The unconfigured installation's administrator page: a generated page of
  // a few kilobytes.
  for (const auto& [accept, coding] : {std::pair<const char*, const char*>{kChromium, "zstd"},
                                       {"br, gzip, deflate", "br"},
                                       {"gzip", "gzip"},
                                       {"", ""}}) {
    SCOPED_TRACE(accept);
    auto res = Get("/", {{"Accept-Encoding", accept}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Encoding"), coding);
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    const std::string page = Shown(*res);
    EXPECT_NE(page.find("<title>Program Settings</title>"), std::string::npos);
    if (*coding) {
      EXPECT_LT(res->body.size(), page.size());
    }
  }
  // A short answer is not worth it.
  auto missing = Get("/nosuchfile.js", {{"Accept-Encoding", kChromium}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_FALSE(missing->has_header("Content-Encoding"));
}

TEST(EntityTagTest, TheVersionNamesSizeTimeAndCoding) {
  EXPECT_EQ(EntityTag(255, 4096, ""), "\"ff-1000\"");
  EXPECT_EQ(EntityTag(255, 4096, "br"), "\"ff-1000-br\"");
  EXPECT_NE(EntityTag(255, 4097, ""), EntityTag(255, 4096, ""));
  EXPECT_NE(EntityTag(256, 4096, ""), EntityTag(255, 4096, ""));
  const std::time_t t = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
  EXPECT_TRUE(IsCurrentCopy("", HttpDate(t), "\"a\"", t));
  EXPECT_TRUE(IsCurrentCopy("", HttpDate(t + 60), "\"a\"", t));
  EXPECT_FALSE(IsCurrentCopy("", HttpDate(t - 1), "\"a\"", t));
  EXPECT_FALSE(IsCurrentCopy("", "", "\"a\"", t));
  EXPECT_TRUE(IsCurrentCopy("\"b\" , \"a\"", "", "\"a\"", t));
  EXPECT_FALSE(IsCurrentCopy("\"b\"", HttpDate(t), "\"a\"", t));
}

}  // namespace
