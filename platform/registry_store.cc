#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/code_page.h"
#include "platform/win32_error.h"
#include "runtime/log.h"

namespace plat {
namespace {

constexpr const char *kDefaultRegistryFile = "/var/lib/quorvane/registry.reg";
constexpr mode_t kNewFileMode = 0600;

struct RootName {
  std::uint32_t root;
  const char *name;
};

constexpr RootName kRootNames[] = {
    {kRootClassesRoot, "HKEY_CLASSES_ROOT"},   {kRootCurrentUser, "HKEY_CURRENT_USER"},
    {kRootLocalMachine, "HKEY_LOCAL_MACHINE"}, {kRootUsers, "HKEY_USERS"},
    {kRootCurrentConfig, "HKEY_CURRENT_CONFIG"},
};

std::mutex g_path_mutex;
bool g_test_path_set = false;
std::string g_test_path;

long real_write(int fd, const void *buffer, unsigned long size) { return ::write(fd, buffer, size); }
int real_fsync(int fd) { return ::fsync(fd); }
int real_rename(const char *from, const char *to) { return ::rename(from, to); }

constexpr RegistryFileIo kRealIo = {real_write, real_fsync, real_rename};
std::atomic<const RegistryFileIo *> g_io{&kRealIo};

std::uint32_t errno_code() { return win32_from_errno(errno); }

// A file descriptor closed when the holder goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  ~FileDescriptor() { reset(); }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::string folder_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates the folder and its missing parents.
std::uint32_t make_folders(const std::string &folder) {
  std::size_t position = 0;
  while (position != std::string::npos) {
    position = folder.find('/', position + 1);
    const std::string part = folder.substr(0, position);
    if (part.empty()) continue;
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return errno_code();
  }
  return kErrorSuccess;
}

// The file's bytes; *exists false (and 0) when there is no file.
std::uint32_t read_file(const std::string &path, std::string *bytes, bool *exists, mode_t *mode) {
  bytes->clear();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *exists = false;
      return kErrorSuccess;
    }
    return errno_code();
  }
  *exists = true;
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return errno_code();
  if (!S_ISREG(status.st_mode)) return kErrorAccessDenied;
  if (mode != nullptr) *mode = status.st_mode & 07777;
  // Read until the end even when the size changed since fstat().
  std::size_t length = 0;
  bytes->resize(static_cast<std::size_t>(status.st_size) + 1);
  while (true) {
    if (length == bytes->size()) bytes->resize(2 * bytes->size());
    const ssize_t count = ::read(fd.get(), bytes->data() + length, bytes->size() - length);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno_code();
    }
    if (count == 0) break;
    length += static_cast<std::size_t>(count);
  }
  bytes->resize(length);
  return kErrorSuccess;
}

// Reads and parses the registry file; a missing file is an empty registry.
std::uint32_t load_document(const std::string &path, RegistryDocument *document, bool *exists,
                            mode_t *mode) {
  std::string bytes;
  const std::uint32_t code = read_file(path, &bytes, exists, mode);
  if (code != kErrorSuccess) return code;
  if (!*exists) {
    *document = empty_registry_document();
    return kErrorSuccess;
  }
  RegistryParseError error;
  if (!parse_registry_file(bytes, document, &error)) {
    LogError("Registry file %s is not well-formed (line %zu: %s); it is left as it is.\n",
             path.c_str(), error.line, error.reason.c_str());
    return kErrorBadDatabase;
  }
  return kErrorSuccess;
}

// Writes all bytes through the replaceable write call.
std::uint32_t write_all(int fd, const std::string &text) {
  const RegistryFileIo *io = g_io.load();
  std::size_t written = 0;
  while (written < text.size()) {
    const long count = io->write(fd, text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno_code();
    }
    if (count == 0) return kErrorWriteFault;
    written += static_cast<std::size_t>(count);
  }
  return kErrorSuccess;
}

// Replaces the file by the document: a temporary file beside it (created
// exclusively, never following a link), fsync, rename, then fsync of the folder.
std::uint32_t save_document(const std::string &path, const RegistryDocument &document, mode_t mode) {
  const std::string text = serialize_registry_document(document);
  std::string temporary = path + ".XXXXXX";
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return errno_code();
  const RegistryFileIo *io = g_io.load();
  std::uint32_t code = kErrorSuccess;
  if (::fchmod(fd.get(), mode) != 0) code = errno_code();
  if (code == kErrorSuccess) code = write_all(fd.get(), text);
  if (code == kErrorSuccess && io->fsync(fd.get()) != 0) code = errno_code();
  if (code == kErrorSuccess && ::close(fd.release()) != 0) code = errno_code();
  if (code == kErrorSuccess && io->rename(temporary.c_str(), path.c_str()) != 0) code = errno_code();
  if (code != kErrorSuccess) {
    fd.reset();
    ::unlink(temporary.c_str());
    return code;
  }
  FileDescriptor folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());  // the rename is done; a failure here loses nothing
  return kErrorSuccess;
}

// Holds the exclusive inter-process lock of the registry file.
class WriteLock {
 public:
  explicit WriteLock(const std::string &path) {
    code_ = make_folders(folder_of(path));
    if (code_ != kErrorSuccess) return;
    fd_.reset(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kNewFileMode));
    if (fd_.get() < 0) {
      code_ = errno_code();
      return;
    }
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        code_ = errno_code();
        return;
      }
    }
  }
  // Closing the descriptor releases the lock.
  std::uint32_t code() const { return code_; }

 private:
  FileDescriptor fd_;
  std::uint32_t code_ = kErrorSuccess;
};

// Applies `change` to the current file under the write lock and saves the
// result when `change` reports that it changed something. *document receives
// the document as it stands afterwards.
template <typename Change>
std::uint32_t modify(const std::string &path, RegistryDocument *document, Change change) {
  WriteLock lock(path);
  if (lock.code() != kErrorSuccess) return lock.code();
  bool exists = false;
  mode_t mode = kNewFileMode;
  const std::uint32_t code = load_document(path, document, &exists, &mode);
  if (code != kErrorSuccess) return code;
  if (!change(document)) return kErrorSuccess;
  return save_document(path, *document, mode);
}

// The text of a value as the narrow interface returns it.
std::vector<std::uint8_t> narrow_data(const RegistryValue &value) {
  if (value.type != kRegSz && value.type != kRegExpandSz && value.type != kRegMultiSz) {
    return value.data;
  }
  std::u16string units;
  units.reserve(value.data.size() / 2);
  for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
  }
  const std::string text = utf16_to_utf8(units);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

const char *registry_root_name(std::uint32_t root) {
  for (const RootName &entry : kRootNames) {
    if (entry.root == root) return entry.name;
  }
  return nullptr;
}

std::string registry_file_path() {
  {
    std::lock_guard<std::mutex> guard(g_path_mutex);
    if (g_test_path_set) return g_test_path;
  }
  const char *configured = std::getenv("QV_REGISTRY_FILE");
  if (configured != nullptr && configured[0] != '\0') return configured;
  return kDefaultRegistryFile;
}

void set_registry_file_for_testing(const char *path) {
  std::lock_guard<std::mutex> guard(g_path_mutex);
  g_test_path_set = path != nullptr;
  g_test_path = path != nullptr ? path : "";
}

void set_registry_io_for_testing(const RegistryFileIo *io) {
  g_io.store(io != nullptr ? io : &kRealIo);
}

std::uint32_t RegistryKey::open(std::uint32_t root, std::string_view sub_key) {
  bool created = false;
  return load(root, sub_key, false, &created);
}

std::uint32_t RegistryKey::create(std::uint32_t root, std::string_view sub_key, bool *created) {
  *created = false;
  return load(root, sub_key, true, created);
}

std::uint32_t RegistryKey::load(std::uint32_t root, std::string_view sub_key, bool create,
                                bool *created) {
  close();
  const char *root_name = registry_root_name(root);
  if (root_name == nullptr) return kErrorInvalidHandle;
  try {
    std::vector<std::string> path;
    if (!sub_key.empty() && !split_key_path(sub_key, &path)) return kErrorBadPathname;
    path.insert(path.begin(), root_name);

    const std::string file = registry_file_path();
    RegistryDocument document;
    bool exists = false;
    std::uint32_t code = load_document(file, &document, &exists, nullptr);
    if (code != kErrorSuccess) return code;
    if (path.size() > 1 && !registry_key_exists(document, path)) {
      if (!create) return kErrorFileNotFound;
      code = modify(file, &document, [&](RegistryDocument *current) {
        *created = registry_create_key(current, path);
        return *created;
      });
      if (code != kErrorSuccess) {
        *created = false;
        return code;
      }
    }
    values_ = registry_key_values(document, path);
    path_ = std::move(path);
    open_ = true;
    return kErrorSuccess;
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
}

std::uint32_t RegistryKey::query(std::string_view name, std::uint32_t *type, std::uint8_t *buffer,
                                 std::uint32_t *size) const {
  if (!open_) return kErrorInvalidHandle;
  try {
    const std::string folded = fold_case(name);
    for (const RegistryValue &value : values_) {
      if (fold_case(value.name) != folded) continue;
      const std::vector<std::uint8_t> data = narrow_data(value);
      const std::uint32_t needed = static_cast<std::uint32_t>(data.size());
      if (type != nullptr) *type = value.type;
      if (buffer == nullptr) {
        if (size != nullptr) *size = needed;
        return kErrorSuccess;
      }
      if (size == nullptr) return kErrorInvalidParameter;
      if (*size < needed) {
        *size = needed;
        return kErrorMoreData;
      }
      if (needed > 0) std::memcpy(buffer, data.data(), needed);
      *size = needed;
      return kErrorSuccess;
    }
    return kErrorFileNotFound;
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
}

std::uint32_t RegistryKey::set(std::u16string_view name, std::uint32_t type, const std::uint8_t *data,
                               std::uint32_t size) {
  if (!open_) return kErrorInvalidHandle;
  if (name.find_first_of(std::u16string_view(u"\n\0", 2)) != std::u16string_view::npos) {
    return kErrorInvalidParameter;
  }
  if (data == nullptr && size > 0) return kErrorInvalidParameter;
  try {
    const std::string utf8_name = utf16_to_utf8(name);
    std::vector<std::uint8_t> bytes(data, data + size);
    RegistryDocument document;
    const std::uint32_t code = modify(registry_file_path(), &document, [&](RegistryDocument *current) {
      registry_set_value(current, path_, utf8_name, type, std::move(bytes));
      return true;
    });
    if (code != kErrorSuccess) return code;
    values_ = registry_key_values(document, path_);
    return kErrorSuccess;
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
}

void RegistryKey::close() {
  open_ = false;
  path_.clear();
  values_.clear();
}

}  // namespace plat
