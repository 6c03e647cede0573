// Picture sizes for the designer: the width and height of a GIF, JPEG, PNG or
// BMP file, read from its header without decoding the picture.
//
// Contract:
// - A missing file gives false and leaves width and height untouched.
// - Any existing file gives true; width and height are decimal texts of
//   unsigned 16-bit numbers, "0" and "0" when the extension is unknown or the
//   reader does not understand the file (damaged, truncated, or a JPEG whose
//   first frame is not baseline or extended, such as a progressive one).
// - The reader is chosen by the extension without regard to case; the
//   contents are never trusted: every read is bounds-checked.
#pragma once

#include <string>

namespace orv {

[[nodiscard]] bool GetImageSize(const std::string& fileName, std::string& width,
                                std::string& height);

}  // namespace orv
