// The installation's secret key ("secret.key" in the home folder, 32 random
// bytes, mode 0600) and the values keyed with it that must not be guessable
// from what another local account or another site can see:
//   - the session folder's name, a keyed hash of the session id, so that a
//     listing of the sessions folder does not reveal anybody's cookie;
//   - the change token of a session, carried by the forms and the
//     state-changing links of its pages, so that a page of another origin
//     (another port of this host included) cannot make a change in its name.
//   - the device cookie of a browser that signed in before (below).
// The first two live as long as the session id; they are lower-case
// hexadecimal.
#pragma once

#include <string>
#include <string_view>

namespace orv {

constexpr const char* kSecretKeyName = "secret.key";
constexpr size_t kSecretKeyBytes = 32;

// The home folder's key, read once per process and home folder; created
// (mode 0600) when the file is missing. False when it can be neither read
// nor made, or the file holds something else than a key.
[[nodiscard]] bool SecretKey(const std::string& homeFolder, std::string& key);

// The name of the session's folder under home + "sessions/"; empty when the
// id is not of the generated form or there is no key.
[[nodiscard]] std::string SessionFolderName(const std::string& homeFolder, std::string_view id);
// home + "sessions/" + SessionFolderName + "/"; empty when there is no name.
[[nodiscard]] std::string SessionFolderOf(const std::string& homeFolder, std::string_view id);

// The request field that carries the change token.
constexpr const char* kChangeTokenField = "csrftoken";
// The change token of a session; empty when the id is not of the generated
// form or there is no key.
[[nodiscard]] std::string ChangeToken(const std::string& homeFolder, std::string_view id);
// Whether token is the session's change token, compared in constant time.
[[nodiscard]] bool IsChangeToken(const std::string& homeFolder, std::string_view id,
                                 std::string_view token);

// The "device" cookie of a browser that signed in successfully as user (the
// sign-in limit trusts such a browser, as OWASP's device cookies describe):
// a random nonce and a keyed hash of it and the user name. Empty when there
// is no key.
constexpr const char* kDeviceCookieName = "device";
[[nodiscard]] std::string NewDeviceCookie(const std::string& homeFolder, std::string_view user);
// The nonce of a device cookie issued for exactly this user name; empty for
// any other cookie (a forged one, one issued for another user).
[[nodiscard]] std::string DeviceOfCookie(const std::string& homeFolder, std::string_view user,
                                         std::string_view cookie);

}  // namespace orv
