/*
 * Builds small picture files in memory, writes each to a test folder and checks the width and
 * height texts that GetImageSize gives for it. The PNG, GIF and BMP builders put their headers
 * together byte by byte, while the JPEGs come from libjpeg. Broken variants are cut from the good
 * ones by byte offset, so a change to a builder's layout can shift what a case tests. A file that
 * exists but cannot be read as a picture is expected to give true with "0" and "0"; a missing one
 * gives false.
 */
#include <gtest/gtest.h>

#include "engine/PictureSizes.h"

// clang-format off
#include <cstdio>  // libjpeg's header needs FILE and size_t declared first
#include <jpeglib.h>
// clang-format on

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TestServer.h"

namespace orv {
namespace {

using Bytes = std::string;

// The masks keep the low 16 bits, so 0x1234 becomes 34 12 and a negative size cast to unsigned
// still gives its two's complement bytes.
void Put16LE(Bytes& b, unsigned v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
void Put32LE(Bytes& b, uint32_t v) {
  Put16LE(b, v & 0xFFFF);
  Put16LE(b, v >> 16);
}
void Put32BE(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
}

// Signature and IHDR chunk only, 33 bytes in all. Width sits at offset 16 and height at 20, so a
// cut at 20 bytes loses the height. The 13 is the chunk's data length, 4 + 4 + 5.
Bytes Png(uint32_t width, uint32_t height) {
  Bytes b("\x89PNG\r\n\x1A\n", 8);
  Put32BE(b, 13);
  b += "IHDR";
  Put32BE(b, width);
  Put32BE(b, height);
  b += Bytes("\x08\x02\x00\x00\x00", 5);
  Put32BE(b, 0);  // CRC, not checked by a size reader
  return b;
}

// A GIF whose logical screen differs from its first image, with a full
// 256-colour table and a graphic control extension that both hold 0x2C
// bytes, so only a reader that skips them finds the real descriptor.
Bytes Gif(bool colourTable) {
  Bytes b = "GIF89a";
  Put16LE(b, 500);
  Put16LE(b, 400);
  // The top bit announces a colour table and the low three bits give its size: 2 to the power 7 +
  // 1 = 256 entries of 3 bytes.
  b += static_cast<char>(colourTable ? 0xF7 : 0x00);
  b += Bytes("\x00\x00", 2);
  if (colourTable)
    for (int i = 0; i < 256; ++i) b += Bytes{static_cast<char>(i), ',', static_cast<char>(255 - i)};
  b += Bytes("\x21\xF9\x04\x00\x2C\x00\x00\x00", 8);  // delay 0x2C
  b += ',';
  // Left and top come before the size, so a reader that took the first two numbers would answer
  // 3x4.
  Put16LE(b, 3);
  Put16LE(b, 4);
  Put16LE(b, 300);
  Put16LE(b, 200);
  // These 7 bytes follow the height, so a cut of 8 bytes from the end also takes the height's high
  // byte.
  b += Bytes("\x00\x02\x02\x4C\x01\x00\x3B", 7);
  return b;
}

// An infoSize of 12 selects the header with 16-bit sizes. Any other value must be at least 16, the
// bytes written before the zero padding, or infoSize - 16 wraps round.
Bytes Bmp(int32_t width, int32_t height, uint32_t infoSize = 40) {
  Bytes b = "BM";
  Put32LE(b, 14 + infoSize);
  Put32LE(b, 0);
  Put32LE(b, 14 + infoSize);
  Put32LE(b, infoSize);
  if (infoSize == 12) {
    Put16LE(b, static_cast<unsigned>(width));
    Put16LE(b, static_cast<unsigned>(height));
    Put16LE(b, 1);
    Put16LE(b, 24);
  } else {
    Put32LE(b, static_cast<uint32_t>(width));
    Put32LE(b, static_cast<uint32_t>(height));
    Put16LE(b, 1);
    Put16LE(b, 24);
    b += Bytes(infoSize - 16, '\0');
  }
  return b;
}

// A real JPEG from libjpeg, baseline or progressive.
Bytes Jpeg(int width, int height, bool progressive) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates the memory and leaves it to the caller, so it is copied
  // out before the free below.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3, 0x80);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

struct TSizeCase {
  const char* name;
  const char* file;
  Bytes bytes;
  const char* width;
  const char* height;
};

TEST(PictureSizesTest, ReadsHeadersAndGivesZeroForWhatItCannotRead) {
  const Bytes baseline = Jpeg(33, 17, false);
  const Bytes progressive = Jpeg(40, 30, true);
  // Fill bytes before a marker and an application segment before the frame.
  const Bytes padded = Bytes("\xFF\xD8\xFF\xFF\xE1\x00\x04\xC0\x00", 9) + baseline.substr(2);
  const Bytes gif = Gif(true);
  const Bytes bmp = Bmp(120, -80);
  // PNG sizes keep their low 16 bits: 0x10280 gives 0x0280 = 640. The cut at find + 6 leaves the
  // frame's marker, length, precision and one byte of its height.
  const std::vector<TSizeCase> cases = {
      {"png 640x480", "a.png", Png(640, 480), "640", "480"},
      {"png upper-case extension", "a.PNG", Png(32, 16), "32", "16"},
      {"png low halves of big sizes", "big.png", Png(0x10280, 0x200F0), "640", "240"},
      {"baseline jpeg", "b.jpg", baseline, "33", "17"},
      {"jpeg extension", "b.Jpeg", baseline, "33", "17"},
      {"jpeg with fill and app segment", "p.jpg", padded, "33", "17"},
      {"progressive jpeg", "c.jpg", progressive, "0", "0"},
      {"gif 256-colour table", "d.gif", gif, "300", "200"},
      {"gif without table", "e.gif", Gif(false), "300", "200"},
      {"bmp top-down", "f.bmp", bmp, "120", "80"},
      {"bmp bottom-up", "g.bmp", Bmp(64, 48), "64", "48"},
      {"bmp core header", "h.bmp", Bmp(20, 10, 12), "20", "10"},
      {"unknown extension", "a.tif", Png(640, 480), "0", "0"},
      {"no extension", "png", Png(640, 480), "0", "0"},
      {"empty file", "z.png", "", "0", "0"},
      {"png truncated", "t.png", Png(640, 480).substr(0, 20), "0", "0"},
      {"png bad signature", "s.png", "\x89PNX" + Png(640, 480).substr(4), "0", "0"},
      {"jpeg truncated before frame", "t.jpg", baseline.substr(0, 30), "0", "0"},
      {"jpeg truncated in frame", "u.jpg", baseline.substr(0, baseline.find("\xFF\xC0") + 6), "0",
       "0"},
      {"jpeg without start", "v.jpg", baseline.substr(2), "0", "0"},
      {"jpeg segment length below two", "w.jpg", Bytes("\xFF\xD8\xFF\xE0\x00\x01\xFF\xC0", 8), "0",
       "0"},
      {"jpeg marker without ff", "x.jpg", Bytes("\xFF\xD8\x12\x34", 4), "0", "0"},
      {"gif bad signature", "t.gif", "GIX" + gif.substr(3), "0", "0"},
      {"gif truncated in table", "u.gif", gif.substr(0, 200), "0", "0"},
      {"gif truncated in descriptor", "v.gif", gif.substr(0, gif.size() - 8), "0", "0"},
      {"gif without descriptor", "w.gif", gif.substr(0, 13 + 768), "0", "0"},
      {"bmp truncated", "t.bmp", bmp.substr(0, 20), "0", "0"},
      {"bmp bad signature", "u.bmp", "XM" + bmp.substr(2), "0", "0"},
  };
  test::TTestHome folder;
  for (const TSizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    folder.WriteFile(c.file, c.bytes);
    std::string width = "unset", height = "unset";
    // An unreadable picture still returns true; the "unset" start values show that both texts were
    // really written.
    ASSERT_TRUE(GetImageSize(folder.Path() + c.file, width, height));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

TEST(PictureSizesTest, MissingFileGivesNothing) {
  test::TTestHome folder;
  std::string width = "unset", height = "unset";
  EXPECT_FALSE(GetImageSize(folder.Path() + "missing.png", width, height));
  EXPECT_FALSE(GetImageSize("", width, height));
  EXPECT_EQ(width, "unset");
  EXPECT_EQ(height, "unset");
}

}  // namespace
}  // namespace orv
