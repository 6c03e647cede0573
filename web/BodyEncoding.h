// The compression of answers, chosen and done here rather than by the HTTP
// library (which would spend seconds on a large page with Brotli's slowest
// setting). Only this unit includes zlib, Brotli and zstd.
//
// Which coding: the one of zstd, Brotli and gzip that the client accepts with
// the highest weight (Accept-Encoding, q-values honoured), ties broken in that
// order; none when it accepts none of them. Measured on the report pages of
// the benchmarks (10,000 rows, 2.7 and 4.0 MB, compressed in 64 KiB pieces
// with a flush after each): zstd level 1 about 1,500-1,800 MB/s at 16-20:1,
// Brotli quality 1 about 1,100-1,300 MB/s at 12-15:1, gzip level 1 about
// 500-600 MB/s at 10:1; Brotli quality 5 and gzip level 6 fall to about
// 200-260 MB/s. Generated pages are made faster than gzip compresses them,
// so they take the fast levels; static files are compressed once, at the
// smallest levels, and kept.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orv {

enum class TContentCoding { kIdentity, kZstd, kBrotli, kGzip };

// The coding to answer with for a request's Accept-Encoding value.
[[nodiscard]] TContentCoding ChooseCoding(std::string_view acceptEncoding);
// Its name in Content-Encoding: "zstd", "br", "gzip"; "" for identity.
[[nodiscard]] std::string_view CodingName(TContentCoding coding);
// Whether a body of this content type gains from compression (text, scripts,
// stylesheets, XML, SVG); pictures, PDF files and workbooks do not.
[[nodiscard]] bool IsCompressibleType(std::string_view contentType);

enum class TCompression {
  kFast,      // generated answers: as fast as the page is made
  kSmallest,  // static files: once, then kept
};

// One body compressed as it is made: each Add appends what the coding gives
// for the data so far; with flush, everything added can be decoded from what
// was appended (a page sent in pieces shows as it arrives). Finish ends the
// coded stream. Ok() is false when the coding could not be set up or has
// failed; then nothing more is appended. Used by one thread at a time.
class TBodyEncoder {
 public:
  TBodyEncoder(TContentCoding coding, TCompression level);
  ~TBodyEncoder();
  TBodyEncoder(const TBodyEncoder&) = delete;
  TBodyEncoder& operator=(const TBodyEncoder&) = delete;

  [[nodiscard]] bool Ok() const;
  [[nodiscard]] bool Add(std::string_view data, bool flush, std::string& out);
  [[nodiscard]] bool Finish(std::string& out);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A whole body compressed at once; false (out unspecified) when it fails.
[[nodiscard]] bool EncodeBody(TContentCoding coding, TCompression level, std::string_view body,
                              std::string& out);

}  // namespace orv
