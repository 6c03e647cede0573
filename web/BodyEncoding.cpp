/*
 * Turns a request's Accept-Encoding value into one coding and compresses answer bodies with it,
 * whole or piece by piece. Parsing works on views into the header text and keeps the highest
 * weight per coding. TBodyEncoder hands each piece to Impl::Code, which checks the state and
 * passes the data to the zlib, Brotli or zstd routine for its coding. These append to the caller's
 * string, so a body's pieces must be added in order and ended by one Finish. EncodeBody runs that
 * sequence for a body already in memory.
 */
#include "web/BodyEncoding.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "base/FastStringFuncs.h"

namespace orv {

namespace {

// The result is a view into the caller's text, so it lives no longer than that text.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The weight of one element of Accept-Encoding ("br;q=0.5"): its q
// parameter, 1 without one, 0 for one that cannot be read.
double WeightOf(std::string_view parameters) {
  // A later q replaces an earlier one. A parameter that merely starts with q, such as "quality=1",
  // is skipped below because no "=" follows the q.
  double weight = 1;
  while (!parameters.empty()) {
    const size_t semicolon = parameters.find(';');
    const std::string_view parameter = TrimSpaces(parameters.substr(0, semicolon));
    parameters =
        semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
    if (parameter.empty() || (parameter[0] != 'q' && parameter[0] != 'Q')) continue;
    const std::string_view assigned = TrimSpaces(parameter.substr(1));
    if (assigned.empty() || assigned.front() != '=') continue;
    // strtod needs a terminated string, which a view into the header is not, hence the copy.
    const std::string value(TrimSpaces(assigned.substr(1)));
    char* end = nullptr;
    weight = std::strtod(value.c_str(), &end);
    // The whole value must be a number from 0 to 1: "0.5x" stops short of the end and "1.5" is too
    // large, so both give 0. Writing !(weight >= 0) also catches NaN, for which every comparison
    // is false.
    if (value.empty() || end != value.c_str() + value.size() || !(weight >= 0) || weight > 1)
      weight = 0;
  }
  return weight;
}

// The order settles ties, and the positions here are the indices of weights in ChooseCoding.
constexpr TContentCoding kPreference[] = {TContentCoding::kZstd, TContentCoding::kBrotli,
                                          TContentCoding::kGzip};

}  // namespace

TContentCoding ChooseCoding(std::string_view acceptEncoding) {
  // Named with weight 0 differs from not named: for "*, zstd;q=0" zstd stays at 0 and is refused,
  // while Brotli and gzip take 1 from the "*", and Brotli wins as the earlier of the two.
  double weights[3] = {-1, -1, -1};  // -1: not named
  double anyOther = 0;               // "*": every coding not named
  while (!acceptEncoding.empty()) {
    const size_t comma = acceptEncoding.find(',');
    std::string_view element = acceptEncoding.substr(0, comma);
    acceptEncoding =
        comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
    const size_t semicolon = element.find(';');
    const std::string_view name = TrimSpaces(element.substr(0, semicolon));
    const double weight =
        semicolon == std::string_view::npos ? 1 : WeightOf(element.substr(semicolon + 1));
    if (name == "*") {
      anyOther = weight;
      continue;
    }
    // A coding named twice keeps its higher weight; a name that matches none of the three changes
    // nothing.
    for (size_t i = 0; i < 3; ++i)
      if (SameText(name, CodingName(kPreference[i])) ||
          (kPreference[i] == TContentCoding::kGzip && SameText(name, "x-gzip")))
        weights[i] = std::max(weights[i], weight);
  }
  TContentCoding chosen = TContentCoding::kIdentity;
  double best = 0;
  for (size_t i = 0; i < 3; ++i) {
    const double weight = weights[i] < 0 ? anyOther : weights[i];
    // Strictly greater, so an equal weight leaves the earlier coding chosen and a weight of 0 is
    // never chosen. "gzip, br;q=0.8" gives gzip, "gzip, br" gives Brotli.
    if (weight > best) {
      best = weight;
      chosen = kPreference[i];
    }
  }
  return chosen;
}

std::string_view CodingName(TContentCoding coding) {
  switch (coding) {
    case TContentCoding::kZstd:
      return "zstd";
    case TContentCoding::kBrotli:
      return "br";
    case TContentCoding::kGzip:
      return "gzip";
    case TContentCoding::kIdentity:
      break;
  }
  return {};
}

bool IsCompressibleType(std::string_view contentType) {
  // Parameters are cut off first, so "text/html; charset=utf-8" is judged as "text/html".
  const std::string_view type = TrimSpaces(contentType.substr(0, contentType.find(';')));
  return StartsText(type, "text/") || SameText(type, "application/javascript") ||
         SameText(type, "application/json") || SameText(type, "application/xml") ||
         SameText(type, "image/svg+xml");
}

// ---- The encoders ----------------------------------------------------------------

struct TBodyEncoder::Impl {
  TContentCoding coding;
  bool ok = false;
  // Set by the first finish, even one that fails; Code then refuses further calls.
  bool finished = false;
  z_stream zlib{};
  BrotliEncoderState* brotli = nullptr;
  ZSTD_CCtx* zstd = nullptr;

  Impl(TContentCoding c, TCompression level) : coding(c) {
    const bool fast = level == TCompression::kFast;
    switch (coding) {
      case TContentCoding::kGzip:
        // 31: a window of 2^15 with the gzip wrapper.
        ok = deflateInit2(&zlib, fast ? 1 : 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        break;
      case TContentCoding::kBrotli:
        // Null allocator arguments select the library's default allocation.
        brotli = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
        ok = brotli != nullptr &&
             BrotliEncoderSetParameter(brotli, BROTLI_PARAM_QUALITY, fast ? 1 : 11) &&
             BrotliEncoderSetParameter(brotli, BROTLI_PARAM_LGWIN, fast ? 18 : 22) &&
             BrotliEncoderSetParameter(brotli, BROTLI_PARAM_MODE, BROTLI_MODE_TEXT);
        break;
      case TContentCoding::kZstd:
        zstd = ZSTD_createCCtx();
        ok = zstd != nullptr &&
             !ZSTD_isError(ZSTD_CCtx_setParameter(zstd, ZSTD_c_compressionLevel, fast ? 1 : 19));
        break;
      case TContentCoding::kIdentity:
        ok = true;
        break;
    }
  }
  ~Impl() {
    if (coding == TContentCoding::kGzip && ok) deflateEnd(&zlib);
    if (brotli) BrotliEncoderDestroyInstance(brotli);
    if (zstd) ZSTD_freeCCtx(zstd);
  }

  // Codes data; mode: 0 go on, 1 flush, 2 finish.
  bool Code(std::string_view data, int mode, std::string& out) {
    if (!ok || finished) return false;
    if (mode == 2) finished = true;
    switch (coding) {
      case TContentCoding::kIdentity:
        out += data;
        return true;
      case TContentCoding::kGzip:
        // The result is kept in ok, so one failure makes every later call return false.
        return ok = Gzip(data, mode, out);
      case TContentCoding::kBrotli:
        return ok = Brotli(data, mode, out);
      case TContentCoding::kZstd:
        return ok = Zstd(data, mode, out);
    }
    return false;
  }

  // Room for the coded output grows in steps at the end of out.
  static constexpr size_t kStep = size_t{64} << 10;

  bool Gzip(std::string_view data, int mode, std::string& out) {
    // zlib declares its input pointer non-const, but deflate only reads from it.
    zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zlib.avail_in = static_cast<uInt>(data.size());
    const int flush = mode == 2 ? Z_FINISH : mode == 1 ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    for (;;) {
      // The address is taken anew in each round because resize may move the string; for the same
      // reason data must not point into out. After deflate the unused room is cut off: 300 bytes
      // written leave out at size at + 300.
      const size_t at = out.size();
      out.resize(at + kStep);
      zlib.next_out = reinterpret_cast<Bytef*>(out.data() + at);
      zlib.avail_out = static_cast<uInt>(kStep);
      const int rc = deflate(&zlib, flush);
      out.resize(at + kStep - zlib.avail_out);
      if (rc == Z_STREAM_END) return true;
      // Z_BUF_ERROR only says that no progress was possible, as can happen when an empty piece is
      // added, so it is not a failure by itself.
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      // Done once the input is taken and the output did not fill its room;
      // finishing goes on to the stream's end.
      if (zlib.avail_out > 0 && (mode != 2 || rc == Z_BUF_ERROR))
        return zlib.avail_in == 0 && mode != 2;
    }
  }

  bool Brotli(std::string_view data, int mode, std::string& out) {
    const BrotliEncoderOperation operation = mode == 2   ? BROTLI_OPERATION_FINISH
                                             : mode == 1 ? BROTLI_OPERATION_FLUSH
                                                         : BROTLI_OPERATION_PROCESS;
    // The library advances availableIn and nextIn itself, so they are set once, outside the loop,
    // and each round goes on where the last one stopped.
    size_t availableIn = data.size();
    const auto* nextIn = reinterpret_cast<const uint8_t*>(data.data());
    for (;;) {
      const size_t at = out.size();
      out.resize(at + kStep);
      size_t availableOut = kStep;
      auto* nextOut = reinterpret_cast<uint8_t*>(out.data() + at);
      if (!BrotliEncoderCompressStream(brotli, operation, &availableIn, &nextIn, &availableOut,
                                       &nextOut, nullptr)) {
        out.resize(at);
        return false;
      }
      out.resize(at + kStep - availableOut);
      // Input may be used up while coded bytes still wait inside the encoder; returning then would
      // hold back part of a flush.
      if (availableIn > 0 || BrotliEncoderHasMoreOutput(brotli)) continue;
      if (mode == 2 && !BrotliEncoderIsFinished(brotli)) continue;
      return true;
    }
  }

  bool Zstd(std::string_view data, int mode, std::string& out) {
    const ZSTD_EndDirective directive = mode == 2   ? ZSTD_e_end
                                        : mode == 1 ? ZSTD_e_flush
                                                    : ZSTD_e_continue;
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    for (;;) {
      const size_t at = out.size();
      out.resize(at + kStep);
      ZSTD_outBuffer buffer{out.data() + at, kStep, 0};
      // The meaning of the result depends on the directive: for flush and end it is what remains
      // to be written, for continue only a hint about the next input size, which is why that case
      // looks at in.pos instead.
      const size_t left = ZSTD_compressStream2(zstd, &buffer, &in, directive);
      out.resize(at + buffer.pos);
      if (ZSTD_isError(left)) return false;
      // continue: done once the input is taken; flush and end: once nothing is left.
      if (directive == ZSTD_e_continue ? in.pos == in.size : left == 0) return true;
    }
  }
};

TBodyEncoder::TBodyEncoder(TContentCoding coding, TCompression level)
    : impl_(std::make_unique<Impl>(coding, level)) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
TBodyEncoder::~TBodyEncoder() = default;

bool TBodyEncoder::Ok() const { return impl_->ok; }

bool TBodyEncoder::Add(std::string_view data, bool flush, std::string& out) {
  return impl_->Code(data, flush ? 1 : 0, out);
}

// Finishing passes no data, so for identity it appends nothing and only closes the encoder to
// further calls.
bool TBodyEncoder::Finish(std::string& out) { return impl_->Code({}, 2, out); }

bool EncodeBody(TContentCoding coding, TCompression level, std::string_view body,
                std::string& out) {
  // Cleared before body is read, so body must not be a view of out.
  out.clear();
  TBodyEncoder encoder(coding, level);
  return encoder.Add(body, false, out) && encoder.Finish(out);
}

}  // namespace orv
