// AES-256-GCM sealing of the fallback password, with a per-user key file.
#include "tally/mail/password_box.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sodium.h>

#include "base64.hpp"

namespace tally::mail {
namespace {

// A sealed value is base64 over this version byte, a 12-byte nonce, the ciphertext and a 16-byte
// tag, in that order. seal writes the layout and open refuses any other version, so a changed
// layout needs a new number and a way to read the old one.
constexpr unsigned char version = 1;
// The fixed parts add 1 + 12 + 16 = 29 bytes, so a 7-byte password becomes 36 bytes before base64.
constexpr std::size_t key_size = 32, nonce_size = 12, tag_size = 16;

using Key = std::array<unsigned char, key_size>;

// Holds a reference, so it must be declared after the key it wipes: it is then destroyed first, on
// whichever path the function returns.
struct KeyWiper {
  Key& key;
  ~KeyWiper() { OPENSSL_cleanse(key.data(), key.size()); }
};

// Call this straight after the failing call, before another one can change errno.
std::string errno_text() { return std::strerror(errno); }

// Reads the key when the file is a regular file of this user that nobody else may read.
[[nodiscard]] std::expected<Key, std::string> read_key(const std::filesystem::path& file) {
  // O_NOFOLLOW refuses a link in place of the file. Opening first and checking the descriptor
  // means that the file checked is the file read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text());
  struct stat st {};
  Key key{};
  // The mask 077 covers all group and other bits: 0600 leaves 0, while 0644 leaves 044 and is
  // refused. The size must be exactly 32 bytes.
  const bool owned = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                     (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(key_size);
  const bool read = owned && ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  ::close(fd);
  if (!owned) return std::unexpected("the key file is not a private file of this user");
  if (!read) return std::unexpected("the key file cannot be read");
  return key;
}

// The key, made on first use: written to a private temporary file and linked into place, so a
// reader never sees half a key and two writers cannot replace each other's key.
[[nodiscard]] std::expected<Key, std::string> read_or_create_key(const std::filesystem::path& file) {
  struct stat st {};
  // Only a missing file leads to a new key. lstat also sees a dangling link, and a file with the
  // wrong owner or mode ends in read_key's error; replacing it would make values sealed earlier
  // unreadable.
  if (::lstat(file.c_str(), &st) == 0 || errno != ENOENT) return read_key(file);
  std::error_code ec;
  const auto folder = file.parent_path();
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  ::chmod(folder.c_str(), 0700);

  Key key{};
  randombytes_buf(key.data(), key.size());
  KeyWiper wipe{key};
  // The temporary file is in the same folder because a hard link cannot cross file systems. With
  // O_EXCL below, a file already there under this name makes the open fail instead of being
  // reused.
  const std::filesystem::path temp = file.string() + ".new-" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_text());
  // The data is synced before the link exists, so the final name does not appear ahead of its
  // content.
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // link fails with EEXIST when the name is taken, where rename would replace the other process's
  // key.
  const bool linked = written && ::link(temp.c_str(), file.c_str()) == 0;
  // Saved now because unlink may change errno.
  const int link_errno = errno;
  ::unlink(temp.c_str());
  if (!written) return std::unexpected(std::string("the key file cannot be written"));
  if (!linked && link_errno != EEXIST) return std::unexpected(std::string(std::strerror(link_errno)));
  // Another process made the key first; use that one.
  return read_key(file);
}

// Owns the context and frees it once, so it must not be copied. The allocation can fail, which is
// why each chain of calls tests ctx first.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// This text is authenticated but not encrypted or stored, so open must be given the same context:
// a value sealed for "smtp-3" does not open for "smtp-4".
std::string additional_data(std::string_view context) {
  std::string aad(1, static_cast<char>(version));
  aad += context;
  return aad;
}

}  // namespace

// Makes the key file if there is none, unlike open, which only reads it.
[[nodiscard]] std::expected<std::string, std::string> PasswordBox::seal(std::string_view plain, std::string_view context) const {
  auto key = read_or_create_key(key_file_);
  if (!key) return std::unexpected("cannot use the password key file " + key_file_.string() + ": " + key.error());
  KeyWiper wipe{*key};

  std::string out(1 + nonce_size + plain.size() + tag_size, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  bytes[0] = version;
  unsigned char* nonce = bytes + 1;
  unsigned char* cipher = nonce + nonce_size;
  // GCM must not use a nonce twice with one key, so each seal draws a new one and stores it in the
  // value.
  randombytes_buf(nonce, nonce_size);
  const std::string aad = additional_data(context);

  CipherCtx c;
  int len = 0;
  // The order is fixed: the nonce length before the nonce, the additional data before the text,
  // and the tag only after the final step. GCM does not pad, so the tag starts at plain.size().
  const bool ok =
      c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce_size), nullptr) == 1 &&
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key->data(), nonce) == 1 &&
      EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) == 1 &&
      EVP_EncryptUpdate(c.ctx, cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(c.ctx, cipher + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size), cipher + plain.size()) == 1;
  if (!ok) return std::unexpected(std::string("encryption failed"));
  return base64_encode(out);
}

// Each failure gives nullopt without a cause, whether the text, key file, context or tag is wrong.
std::optional<std::string> PasswordBox::open(std::string_view sealed, std::string_view context) const {
  auto raw = base64_decode(sealed);
  // The minimum of 29 bytes keeps cipher_size below from wrapping around; exactly 29 is a sealed
  // empty password.
  if (!raw || raw->size() < 1 + nonce_size + tag_size || static_cast<unsigned char>((*raw)[0]) != version)
    return std::nullopt;
  auto key = read_key(key_file_);
  if (!key) return std::nullopt;
  KeyWiper wipe{*key};

  const auto* bytes = reinterpret_cast<const unsigned char*>(raw->data());
  const unsigned char* nonce = bytes + 1;
  const unsigned char* cipher = nonce + nonce_size;
  const std::size_t cipher_size = raw->size() - 1 - nonce_size - tag_size;
  std::vector<unsigned char> tag(cipher + cipher_size, cipher + cipher_size + tag_size);
  const std::string aad = additional_data(context);

  std::string plain(cipher_size, '\0');
  CipherCtx c;
  int len = 0;
  // The tag is compared in the final step, so the decrypted bytes count for nothing until that
  // succeeds.
  const bool ok =
      c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce_size), nullptr) == 1 &&
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key->data(), nonce) == 1 &&
      EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) == 1 &&
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, cipher,
                        static_cast<int>(cipher_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
  if (!ok) {
    // The bytes failed authentication, and are wiped before the buffer is freed.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

std::optional<std::filesystem::path> default_password_key_file(std::string_view app_identifier) {
  std::filesystem::path base;
  // The base-directory rules ignore a relative XDG_CONFIG_HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    // sysconf gives -1 when it knows no limit, hence the fallback size.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with a null result, so both are tested.
    // pw_dir points into buf and is copied into base while buf still lives.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir || !*found->pw_dir)
      return std::nullopt;
    base = std::filesystem::path(found->pw_dir) / ".config";
  }
  return base / std::string(app_identifier) / "smtp-password.key";
}

}  // namespace tally::mail
