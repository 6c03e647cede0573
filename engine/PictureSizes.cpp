#include "engine/PictureSizes.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/FastStringFuncs.h"

namespace orv {

namespace {

// Sequential reads over a file; every failure (end of file, read error) shows
// as false so the readers can stop without a size.
class TByteReader {
 public:
  explicit TByteReader(const std::string& fileName) : file_(std::fopen(fileName.c_str(), "rb")) {}
  ~TByteReader() {
    if (file_) std::fclose(file_);
  }
  TByteReader(const TByteReader&) = delete;
  TByteReader& operator=(const TByteReader&) = delete;

  [[nodiscard]] bool IsOpen() const { return file_ != nullptr; }
  [[nodiscard]] bool Read(uint8_t* buffer, size_t count) {
    return file_ && std::fread(buffer, 1, count, file_) == count;
  }
  [[nodiscard]] bool ReadByte(uint8_t& value) { return Read(&value, 1); }
  // Skipping past the end succeeds; the next read then fails.
  [[nodiscard]] bool Skip(long count) { return file_ && std::fseek(file_, count, SEEK_CUR) == 0; }

 private:
  FILE* file_;
};

uint16_t LittleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
int32_t LittleEndian32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// The header, an optional global colour table, then blocks up to the first
// image descriptor. Extension blocks are skipped as a whole so that a 0x2C
// byte inside one (a delay time, a comment) is not taken for a descriptor;
// other bytes are passed over one at a time.
bool ReadGifSize(TByteReader& in, uint16_t& width, uint16_t& height) {
  uint8_t header[13];
  if (!in.Read(header, sizeof header)) return false;
  if (header[0] != 'G' || header[1] != 'I' || header[2] != 'F') return false;
  if (header[10] & 0x80) {
    const long tableSize = 3L * (1L << ((header[10] & 0x07) + 1));
    if (!in.Skip(tableSize)) return false;
  }
  uint8_t byte = 0;
  while (in.ReadByte(byte)) {
    if (byte == 0x2C) {
      uint8_t descriptor[10];
      if (!in.Read(descriptor, sizeof descriptor)) return false;
      width = LittleEndian16(descriptor + 4);
      height = LittleEndian16(descriptor + 6);
      return true;
    }
    if (byte == 0x21) {
      uint8_t label = 0, length = 0;
      if (!in.ReadByte(label)) return false;
      while (in.ReadByte(length) && length != 0) {
        if (!in.Skip(length)) return false;
      }
    }
  }
  return false;
}

// Markers up to the first baseline or extended start of frame.
bool ReadJpegSize(TByteReader& in, uint16_t& width, uint16_t& height) {
  uint8_t start[2];
  if (!in.Read(start, 2) || start[0] != 0xFF || start[1] != 0xD8) return false;
  for (;;) {
    uint8_t byte = 0;
    if (!in.ReadByte(byte) || byte != 0xFF) return false;
    uint8_t code = 0xFF;
    while (code == 0xFF) {
      if (!in.ReadByte(code)) return false;
    }
    if (code == 0xC0 || code == 0xC1) {
      uint8_t frame[7];
      if (!in.Read(frame, sizeof frame)) return false;
      height = BigEndian16(frame + 3);
      width = BigEndian16(frame + 5);
      return true;
    }
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
    uint8_t lengthBytes[2];
    if (!in.Read(lengthBytes, 2)) return false;
    const uint16_t length = BigEndian16(lengthBytes);
    // The length counts its own two bytes; less is a damaged file.
    if (length < 2 || !in.Skip(length - 2)) return false;
  }
}

bool ReadPngSize(TByteReader& in, uint16_t& width, uint16_t& height) {
  static constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  uint8_t header[24];
  if (!in.Read(header, sizeof header)) return false;
  for (size_t i = 0; i < sizeof kSignature; ++i)
    if (header[i] != kSignature[i]) return false;
  width = BigEndian16(header + 18);
  height = BigEndian16(header + 22);
  return true;
}

// The file header ("BM"), then either the old core header with 16-bit sizes
// or one of the later headers with signed 32-bit sizes (a negative height
// marks a top-down bitmap).
bool ReadBmpSize(TByteReader& in, uint16_t& width, uint16_t& height) {
  uint8_t header[26];
  if (!in.Read(header, sizeof header)) return false;
  if (header[0] != 'B' || header[1] != 'M') return false;
  const int32_t infoSize = LittleEndian32(header + 14);
  if (infoSize == 12) {
    width = LittleEndian16(header + 18);
    height = LittleEndian16(header + 20);
    return true;
  }
  if (infoSize < 16) return false;
  width = static_cast<uint16_t>(std::llabs(static_cast<long long>(LittleEndian32(header + 18))));
  height = static_cast<uint16_t>(std::llabs(static_cast<long long>(LittleEndian32(header + 22))));
  return true;
}

// The extension after the last "." of the last path component, upper-cased.
std::string UpperExtension(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return UpperCase(std::string_view(fileName).substr(dot));
}

}  // namespace

bool GetImageSize(const std::string& fileName, std::string& width, std::string& height) {
  struct stat info {};
  if (fileName.empty() || ::stat(fileName.c_str(), &info) != 0) return false;

  uint16_t w = 0, h = 0;
  TByteReader in(fileName);
  if (in.IsOpen() && S_ISREG(info.st_mode)) {
    const std::string ext = UpperExtension(fileName);
    bool ok = false;
    if (ext == ".GIF")
      ok = ReadGifSize(in, w, h);
    else if (ext == ".JPG" || ext == ".JPEG")
      ok = ReadJpegSize(in, w, h);
    else if (ext == ".PNG")
      ok = ReadPngSize(in, w, h);
    else if (ext == ".BMP")
      ok = ReadBmpSize(in, w, h);
    if (!ok) w = h = 0;
  }
  width = std::to_string(w);
  height = std::to_string(h);
  return true;
}

}  // namespace orv
