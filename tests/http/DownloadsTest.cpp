// Downloads (exports, PDFs, the working copy) are sent from their file piece
// by piece: a file far larger than any page arrives whole and byte for byte
// with its headers, while the server's memory grows by a small part of it;
// a run's own file is gone once sent, and also when the client leaves
// half-way. The server runs in this process, so its memory is this process's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestHome.h"
#include "web/HttpServer.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kFileBytes = size_t{50} << 20;
// Far below the file: a few pieces in flight, not the file.
constexpr long kMostGrowthKb = 12 * 1024;

// The file's byte at offset: no two neighbouring pieces alike, so a piece
// sent twice or out of order shows.
char ByteAt(size_t offset) {
  return static_cast<char>((offset * 131u) ^ (offset >> 16) ^ (offset >> 9));
}

void WriteLargeFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> piece(size_t{1} << 20);
  for (size_t offset = 0; offset < kFileBytes; offset += piece.size()) {
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = ByteAt(offset + i);
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
  ASSERT_TRUE(out.good()) << path;
}

long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, length, key) == 0) return std::atol(line.c_str() + length);
  return -1;
}

// Starts this process's peak resident size (VmHWM) afresh.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

// Whether this process still holds a descriptor on path (removed or not).
bool HeldOpen(const std::string& path) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind(path, 0) == 0) return true;
  }
  return false;
}

bool WaitUntil(const std::function<bool()>& done) {
  const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The real server on a free port whose application answers every request
// with one download, as the pages answer an export.
class DownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = home_.Path() + "sessions/run/";
    fs::create_directories(folder_);
    file_ = folder_ + "Orders-1.csv";
    WriteLargeFile(file_);
    THttpOptions options;
    options.port = 0;
    options.homeFolder = home_.Path();
    options.wwwFolder = SourceWww();
    server_ = std::make_unique<THttpServer>(options, [this](TWebRequest&, TWebResponse& res) {
      res.contentType = "text/csv; charset=utf-8";
      res.headers.Add("Content-Disposition", "attachment; filename=\"Orders.csv\"");
      res.contentFile = file_;
      res.removeContentFile = removeFile_;
    });
    ASSERT_TRUE(server_->Bind());
    thread_ = std::thread([this] { (void)server_->Serve(); });
  }
  void TearDown() override {
    if (server_) server_->Stop();
    if (thread_.joinable()) thread_.join();
  }

  TTestHome home_;
  std::string folder_, file_;
  bool removeFile_ = true;
  std::unique_ptr<THttpServer> server_;
  std::thread thread_;
};

TEST_F(DownloadsTest, ALargeFileArrivesWholeWithItsHeadersWithoutBeingHeldInMemory) {
  for (const bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "a run's own file" : "a file that stays");
    removeFile_ = removed;
    if (!fs::exists(file_)) WriteLargeFile(file_);
    httplib::Client client("127.0.0.1", server_->Port());
    client.set_read_timeout(60, 0);
    ASSERT_TRUE(ResetPeak()) << "cannot reset the peak resident size";
    const long before = StatusKb("VmRSS:");
    size_t received = 0, firstWrong = kFileBytes;
    auto res = client.Get("/", httplib::Headers{}, [&](const char* data, size_t length) {
      for (size_t i = 0; i < length && firstWrong == kFileBytes; ++i)
        if (data[i] != ByteAt(received + i)) firstWrong = received + i;
      received += length;
      return true;
    });
    const long growthKb = StatusKb("VmHWM:") - before;
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(200, res->status);
    EXPECT_EQ(kFileBytes, received);
    EXPECT_EQ(kFileBytes, firstWrong) << "the first wrong byte";
    EXPECT_EQ(std::to_string(kFileBytes), res->get_header_value("Content-Length"));
    EXPECT_EQ("text/csv; charset=utf-8", res->get_header_value("Content-Type"));
    EXPECT_EQ("attachment; filename=\"Orders.csv\"", res->get_header_value("Content-Disposition"));
    EXPECT_EQ("no-store", res->get_header_value("Cache-Control"));
    EXPECT_EQ("no-cache", res->get_header_value("Pragma"));
    EXPECT_EQ("same-origin", res->get_header_value("Referrer-Policy"));
    EXPECT_LT(growthKb, kMostGrowthKb) << "the server's memory grew by " << growthKb
                                       << " KiB for a " << (kFileBytes >> 10) << " KiB file";
    EXPECT_EQ(!removed, fs::exists(file_));
    EXPECT_TRUE(WaitUntil([&] { return !HeldOpen(file_); })) << "the file is still open";
  }
}

TEST_F(DownloadsTest, ARunsOwnFileIsGoneWhenTheClientLeavesHalfWay) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server_->Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(static_cast<ssize_t>(request.size()),
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL));
  // Some of the answer, then away.
  size_t received = 0;
  char buffer[65536];
  while (received < (size_t{1} << 20)) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0) << "the answer ended early";
    received += static_cast<size_t>(n);
  }
  ASSERT_TRUE(HeldOpen(file_)) << "the answer is still being sent";
  ::close(fd);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_TRUE(WaitUntil([&] { return !HeldOpen(file_); })) << "the removed file is still open";
}

}  // namespace
