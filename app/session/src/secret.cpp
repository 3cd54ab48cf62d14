/*
 * Encrypts short texts for storage and decrypts them again with libsodium's secretbox. sealSecret
 * and openSecret both get the user's key from loadKey, which creates the key file on first need,
 * so texts sealed under a lost key can't be opened any more. Decrypted text is handed out in a
 * SecretText, which overwrites its old contents before it takes new ones.
 */
#include "session/secret.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/system.h"

namespace session {
namespace {

constexpr char kMagic[4] = {'T', 'V', 'S', '1'};

// read() may deliver fewer bytes than asked, so it is repeated until n bytes are there; an end of
// file before that is a failure.
bool readAll(int fd, uint8_t* p, size_t n) {
  while (n) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// The user's key: made once, 0600, never replaced (a key another process is writing is waited for).
bool loadKey(uint8_t key[crypto_secretbox_KEYBYTES]) {
  // The temporary file's name holds just the process id, so two threads creating the key at once
  // would collide on it.
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  if (sodium_init() < 0) return false;
  std::string path = secretKeyPath();
  std::error_code ec;
  std::filesystem::create_directories(plat::configFolder(), ec);
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      struct stat st {};
      // Group and other may have no rights at all: mode 0600 passes, 0640 leaves 040 and is
      // refused.
      bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                (st.st_mode & 077) == 0 && st.st_size == crypto_secretbox_KEYBYTES &&
                readAll(fd, key, crypto_secretbox_KEYBYTES);
      ::close(fd);
      if (ok) return true;
      if (st.st_size == 0) {  // still being written by another start
        ::usleep(10000);
        continue;
      }
      return false;  // a key file someone else could read or change is not used
    }
    if (errno != ENOENT) return false;
    std::string tmp = path + ".new" + std::to_string(::getpid());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    randombytes_buf(key, crypto_secretbox_KEYBYTES);
    // The key must be complete and synced before link() makes it visible under its final name.
    bool ok = ::write(fd, key, crypto_secretbox_KEYBYTES) == ssize_t(crypto_secretbox_KEYBYTES) && ::fsync(fd) == 0;
    ::close(fd);
    // link() never replaces a key another start made meanwhile; the loop then reads that one.
    if (ok && ::link(tmp.c_str(), path.c_str()) == 0) {
      ::unlink(tmp.c_str());
      return true;
    }
    ::unlink(tmp.c_str());
    sodium_memzero(key, crypto_secretbox_KEYBYTES);
  }
  return false;
}

}  // namespace

SecretText& SecretText::operator=(const SecretText& o) {
  // Without this test a self-assignment would wipe the text before copying it.
  if (this != &o) set(o.text_);
  return *this;
}

void SecretText::set(const std::string& s) {
  wipe();
  text_ = s;
}

void SecretText::wipe() {
  // Unlike a plain memset, sodium_memzero is not optimised away when the buffer is no longer used.
  if (!text_.empty()) sodium_memzero(text_.data(), text_.size());
  text_.clear();
}

std::string secretKeyPath() { return plat::configFolder() + "/logon.key"; }

std::vector<uint8_t> sealSecret(const std::string& plain) {
  if (plain.empty()) return {};
  uint8_t key[crypto_secretbox_KEYBYTES];
  if (!loadKey(key)) return {};
  // Laid out as magic, nonce, then MAC with ciphertext: a text of 5 bytes takes 4 + 24 + 16 + 5 =
  // 49.
  std::vector<uint8_t> out(sizeof kMagic + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  uint8_t* nonce = out.data() + sizeof kMagic;
  // A nonce must not repeat under the same key; a fresh one also makes equal texts look different
  // when stored.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const uint8_t*>(plain.data()),
                        plain.size(), nonce, key);
  sodium_memzero(key, sizeof key);
  return out;
}

bool openSecret(const std::vector<uint8_t>& stored, SecretText* out) {
  out->wipe();
  const size_t head = sizeof kMagic + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (stored.size() <= head || std::memcmp(stored.data(), kMagic, sizeof kMagic) != 0) return false;
  uint8_t key[crypto_secretbox_KEYBYTES];
  if (!loadKey(key)) return false;
  std::string plain(stored.size() - head, '\0');
  const uint8_t* nonce = stored.data() + sizeof kMagic;
  // Fails if the data was altered or sealed with another key; out was wiped on entry and stays
  // empty.
  int rc = crypto_secretbox_open_easy(reinterpret_cast<uint8_t*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                      stored.size() - sizeof kMagic - crypto_secretbox_NONCEBYTES, nonce, key);
  sodium_memzero(key, sizeof key);
  if (rc != 0) return false;
  plain.resize(std::strlen(plain.c_str()));
  out->set(plain);
  sodium_memzero(plain.data(), plain.size());
  return true;
}

}  // namespace session
