// The external PDF renderer on its own: the renderer's command line and files, a renderer
// that cannot start, fails or hangs, and WeasyPrint through tools/render-pdf.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "base/FileNames.h"
#include "base/Settings.h"
#include "run/PdfRenderer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;

namespace {

// The adapter is taken from the source tree the test was built from, so no installed copy is
// needed.
const std::string kAdapter = std::string(ORVANDEL_SOURCE_DIR) + "/tools/render-pdf";

bool Has(const std::string& body, const std::string& text) {
  return body.find(text) != std::string::npos;
}

// A report's HTML and stylesheet for PDF output, as the engine writes them:
// report header, page header (with "Page N of M"), page footer, 80 body
// blocks of 8 mm, report footer.
void SampleReport(std::string& html, std::string& css) {
  html =
      "<div id=\"reportheader\"><span class=\"headerlabel1\">Customer List</span>\n</div>\r\n"
      "<div id=\"pageheader\">\n<span class=\"pageheaderlabel1\">Shop customers</span>\n"
      "<span class=\"pageheaderspecial1\" style=\"content: 'Page ' counter(page) ' of ' "
      "counter(pages)\"></span>\n</div>"
      "<div id=\"pagefooter\">\n<span class=\"pagefooterlabel1\">Confidential</span>\n</div>";
  // An A4 page of 297 mm less margins of 27 mm above and below leaves 243 mm, room for 30 whole
  // blocks of 8 mm. 80 blocks therefore need three pages.
  for (int i = 1; i <= 80; ++i) {
    html += "<div class=\"groupbody\">\n<span class=\"bodyfield1\">Customer " + std::to_string(i) +
            "</span>\n</div>\n\r\n";
  }
  html += "<div id=\"reportfooter\"><span class=\"footerlabel1\">End of report</span>\n</div>\r\n";
  // The header and footer use Prince's syntax: flow: static(header) takes the block out of the
  // text, and content: flow(header) places it in the margin of the pages. The block width of 178
  // mm is A4's 210 mm less the two side margins of 16 mm. Lone carriage returns between the
  // declarations are deliberate input.
  css =
      "\r\n@page {\r  size : A4 portrait;\r  margin : 27mm 16mm 27mm 16mm !important ;\r"
      "  @bottom { content: flow(footer) }\r  @top { content: flow(header) }\r}\r\n\r\n"
      ".bodyfield1 {\r  left : 10px;\r  top : 5px;\r  z-index : 100;\r }\r\n\r\n"
      ".pageheaderspecial1 {\rposition : relative;\r  left : 300px;\r  top : 0px;\r }\r\n\r\n"
      "span {\r  position : absolute;\r }\r\n\r\n"
      "#pageheader {\rposition : absolute;\r  flow: static(header)\r }\r\n\r\n"
      "#pagefooter {\r  flow: static(footer) }\r\n\r\n"
      ".groupbody {\r  height : 8mm;\r  width : 178mm;\r  position : relative;\r }";
}

// Gives a test its own home folder and a session folder inside it. Configure must come before
// Render and Files, because it creates the session folder both work in. Render leaves its results
// in pdf_ and status_.
class RenderPdfTest : public ::testing::Test {
 protected:
  // Loads settings naming the renderer, allowed as "--renderer" would; the
  // folder's name has a blank in it.
  void Configure(const std::string& renderer, int timeoutSeconds = 60) {
    // This replaces the allowed list and does not add to it, so a renderer configured earlier in
    // the same test is no longer allowed.
    SetAllowedRenderers({renderer});
    home_.WriteSettings("[Settings]\r\nPrincePath=" + renderer +
                        "\r\nRendererTimeout=" + std::to_string(timeoutSeconds) + "\r\n");
    TModuleSettings module;
    module.homeFolder = home_.Path();
    LoadSettings(module);
    // The closing slash matters, since file names are appended to the folder as they are. The
    // blank would split a path in two if the command line went through a shell unquoted.
    folder_ = home_.Path() + "my session/";
    fs::create_directories(folder_);
  }

  // The report name serves as a pattern: a run's files take its folder and base name, with a part
  // of their own added. No TempReport.xml has to exist. The result says whether the renderer ran,
  // not whether there is a PDF.
  bool Render(const std::string& html, const std::string& css) {
    status_ = RenderPdf(folder_ + "TempReport.xml", html, css, nullptr, pdf_);
    return status_.ok();
  }

  // The folder's file names, each run's own name written as "TempReport-RUN".
  [[nodiscard]] std::set<std::string> Files() const {
    std::set<std::string> names;
    // A run's own part is eight letters or digits from 1 to 9. A name of another form stays as it
    // is and so fails the comparison in the test. Files of two runs with the same extension fall
    // together in the set.
    for (const auto& entry : fs::directory_iterator(folder_))
      names.insert(std::regex_replace(entry.path().filename().string(),
                                      std::regex("^TempReport-[a-zA-Z1-9]{8}\\."),
                                      "TempReport-RUN."));
    return names;
  }

  TTestHome home_;
  // Ends in a slash; empty until Configure has run.
  std::string folder_;
  std::string pdf_;  // the last run's PDF
  TStatus status_;    // the last run's
};

TEST_F(RenderPdfTest, TheRendererGetsOneArgumentPerPathAndCrLfLines) {
  const std::string renderer = home_.Path() + "fake-renderer";
  WriteExecutable(renderer,
                  "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                  "cp \"$1\" \"$0.html\"\n"
                  "echo made > \"$5\"\n");
  Configure(renderer);
  // The input mixes the three kinds of line end and has none after the last paragraph.
  ASSERT_TRUE(Render("<p>one</p>\n<p>two</p>\r\n<p>three</p>\r<p>four</p>", "p {}"));
  // Checks the length alone, as the eight characters differ from run to run: 11 for "TempReport-",
  // 8 for the run and 4 for the extension make 23.
  ASSERT_EQ(ExtractFileName(pdf_).size(), std::string("TempReport-12345678.PDF").size()) << pdf_;
  const std::string run = pdf_.substr(0, pdf_.size() - 4);  // folder + the run's name
  const std::string expected = run + ".HTML\n-s\n" + run + ".CSS\n-o\n" + run +
                               ".PDF\n--log=" + run +
                               ".log\n--baseurl=" + CurrentSettings().imagesFolder + "\n";
  EXPECT_EQ(ReadFile(renderer + ".args"), expected);
  // Each line end became CR LF, the lone CR included, and the last line was given one too.
  EXPECT_EQ(ReadFile(renderer + ".html"),
            "<p>one</p>\r\n<p>two</p>\r\n<p>three</p>\r\n<p>four</p>\r\n");
  // A run that worked removes its HTML and stylesheet. The log stays under a fixed name, although
  // the renderer is told a log path with the run's name.
  EXPECT_EQ(Files(), (std::set<std::string>{"TempReport-RUN.PDF", "tempreport.log"}));
  EXPECT_EQ(ReadFile(pdf_), "made\n");
  // The PDF may be read and written by its owner alone, even though the script creates it without
  // asking for any mode.
  EXPECT_EQ(fs::status(pdf_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(status_.code(), 0);

  // Each run has files of its own: a second run leaves the first one's PDF.
  const std::string first = pdf_;
  ASSERT_TRUE(Render("<p>again</p>", "p {}"));
  EXPECT_NE(pdf_, first);
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(pdf_));
}

// A program that is missing and a text file that is no program fail in the same way. Both are on
// the allowed list, so the error comes from the start and not from the check of the list.
TEST_F(RenderPdfTest, AProgramThatCannotStartLeavesTheInputFiles) {
  home_.WriteFile("plain.txt", "text\n");
  for (const std::string& renderer : {home_.Path() + "missing", home_.Path() + "plain.txt"}) {
    SCOPED_TRACE(renderer);
    Configure(renderer);
    EXPECT_FALSE(Render("<p>x</p>", "p {}"));
    EXPECT_EQ(status_.code(), 900);
    EXPECT_TRUE(Has(status_.detail(), "Cannot start the PDF renderer"));
    // Unlike after a run, the input files stay, and the caller gets an empty PDF name.
    EXPECT_TRUE(Files().count("TempReport-RUN.HTML"));
    EXPECT_TRUE(Files().count("TempReport-RUN.CSS"));
    EXPECT_FALSE(Files().count("TempReport-RUN.PDF"));
    EXPECT_TRUE(pdf_.empty());
    // Empties the folder, or the second round would find the first round's files and pass without
    // having written its own.
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
  }
}

TEST_F(RenderPdfTest, OnlyARendererAllowedAtStartIsRun) {
  const std::string renderer = home_.Path() + "own-program";
  WriteExecutable(renderer, "#!/bin/sh\ntouch \"$0.ran\"\n");
  Configure(renderer);
  // The settings are already loaded and still name the renderer. Changing the list afterwards
  // shows that the run itself consults it.
  SetAllowedRenderers({home_.Path() + "another"});
  EXPECT_FALSE(Render("<p>x</p>", "p {}"));
  EXPECT_EQ(status_.code(), 900);
  EXPECT_TRUE(Has(status_.detail(), "is not one this server may run"));
  // The script would have left this file behind had it been started.
  EXPECT_FALSE(fs::exists(renderer + ".ran"));
  // The refusal comes before any file is written, whereas a program that cannot start leaves its
  // HTML and stylesheet.
  EXPECT_TRUE(Files().empty());
}

TEST_F(RenderPdfTest, AFailedRunLeavesNoOldPdfAndAHungOneIsStopped) {
  const std::string failing = home_.Path() + "failing";
  // The message goes to standard error, and the test expects to find it in the log.
  WriteExecutable(failing, "#!/bin/sh\necho 'cannot render' >&2\nexit 3\n");
  Configure(failing);
  // It ran, so the call succeeds; there is no PDF and the log says why.
  EXPECT_TRUE(Render("<p>x</p>", "p {}"));
  EXPECT_FALSE(fs::exists(pdf_));
  // The program ran, so the input files are removed even though it ended with code 3.
  EXPECT_EQ(Files(), (std::set<std::string>{"tempreport.log"}));
  EXPECT_TRUE(Has(ReadFile(folder_ + "tempreport.log"), "cannot render"));

  const std::string hanging = home_.Path() + "hanging";
  // The script waits for a child process of its own that sleeps for 60 s, far beyond the limit of
  // 1 s set below.
  WriteExecutable(hanging, "#!/bin/sh\nsleep 60 &\nwait\n");
  Configure(hanging, 1);
  // Reaching the time limit counts as an error of the call with code 900, whereas a renderer that
  // ends by itself with a failure code does not.
  EXPECT_FALSE(Render("<p>x</p>", "p {}"));
  EXPECT_EQ(status_.code(), 900);
  EXPECT_TRUE(
      Has(ReadFile(folder_ + "tempreport.log"), "stopped at its time limit (RendererTimeout=1 s)"));
  // The stopped run leaves neither input files nor half a PDF, just the log that gives the reason.
  EXPECT_EQ(Files(), (std::set<std::string>{"tempreport.log"}));
}

TEST_F(RenderPdfTest, WeasyPrintRepeatsThePageHeaderOnEveryPage) {
  if (!WeasyPrintInstalled()) GTEST_SKIP() << "WeasyPrint is not installed";
  Configure(kAdapter);
  std::string html, css;
  SampleReport(html, css);
  ASSERT_TRUE(Render(html, css));
  EXPECT_EQ(Files(), (std::set<std::string>{"TempReport-RUN.PDF", "tempreport.log"}));
  EXPECT_EQ(fs::status(pdf_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::vector<std::string> pages = PdfPages(pdf_);
  // Stops the test on another count, because pages[0] and pages[2] are read below. The log is
  // printed to show what the renderer said.
  ASSERT_EQ(pages.size(), 3u) << ReadFile(folder_ + "tempreport.log");
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_TRUE(Has(pages[i], "Shop customers"));
    EXPECT_TRUE(Has(pages[i], "Confidential"));
    // Both numbers are checked: the page's own and the total, which the renderer knows only after
    // laying out the whole report.
    EXPECT_TRUE(Has(pages[i], "Page " + std::to_string(i + 1) + " of 3"));
  }
  // The line end belongs to the text searched for; without it "Customer 20" would match as well.
  EXPECT_TRUE(Has(pages[0], "Customer 2\n"));
  EXPECT_TRUE(Has(pages[2], "Customer 80\n"));
  EXPECT_TRUE(Has(pages[2], "End of report"));
}

// The renderer fetches the run's own files and the pictures of the images
// folder, and nothing else: no other server, no other file of this one.
TEST_F(RenderPdfTest, WeasyPrintFetchesNothingButTheRunsFilesAndThePictures) {
  if (!WeasyPrintInstalled()) GTEST_SKIP() << "WeasyPrint is not installed";
  // A server of another site on this host that counts who comes.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, so the system picks a free one, and getsockname reads back which one
  // it was. A fixed port could be taken by another program.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The system completes connections while the test is busy rendering and queues them, so a
  // visitor is still there to be counted afterwards.
  ASSERT_EQ(::listen(listener, 16), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string site = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  Configure(kAdapter);
  const std::string images = CurrentSettings().imagesFolder;
  fs::copy_file(std::string(ORVANDEL_SOURCE_DIR) + "/www/20x20.gif", images + "grid.gif",
                fs::copy_options::overwrite_existing);
  fs::copy_file(std::string(ORVANDEL_SOURCE_DIR) + "/www/20x20.gif", folder_ + "chart.gif",
                fs::copy_options::overwrite_existing);
  home_.WriteFile("secret.txt", "not for the PDF");
  // The link lies in the images folder and has a picture's name but leads outside it. It must be
  // judged by where it leads.
  fs::create_symlink(home_.Path() + "secret.txt", images + "linked.gif");
  // Four references must be refused: the remote stylesheet, the remote picture, the system file
  // and the link. The last two, grid.gif in the images folder and chart.gif in the run's folder,
  // are allowed.
  const std::string html = "<!DOCTYPE html>\n<html><head><link rel=\"stylesheet\" href=\"" + site +
                           "/linked.css\"/></head><body>\n<p>Report</p>\n"
                           "<img src=\"" +
                           site +
                           "/remote.png\"/>\n"
                           "<img src=\"file:///etc/passwd\"/>\n"
                           "<img src=\"file://" +
                           images +
                           "linked.gif\"/>\n"
                           "<img src=\"file://" +
                           images +
                           "grid.gif\"/>\n"
                           "<img src=\"file://" +
                           folder_ +
                           "chart.gif\"/>\n"
                           "</body></html>\n";
  // The stylesheet tries two more ways out, an import and a background picture.
  const std::string css = "@import url(" + site +
                          "/imported.css);\r\n"
                          "body {\r  background-image : url(" +
                          site + "/background.png);\r }";
  // Refused references do not fail the run; the PDF is made without them.
  ASSERT_TRUE(Render(html, css));
  ASSERT_FALSE(pdf_.empty());
  EXPECT_TRUE(fs::exists(pdf_));
  int came = 0;
  // The listener does not block, so accept returns -1 at once when nobody is waiting, and that
  // ends the loop.
  while (true) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) break;
    ::close(client);
    ++came;
  }
  ::close(listener);
  EXPECT_EQ(came, 0) << "the renderer reached another server";
  const std::string log = ReadFile(folder_ + "tempreport.log");
  // The log must name these addresses one by one. That shows the renderer came to the reference
  // and turned it down, which the count of 0 visitors alone would not prove.
  for (const std::string& refused :
       {site + "/linked.css", site + "/remote.png", std::string("file:///etc/passwd"),
        "file://" + images + "linked.gif", site + "/imported.css", site + "/background.png"}) {
    SCOPED_TRACE(refused);
    EXPECT_TRUE(Has(log, "refused to fetch " + refused)) << log;
  }
  // The two allowed pictures are checked by the absence of a refusal in the log.
  EXPECT_FALSE(Has(log, "refused to fetch file://" + images + "grid.gif")) << log;
  EXPECT_FALSE(Has(log, "refused to fetch file://" + folder_ + "chart.gif")) << log;
}

}  // namespace
