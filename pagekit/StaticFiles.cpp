/*
 * Hashes the names and contents of the files under a folder into one version string and puts that
 * string into the addresses pages write. OpenStaticFiles stores the version only as its last step,
 * and StaticAddress uses the plain name while it is empty. The version is one unlocked string
 * shared by all these functions, so opening and closing must not overlap with reads.
 */
#include "pagekit/StaticFiles.h"

#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace orv {

namespace fs = std::filesystem;

namespace {

std::string& Version() {
  static std::string version;
  return version;
}

}  // namespace

void OpenStaticFiles(const std::string& wwwFolder) {
  std::error_code ec;
  std::vector<fs::path> files;
  // An error ends the walk without throwing, and the files found so far are still hashed.
  for (fs::recursive_directory_iterator it(wwwFolder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  // The version must not depend on the order the folder lists its files in.
  std::sort(files.begin(), files.end());
  // A negative result means failure; the version then stays as it was.
  if (sodium_init() < 0) return;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 16);
  for (const auto& file : files) {
    // Relative names with forward slashes keep the folder's own location out of the hash.
    const std::string name = file.lexically_relative(wwwFolder).generic_string();
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened counts as empty.
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Lengths first, so that no two different sets of files hash alike.
    const std::string lengths =
        std::to_string(name.size()) + ":" + std::to_string(content.size()) + ":";
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(lengths.data()),
                              lengths.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(name.data()),
                              name.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(content.data()),
                              content.size());
  }
  unsigned char hash[16];
  crypto_generichash_final(&state, hash, sizeof hash);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string version;
  // Two digits per byte, high half first: 0xA3 gives "a3", 32 digits in all.
  for (unsigned char byte : hash) {
    version += kHex[byte >> 4];
    version += kHex[byte & 15];
  }
  Version() = version;
}

void CloseStaticFiles() { Version().clear(); }

const std::string& StaticFilesVersion() { return Version(); }

std::string StaticAddress(std::string_view fileName) {
  if (Version().empty()) return std::string(fileName);
  return std::string(kStaticPrefix) + Version() + "/" + std::string(fileName);
}

}  // namespace orv
