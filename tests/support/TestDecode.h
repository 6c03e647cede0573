// Test helper: the decoders of the content codings the server answers with,
// so a test reads what a browser would show.
#pragma once

#include <string>
#include <string_view>

namespace orv::test {

// body decoded from the coding named as in Content-Encoding ("zstd", "br",
// "gzip"; "" or "identity": as it is). False when it is not a complete,
// valid stream of that coding; decoded then holds what could be decoded.
bool DecodeBody(std::string_view coding, std::string_view body, std::string& decoded);

}  // namespace orv::test
