/*
 * Keeps the key container as a folder of PEM files through OpenSSL. open settles the folder
 * (making it and its parents when asked); get_key_pair and generate_key_pair then work on
 * "signature.pem" or "exchange.pem" inside it, and both refuse to run until open has succeeded. A
 * new pair is written to a ".new" file, flushed to disk and renamed over the old one, so the named
 * file holds either the old pair or the new one.
 */
#include "platform/key_container.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

#include "platform/win32_error.h"

namespace plat {
namespace {

constexpr int kKeyBits = 2048;

std::string pair_path(const std::string &folder, KeyPair pair) {
  return folder + (pair == KeyPair::kSignature ? "/signature.pem" : "/exchange.pem");
}

// The container folder: $QV_KEY_CONTAINER_DIR, else /var/lib/quorvane/keys.
std::string container_folder() {
  const char *configured = getenv("QV_KEY_CONTAINER_DIR");
  // An empty variable counts as unset and falls back to the default folder.
  return configured != nullptr && *configured != '\0' ? configured : "/var/lib/quorvane/keys";
}

struct FileCloser {
  void operator()(FILE *file) const { fclose(file); }
};
struct KeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};

}  // namespace

std::uint32_t KeyContainer::open(bool create) {
  close();
  const std::string folder = container_folder();
  struct stat info {};
  // An existing path is accepted only when it is a folder; nothing is made or changed in it.
  if (stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) return kErrorDirectory;
    folder_ = folder;
    return kErrorSuccess;
  }
  // Any stat failure other than "not found" is reported as it is, even with create.
  if (errno != ENOENT) return win32_from_errno(errno);
  if (!create) return kBadKeyset;
  // Parents first: the container may sit in a folder that does not exist yet.
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    // Each prefix up to a slash, e.g. for "/var/lib/quorvane/keys": "/var", "/var/lib", then
    // "/var/lib/quorvane". Starting the search at 1 skips the leading slash, so an empty name is
    // never made.
    const std::string parent = folder.substr(0, slash);
    if (mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return win32_from_errno(errno);
  }
  // Only the container itself is mode 0700; parents made above get 0755. EEXIST is accepted so
  // that a container made by another process at the same moment still opens.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return win32_from_errno(errno);
  folder_ = folder;
  return kErrorSuccess;
}

bool KeyContainer::is_open() const { return !folder_.empty(); }

void KeyContainer::close() { folder_.clear(); }

std::uint32_t KeyContainer::get_key_pair(KeyPair pair) {
  if (folder_.empty()) return kErrorInvalidHandle;
  std::unique_ptr<FILE, FileCloser> file(fopen(pair_path(folder_, pair).c_str(), "r"));
  // A missing file is the "no such key" answer; any other open failure is translated.
  if (!file) return errno == ENOENT ? kNoKey : win32_from_errno(errno);
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
  if (!key) return kErrorInvalidData;
  // A readable key of another type is treated like unreadable data.
  return EVP_PKEY_is_a(key.get(), "RSA") ? kErrorSuccess : kErrorInvalidData;
}

std::uint32_t KeyContainer::generate_key_pair(KeyPair pair) {
  if (folder_.empty()) return kErrorInvalidHandle;
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_RSA_gen(kKeyBits));
  if (!key) return kErrorNotEnoughMemory;
  const std::string path = pair_path(folder_, pair);
  const std::string temporary = path + ".new";
  // A ".new" file left by an earlier failed run would make the O_EXCL open below fail, so it is
  // removed first.
  unlink(temporary.c_str());
  // O_EXCL with O_NOFOLLOW refuses to write through any existing file or link at the temporary
  // name; mode 0600 keeps the key readable by the owner only.
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return win32_from_errno(errno);
  std::unique_ptr<FILE, FileCloser> file(fdopen(descriptor, "w"));
  // Without a FILE the descriptor has no owner, so it is closed by hand.
  if (!file) {
    ::close(descriptor);
    unlink(temporary.c_str());
    return kErrorNotEnoughMemory;
  }
  const bool written = PEM_write_PrivateKey(file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
                       fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0;
  // Closes the file before the rename, so the renamed file is complete.
  file.reset();
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    // A failed write reports kErrorWriteFault whatever errno holds; a failed rename reports
    // rename's errno.
    const std::uint32_t code = written ? win32_from_errno(errno) : kErrorWriteFault;
    unlink(temporary.c_str());
    return code;
  }
  return kErrorSuccess;
}

}  // namespace plat
