// The page as the run makes it (TPrintEngine::RunInto): the same bytes as the
// page kept whole, its first part out with the first record and never more
// held than a window of the records; what needs the run's end (page counts,
// a report header of the run's totals, a page shown page by page) held to
// the end; a sink that goes away stops the run. Also the page pieces'
// writing of what is final.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/ErrorCodes.h"
#include "engine/PagePieces.h"
#include "engine/ReportHTMLWriter.h"
#include "tests/engine/EngineTestSupport.h"

namespace orv::enginetest {
namespace {

// What a run wrote, and what it held while it wrote.
class TWatchingSink final : public TPageSink {
 public:
  const TPrintEngine* engine = nullptr;
  int refuseAfter = -1;    // writes taken before it refuses; -1: never
  int throwAfter = -1;     // writes taken before it throws; -1: never
  bool throwsText = true;  // a std::exception, else an int
  std::string css, html;
  int begins = 0, writes = 0;
  int pagesAtBegin = -1;
  int recordsAtBegin = -1;  // the run's records when the page began
  size_t mostHeld = 0;      // the largest HTML the engine held at a write

  bool Begin(std::string_view stylesheet, int pages) override {
    ++begins;
    css = stylesheet;
    pagesAtBegin = pages;
    recordsAtBegin = engine->RecordCount();
    return true;
  }
  bool Write(std::string_view part) override {
    if (refuseAfter >= 0 && writes >= refuseAfter) return false;
    if (throwAfter >= 0 && writes >= throwAfter) {
      if (throwsText) throw std::runtime_error("the disk is full");
      throw 7;
    }
    ++writes;
    html += part;
    mostHeld = std::max(mostHeld, engine->HtmlSize());
    return true;
  }
};

class StreamedRunTest : public TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Open(kScratchDb);
  }

  // seq1600 in number order with its three fields in the body.
  static std::unique_ptr<TWrenReport> Numbers() {
    auto report = NewReport(kScratchDb);
    AddTable(*report, "seq1600");
    report->SortField = "seq1600.n";
    AddData(report->body, "seq1600", "n");
    AddData(report->body, "seq1600", "g");
    AddData(report->body, "seq1600", "h");
    report->body.height = "5";
    return report;
  }

  TWatchingSink Stream(TWrenReport& report, bool& ok) {
    TWatchingSink sink;
    TPrintEngine engine(store_, SessionFolder(), report);
    sink.engine = &engine;
    ok = engine.RunInto(sink);
    EXPECT_EQ(engine.Streamed(), sink.begins > 0);
    return sink;
  }
};

using TChange = std::function<void(TWrenReport&)>;

struct TStreamCase {
  const char* name;
  TChange change;
  bool streamed;  // goes out as it is made (else held to the end)
};

void GroupOnG(TWrenReport& r) {
  TWRGroup& group = AddGroup(r, "seq1600", "g");
  AddData(group.header, "seq1600", "g");
  // The header shows what only its run's end tells.
  AddSummary(group.header, "seq1600", "n", "count");
  AddSummary(group.footer, "seq1600", "n", "sum");
  AddSpecial(group.footer, "runningtotal");
  group.header.height = "6";
  group.footer.height = "6";
}

const TStreamCase kStreamCases[] = {
    {"a plain list", [](TWrenReport&) {}, true},
    {"a list with page footers and page numbers in the body",
     [](TWrenReport& r) {
       r.showpagefooter = true;
       r.pagefooter.height = "8";
       AddSpecial(r.pagefooter, "pageno");
       AddSpecial(r.body, "pageno");
       AddSpecial(r.body, "runningtotal");
     },
     true},
    {"a report header of labels and pictures",
     [](TWrenReport& r) {
       r.header.height = "12";
       AddLabel(r.header, "Numbers <&> more");
       AddSpecial(r.header, "date");
     },
     true},
    {"one group level", GroupOnG, true},
    {"two group levels",
     [](TWrenReport& r) {
       GroupOnG(r);
       TWRGroup& inner = AddGroup(r, "seq1600", "h");
       AddData(inner.header, "seq1600", "h");
       AddSummary(inner.footer, "seq1600", "n", "max");
       inner.header.height = "5";
       inner.footer.height = "5";
     },
     true},
    {"a grand total in the report footer",
     [](TWrenReport& r) {
       GroupOnG(r);
       AddSummary(r.footer, "seq1600", "n", "sum");
       r.footer.height = "8";
     },
     true},
    {"page N of M in the page header",
     [](TWrenReport& r) {
       r.showpageheader = true;
       r.pageheader.height = "8";
       AddSpecial(r.pageheader, "pageof");
     },
     false},
    {"the record count in the report header",
     [](TWrenReport& r) {
       r.header.height = "8";
       AddSpecial(r.header, "totalrecords");
     },
     false},
    {"a sum in the report header",
     [](TWrenReport& r) {
       r.header.height = "8";
       AddSummary(r.header, "seq1600", "n", "sum");
     },
     false},
    {"shown page by page", [](TWrenReport& r) { r.split = true; }, false},
    {"page by page and grouped",
     [](TWrenReport& r) {
       GroupOnG(r);
       r.split = true;
     },
     false},
};

TEST_F(StreamedRunTest, ThePageIsTheKeptPageAndGoesOutAsSoonAsItCan) {
  for (const TStreamCase& c : kStreamCases) {
    SCOPED_TRACE(c.name);
    auto kept = Numbers();
    c.change(*kept);
    const TRunResult whole = RunReport(*kept);
    ASSERT_TRUE(whole.ok) << whole.code << " " << whole.detail;

    auto streamed = Numbers();
    c.change(*streamed);
    bool ok = false;
    const TWatchingSink sink = Stream(*streamed, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(sink.html == whole.html)
        << sink.html.size() << " bytes against " << whole.html.size();
    EXPECT_EQ(sink.css, whole.css);
    EXPECT_EQ(sink.begins, 1);
    if (c.streamed) {
      // Out with the first record; never more held than a run of the
      // outermost group, a small part of the page.
      EXPECT_EQ(sink.recordsAtBegin, 1);
      EXPECT_EQ(sink.pagesAtBegin, 0);
      EXPECT_GT(sink.writes, 16);
      EXPECT_LT(sink.mostHeld, whole.html.size() / 8) << "of " << whole.html.size();
    } else {
      // Held to the end, when the page count is known.
      EXPECT_EQ(sink.recordsAtBegin, 1600);
      EXPECT_EQ(sink.pagesAtBegin, whole.pages);
    }
  }
}

TEST_F(StreamedRunTest, ASinkThatGoesAwayStopsTheRun) {
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "grouped" : "plain");
    auto report = Numbers();
    if (grouped) GroupOnG(*report);
    TWatchingSink sink;
    sink.refuseAfter = 5;
    TPrintEngine engine(store_, SessionFolder(), *report);
    sink.engine = &engine;
    EXPECT_FALSE(engine.RunInto(sink));
    EXPECT_EQ(engine.ErrorCode(), kErrRunCancelled);
    EXPECT_TRUE(engine.Streamed());
    EXPECT_LT(engine.RecordCount(), 1600);
  }
  // The store's connection serves the next run.
  auto again = Numbers();
  EXPECT_TRUE(RunReport(*again).ok);
}

// A fault thrown under the run ends it with the engine's code and its
// reason, never as a detail on a success code.
TEST_F(StreamedRunTest, AFaultUnderTheRunIsTheEnginesError) {
  const struct {
    bool text;
    const char* detail;
  } cases[] = {{true, "the run stopped on a fault: the disk is full"},
               {false, "the run stopped on a fault: an unknown exception"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    auto report = Numbers();
    TWatchingSink sink;
    sink.throwAfter = 3;
    sink.throwsText = c.text;
    TPrintEngine engine(store_, SessionFolder(), *report);
    sink.engine = &engine;
    EXPECT_FALSE(engine.RunInto(sink));
    EXPECT_EQ(engine.ErrorCode(), kErrUnknownEngine);
    EXPECT_EQ(engine.ErrorDetail(), c.detail);
  }
  // The store's connection serves the next run.
  auto again = Numbers();
  EXPECT_TRUE(RunReport(*again).ok);
}

TEST(PagePiecesTest, WhatIsFinalIsWrittenAndNoMore) {
  struct TText final : TPageSink {
    std::string text;
    bool Begin(std::string_view, int) override { return true; }
    bool Write(std::string_view part) override {
      text += part;
      return true;
    }
  } sink;
  TPagePieces pieces;
  pieces.Append({"<a>"});
  const size_t line = pieces.Store({"<line/>"});
  const size_t place = pieces.Reserve();
  pieces.Place(line);
  pieces.Append({"<b>"});
  ASSERT_TRUE(pieces.WriteReady(sink));
  EXPECT_EQ(sink.text, "<a>");  // the place is not filled yet
  EXPECT_EQ(pieces.Bytes(), 7u + 3u);
  pieces.Fill(place, "<header/>");
  pieces.Append({"<p>", PageSpecialText("pageof", 2), "</p>"});
  pieces.Append({"<c>"});
  ASSERT_TRUE(pieces.WriteReady(sink));
  // Up to the piece with the page count, which waits for the end.
  EXPECT_EQ(sink.text, "<a><header/><line/><b>");
  EXPECT_EQ(pieces.Bytes(), PageSpecialText("pageof", 2).size() + 7 + 3);
  // A place filled with nothing writes nothing and stops nothing.
  TPagePieces other;
  const size_t empty = other.Reserve();
  other.Append({"<d>"});
  other.Fill(empty, "");
  TText second;
  ASSERT_TRUE(other.WriteReady(second));
  EXPECT_EQ(second.text, "<d>");
  EXPECT_EQ(other.Bytes(), 0u);
  // The rest at the end, marks filled.
  ASSERT_TRUE(pieces.WriteTo(sink, [](std::string& to, std::string_view piece) {
    FillMarks(to, piece, {{kPageCountMarkLetter, "2"}});
  }));
  EXPECT_EQ(sink.text, "<a><header/><line/><b><p>Page 2 of 2</p><c>");
  EXPECT_EQ(pieces.Bytes(), 0u);
  // A dropped piece is let go.
  const size_t unused = pieces.Store({"never placed"});
  EXPECT_EQ(pieces.Bytes(), 12u);
  pieces.Drop(unused);
  EXPECT_EQ(pieces.Bytes(), 0u);
  EXPECT_EQ(pieces.Text(unused), "");
}

TEST(PagePiecesTest, APageWrittenAsItGrowsHoldsNoMoreThanABlock) {
  struct TCount final : TPageSink {
    size_t bytes = 0;
    bool Begin(std::string_view, int) override { return true; }
    bool Write(std::string_view part) override {
      bytes += part.size();
      return true;
    }
  } sink;
  auto residentMb = [] {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(statm);
    }
    return static_cast<double>(resident) * 4096 / 1048576;
  };
  TPagePieces pieces;
  const std::string line(1000, 'x');
  const double before = residentMb();
  for (int i = 0; i < 200000; ++i) {  // 200 MB
    pieces.Append({line});
    ASSERT_TRUE(pieces.WriteReady(sink));
    ASSERT_EQ(pieces.Bytes(), 0u);
  }
  EXPECT_EQ(sink.bytes, 200000000u);
  EXPECT_LT(residentMb() - before, 32.0);
}

}  // namespace
}  // namespace orv::enginetest
