/*
 * Turns a password into text that can be stored, and back. Encryption puts a random nonce, the
 * authentication tag and the ciphertext into one byte string and passes it through the text stage;
 * decryption undoes these steps in reverse order. Both directions fetch the home folder's key for
 * the call and wipe their copy afterwards.
 */
#include "web/PasswordStore.h"

#include <sodium.h>

#include "base/SessionKeys.h"

namespace orv {

static constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string TextStageEncode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < n; ++k)
      v |= uint32_t(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
    // n bytes need n + 1 characters: the single byte 65 gives 65 & 63 = 1 and 65 >> 6 = 1, so
    // "BB".
    for (size_t k = 0; k < n + 1; ++k) out += kAlphabet[(v >> (6 * k)) & 63];
  }
  return out;
}

bool TextStageDecode(std::string_view text, std::string& bytes) {
  bytes.clear();
  // One left-over character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    size_t n = std::min<size_t>(4, text.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < n; ++k) {
      size_t d = kAlphabet.find(text[i + k]);
      // Groups decoded before the bad character stay in bytes, so its content counts only after
      // true.
      if (d == std::string_view::npos) return false;
      v |= uint32_t(d) << (6 * k);
    }
    for (size_t k = 0; k + 1 < n; ++k) bytes += static_cast<char>((v >> (8 * k)) & 0xFF);
  }
  return true;
}

bool EncryptPassword(const std::string& homeFolder, std::string_view password,
                     std::string& stored) {
  // A repeated call returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) return false;
  std::string key;
  if (!SecretKey(homeFolder, key)) return false;
  std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(box.data());
  // Must be fresh for each encryption, since secretbox loses its secrecy when a nonce repeats
  // under one key.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                        nonce, reinterpret_cast<const unsigned char*>(key.data()));
  sodium_memzero(key.data(), key.size());
  stored = TextStageEncode(box);
  return true;
}

bool DecryptPassword(const std::string& homeFolder, std::string_view stored,
                     std::string& password) {
  password.clear();
  if (sodium_init() < 0) return false;
  std::string box;
  if (!TextStageDecode(stored, box)) return false;
  // Keeps the subtractions below from wrapping; a box of exactly this size holds an empty
  // password.
  if (box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return false;
  std::string key;
  if (!SecretKey(homeFolder, key)) return false;
  const auto* nonce = reinterpret_cast<const unsigned char*>(box.data());
  size_t cipherLen = box.size() - crypto_secretbox_NONCEBYTES;
  std::string plain(cipherLen - crypto_secretbox_MACBYTES, '\0');
  bool ok = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                       nonce + crypto_secretbox_NONCEBYTES, cipherLen, nonce,
                                       reinterpret_cast<const unsigned char*>(key.data())) == 0;
  sodium_memzero(key.data(), key.size());
  // The tag did not match if ok is false, and password then stays empty.
  if (ok) password = std::move(plain);
  return ok;
}

}  // namespace orv
