// Stored MySQL passwords: encrypted with the installation's secret key
// (libsodium secretbox; nonce and ciphertext kept together), then written as
// text with the users file's text stage.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// The text stage: each group of three bytes, taken as a little-endian number,
// becomes four characters of the base64 alphabet, least significant 6 bits
// first; a last group of one or two bytes becomes two or three characters.
// No padding.
[[nodiscard]] std::string TextStageEncode(std::string_view bytes);
// False for a character outside the alphabet or a length of 4n+1.
[[nodiscard]] bool TextStageDecode(std::string_view text, std::string& bytes);

// The "Pass" value of a password, and back. The key file is read once per
// process and home folder. False when the key cannot be read or the stored
// text was not made with this key.
[[nodiscard]] bool EncryptPassword(const std::string& homeFolder, std::string_view password,
                                   std::string& stored);
[[nodiscard]] bool DecryptPassword(const std::string& homeFolder, std::string_view stored,
                                   std::string& password);

}  // namespace orv
