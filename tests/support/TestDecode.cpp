/*
 * Undoes a content coding so that a test can compare an answer with the plain text behind it.
 * DecodeBody picks a decoder by the coding's name, and the decoder runs the whole body through its
 * library in 64 KiB output steps, appending to the caller's string. Bytes are appended before the
 * verdict is known, so a stream cut off midway returns false yet leaves its readable start behind.
 */
#include "tests/support/TestDecode.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>

namespace orv::test {

namespace {

bool Gunzip(std::string_view body, std::string& out) {
  z_stream z{};
  // 31 is 15, the largest window, plus 16, which makes zlib accept the gzip wrapper and no other.
  if (inflateInit2(&z, 31) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  char buffer[65536];
  int rc = Z_OK;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  // A cut-off stream leaves the loop without Z_STREAM_END, and bytes left over after the trailer
  // fail too.
  return rc == Z_STREAM_END && z.avail_in == 0;
}

bool Unbrotli(std::string_view body, std::string& out) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  size_t availableIn = body.size();
  const auto* nextIn = reinterpret_cast<const uint8_t*>(body.data());
  BrotliDecoderResult rc = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Output may wait in the decoder's window while it asks for more input.
  while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT || BrotliDecoderHasMoreOutput(state)) {
    uint8_t buffer[65536];
    size_t availableOut = sizeof buffer;
    uint8_t* nextOut = buffer;
    rc = BrotliDecoderDecompressStream(state, &availableIn, &nextIn, &availableOut, &nextOut,
                                       nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - availableOut);
  }
  BrotliDecoderDestroyInstance(state);
  return rc == BROTLI_DECODER_RESULT_SUCCESS && availableIn == 0;
}

bool Unzstd(std::string_view body, std::string& out) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  ZSTD_inBuffer in{body.data(), body.size(), 0};
  // Starts nonzero so that an empty body still enters the loop, where it fails as cut short
  // instead of passing as a complete frame.
  size_t left = 1;
  bool ok = true;
  while (ok && (in.pos < in.size || left != 0)) {
    char buffer[65536];
    ZSTD_outBuffer buf{buffer, sizeof buffer, 0};
    left = ZSTD_decompressStream(context, &buf, &in);
    ok = !ZSTD_isError(left) && (buf.pos > 0 || in.pos < in.size || left == 0);
    out.append(buffer, buf.pos);
    if (in.pos == in.size && buf.pos < sizeof buffer && left != 0) ok = false;  // cut short
  }
  ZSTD_freeDCtx(context);
  return ok && left == 0;
}

}  // namespace

// body must not be a view of decoded, which is cleared before body is read.
bool DecodeBody(std::string_view coding, std::string_view body, std::string& decoded) {
  decoded.clear();
  if (coding.empty() || coding == "identity") {
    decoded = body;
    return true;
  }
  if (coding == "gzip") return Gunzip(body, decoded);
  if (coding == "br") return Unbrotli(body, decoded);
  if (coding == "zstd") return Unzstd(body, decoded);
  return false;
}

}  // namespace orv::test
