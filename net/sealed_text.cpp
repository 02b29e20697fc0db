/*
 * Seals a secret with libsodium's secretbox under a key kept in a file of its own, and opens it
 * again. ScramblePassword may create that key; UnscramblePassword only reads it, since a fresh key
 * could not open an old text. Failures come back as an empty string, so an empty password cannot
 * be told from a text that does not open.
 */
#include "net/sealed_text.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/settings.h"
#include "resources/string_ids.h"

namespace {

// Where the key of the saved password lives: $XDG_CONFIG_HOME/vantor/key,
// else $HOME/.config/vantor/key.
constexpr char kConfigHomeVariable[] = "XDG_CONFIG_HOME";
constexpr char kHomeVariable[] = "HOME";
// Marks the protected form of a saved password; "$" is outside the base64
// alphabet, so the older plain base64 form can never begin with it.
constexpr char kSealedPasswordMark[] = "$1$";

// sodium_init returns 1 when it has already run, so calling this before each use is fine.
bool EnsureSodium() { return sodium_init() >= 0; }

// Accepts only a file of exactly the key's length: the extra read must meet the end of the file.
// After false, `key` may hold part of a key and must not be used.
bool ReadKey(const std::string& path, unsigned char key[crypto_secretbox_KEYBYTES]) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, key, crypto_secretbox_KEYBYTES);
  char extra;
  bool exact = n == static_cast<ssize_t>(crypto_secretbox_KEYBYTES) && read(fd, &extra, 1) == 0;
  close(fd);
  return exact;
}

// This user's key, made on first use (readable by the user alone).
bool LoadKey(unsigned char key[crypto_secretbox_KEYBYTES], bool create) {
  std::string path = PasswordKeyPath();
  if (path.empty()) return false;
  if (ReadKey(path, key)) return true;
  if (!create) return false;
  // Only the last two directory levels are made. The mkdir results are ignored because the
  // directories usually exist; a real failure shows when the open below fails.
  std::string directory = path.substr(0, path.rfind('/'));
  std::string parent = directory.substr(0, directory.rfind('/'));
  mkdir(parent.c_str(), 0700);
  mkdir(directory.c_str(), 0700);
  std::string temporary = path + "." + std::to_string(getpid());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The key is written and synced under the temporary name first, so that the final name never
  // shows a half-written key.
  crypto_secretbox_keygen(key);
  bool written = write(fd, key, crypto_secretbox_KEYBYTES) == crypto_secretbox_KEYBYTES &&
                 fsync(fd) == 0;
  close(fd);
  // Another instance may have made one meanwhile: the first key stays.
  bool placed = written && link(temporary.c_str(), path.c_str()) == 0;
  // The temporary name goes in either case; a linked key lives on under its final name. link never
  // replaces an existing file, so a key file of the wrong length also stays, and the read below
  // fails again.
  unlink(temporary.c_str());
  if (placed) return true;
  sodium_memzero(key, crypto_secretbox_KEYBYTES);
  return ReadKey(path, key);
}

std::string Base64Of(const unsigned char* bytes, size_t n) {
  // The encoded length counts the NUL: 3 bytes need 5 characters here, and 4 remain after the
  // resize.
  std::string text(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, n, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

bool BytesOfBase64(const std::string& text, std::vector<unsigned char>& out) {
  // Decoded bytes are never more than the characters they came from, so this size is enough.
  out.assign(text.size(), 0);
  size_t n = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &n, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  out.resize(n);
  return true;
}

}  // namespace

void WipePassword(std::string& text) {
  // Must come before clear(), which sets the size to 0 and would leave nothing to overwrite.
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

bool IsSealedPasswordText(const std::string& text) { return text.rfind(kSealedPasswordMark, 0) == 0; }

std::string PasswordKeyPath() {
  const char* config = getenv(kConfigHomeVariable);
  std::string base;
  // A relative value is ignored, as if the variable were not set.
  if (config && config[0] == '/') {
    base = config;
  } else {
    const char* home = getenv(kHomeVariable);
    if (!home || !*home) return "";
    base = std::string(home) + "/" + Text(kTextConfigHomeFallback);
  }
  if (base.back() != '/') base += '/';
  return base + Text(kTextKeyDirectory) + Text(kTextKeyFileName);
}

std::string ScramblePassword(const std::string& password) {
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!EnsureSodium() || !LoadKey(key, true)) return "";
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                    password.size());
  // The random nonce goes first, in the clear, because opening needs it; sealing the same password
  // twice gives different texts. Eight characters make 24 + 16 + 8 = 48 bytes, 64 in base64 and 67
  // with the mark.
  randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                        sealed.data(), key);
  sodium_memzero(key, sizeof key);
  return kSealedPasswordMark + Base64Of(sealed.data(), sealed.size());
}

std::string UnscramblePassword(const std::string& text) {
  if (!EnsureSodium()) return "";
  if (text.empty()) return "";
  const std::string mark = kSealedPasswordMark;
  std::vector<unsigned char> bytes;
  if (text.compare(0, mark.size(), mark) != 0) {
    // The older form: the password in base64.
    if (!BytesOfBase64(text, bytes)) return "";
    return std::string(bytes.begin(), bytes.end());
  }
  // The length check also keeps the size subtraction below from wrapping around.
  if (!BytesOfBase64(text.substr(mark.size()), bytes) ||
      bytes.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return "";
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!LoadKey(key, false)) return "";
  std::string password(bytes.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()),
                                          bytes.data() + crypto_secretbox_NONCEBYTES,
                                          bytes.size() - crypto_secretbox_NONCEBYTES, bytes.data(), key);
  sodium_memzero(key, sizeof key);
  // The MAC did not match: another key, or altered bytes.
  if (opened != 0) return "";
  return password;
}
