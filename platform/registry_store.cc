#include "platform/registry_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/code_page.h"
#include "platform/win32_error.h"
#include "zorrel/runtime/log.h"

namespace plat {
namespace {

constexpr const char *kDefaultRegistryFile = "/var/lib/quorvane/registry.reg";
constexpr mode_t kNewFileMode = 0600;
// A registry file larger than this is refused (1009) rather than read into
// memory: a real registry export of the agent's keys is a few kilobytes.
constexpr off_t kMaxRegistryFileSize = 64 * 1024 * 1024;
// Links followed to the real registry file before giving up, as the kernel does.
constexpr int kMaxLinksFollowed = 40;
// A temporary file of a save older than this is a leftover of a writer that
// died (a save takes milliseconds and holds the write lock throughout).
constexpr time_t kStaleTemporarySeconds = 60;
// A file changed less than this long before it was read may change again
// without its modification time, size or inode telling (timestamps are
// coarse and inode numbers are reused), so its parse is not kept.
constexpr time_t kTimestampSlackSeconds = 2;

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

// What identifies one version of the file: a save replaces the inode, an
// edit in place changes the modification or change time.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  explicit FileVersion(const struct stat &status)
      : device(status.st_dev), inode(status.st_ino), size(status.st_size),
        modified(status.st_mtim), changed(status.st_ctim) {}
  FileVersion() = default;
  bool operator==(const FileVersion &other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
  // True when the file was changed so recently that a later change could
  // leave this version's identity as it is.
  bool recent() const {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t latest = std::max(modified.tv_sec, changed.tv_sec);
    return now.tv_sec < latest + kTimestampSlackSeconds;
  }
};

// The last parsed registry file, kept while the file stays the same version.
// An open descriptor pins its inode, so that the number cannot be reused by a
// later file while the parse is kept.
struct ParsedFile {
  std::string path;
  FileVersion version;
  std::shared_ptr<const RegistryDocument> document;
  int pinned_fd = -1;
};
std::mutex g_parsed_mutex;
ParsedFile g_parsed;
std::atomic<std::uint64_t> g_parse_count{0};

// Keeps `document` as the parse of the file open on `fd` (not taken over).
void keep_parse(const std::string &path, int fd, const FileVersion &version,
                std::shared_ptr<const RegistryDocument> document) {
  const int pinned = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (pinned < 0) return;
  std::lock_guard<std::mutex> guard(g_parsed_mutex);
  if (g_parsed.pinned_fd >= 0) ::close(g_parsed.pinned_fd);
  g_parsed = ParsedFile{path, version, std::move(document), pinned};
}

// Reads the open registry file to its end, even when its size changed since fstat().
std::uint32_t read_descriptor(int fd, off_t size_hint, std::string *bytes) {
  std::size_t length = 0;
  bytes->resize(static_cast<std::size_t>(size_hint) + 1);
  while (true) {
    if (length == bytes->size()) {
      if (length > static_cast<std::size_t>(kMaxRegistryFileSize)) return kErrorBadDatabase;
      bytes->resize(2 * bytes->size());
    }
    const ssize_t count = ::read(fd, bytes->data() + length, bytes->size() - length);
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
// The parse of an unchanged file is shared with the previous call. Anything
// but a regular file, and a file over the size limit, is refused with 1009:
// the open does not block on a FIFO or a device.
std::uint32_t load_document(const std::string &path, std::shared_ptr<const RegistryDocument> *document,
                            bool *exists, mode_t *mode) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *exists = false;
      *document = std::make_shared<const RegistryDocument>(empty_registry_document());
      return kErrorSuccess;
    }
    return errno_code();
  }
  *exists = true;
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return errno_code();
  if (!S_ISREG(status.st_mode)) {
    LogError("Registry file %s is not a regular file; it is left as it is.\n", path.c_str());
    return kErrorBadDatabase;
  }
  if (status.st_size > kMaxRegistryFileSize) {
    LogError("Registry file %s is larger than %lld bytes; it is left as it is.\n", path.c_str(),
             static_cast<long long>(kMaxRegistryFileSize));
    return kErrorBadDatabase;
  }
  if (mode != nullptr) *mode = status.st_mode & 07777;
  const FileVersion version(status);
  {
    std::lock_guard<std::mutex> guard(g_parsed_mutex);
    if (g_parsed.document != nullptr && g_parsed.path == path && g_parsed.version == version) {
      *document = g_parsed.document;
      return kErrorSuccess;
    }
  }
  std::string bytes;
  const std::uint32_t code = read_descriptor(fd.get(), status.st_size, &bytes);
  if (code == kErrorBadDatabase) {
    LogError("Registry file %s is larger than %lld bytes; it is left as it is.\n", path.c_str(),
             static_cast<long long>(kMaxRegistryFileSize));
  }
  if (code != kErrorSuccess) return code;
  auto parsed = std::make_shared<RegistryDocument>();
  RegistryParseError error;
  g_parse_count.fetch_add(1);
  if (!parse_registry_file(bytes, parsed.get(), &error)) {
    LogError("Registry file %s is not well-formed (line %zu: %s); it is left as it is.\n",
             path.c_str(), error.line, error.reason.c_str());
    return kErrorBadDatabase;
  }
  *document = parsed;
  // The size read must be the size seen, or the file changed while it was read.
  if (!version.recent() && bytes.size() == static_cast<std::size_t>(status.st_size)) {
    keep_parse(path, fd.get(), version, *document);
  }
  return kErrorSuccess;
}

// The file a registry path names after following links to it, so that a link
// stays a link and every name of the file takes the same lock. A missing
// target is the path the link names.
std::uint32_t resolve_registry_file(const std::string &path, std::string *real) {
  std::string current = path;
  for (int followed = 0; followed <= kMaxLinksFollowed; ++followed) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      *real = std::move(current);
      return kErrorSuccess;
    }
    std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) return errno_code();
    if (static_cast<std::size_t>(length) >= target.size()) continue;  // grew meanwhile: look again
    target.resize(static_cast<std::size_t>(length));
    current = target.starts_with('/') ? target : folder_of(current) + "/" + target;
  }
  return win32_from_errno(ELOOP);
}

// Removes temporary files that earlier saves of `path` left behind when their
// process died: "<file>.<pid>.XXXXXX" owned by this user whose process is
// gone or which is older than a minute. Called under the write lock, when no
// save of a live process is under way.
void remove_stale_temporaries(const std::string &path) {
  const std::string folder = folder_of(path);
  const std::size_t slash = path.rfind('/');
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
  DIR *directory = ::opendir(folder.c_str());
  if (directory == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  while (const dirent *entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = name.substr(prefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos || rest.size() - dot - 1 != 6) continue;
    if (rest.substr(0, dot).find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::string file = folder + "/" + std::string(name);
    struct stat status;
    if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) continue;
    const long pid = std::strtol(std::string(rest.substr(0, dot)).c_str(), nullptr, 10);
    const bool writer_gone = pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    const bool old = status.st_mtim.tv_sec + kStaleTemporarySeconds < now.tv_sec;
    if (writer_gone || old) ::unlink(file.c_str());
  }
  ::closedir(directory);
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
  remove_stale_temporaries(path);
  // The writer's pid in the name tells a later save whether the file is a leftover.
  std::string temporary = path + "." + std::to_string(::getpid()) + ".XXXXXX";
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
  std::shared_ptr<const RegistryDocument> current;
  const std::uint32_t code = load_document(path, &current, &exists, &mode);
  if (code != kErrorSuccess) return code;
  *document = *current;
  if (!change(document)) return kErrorSuccess;
  const std::uint32_t saved = save_document(path, *document, mode);
  if (saved != kErrorSuccess) return saved;
  // Still under the lock, the file is the one just written: its parse is the
  // document. Other writers replace the file, never edit it in place.
  FileDescriptor written(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat status;
  if (written.get() >= 0 && ::fstat(written.get(), &status) == 0 && S_ISREG(status.st_mode)) {
    keep_parse(path, written.get(), FileVersion(status), std::make_shared<const RegistryDocument>(*document));
  }
  return kErrorSuccess;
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

std::uint64_t registry_file_parses() { return g_parse_count.load(); }

// The file holds no access rights: a key opened for writing is opened as any other.
std::uint32_t RegistryKey::open(HKEY root, std::string_view sub_key, bool /*for_writing*/) {
  bool created = false;
  return load(root, sub_key, false, &created);
}

std::uint32_t RegistryKey::create(HKEY root, std::string_view sub_key, bool *created) {
  *created = false;
  return load(root, sub_key, true, created);
}

bool RegistryKey::is_open() const { return open_; }

std::uint32_t RegistryKey::load(HKEY root, std::string_view sub_key, bool create, bool *created) {
  close();
  const auto root_value = reinterpret_cast<std::uintptr_t>(root);
  const char *root_name =
      root_value <= UINT32_MAX ? registry_root_name(static_cast<std::uint32_t>(root_value)) : nullptr;
  if (root_name == nullptr) return kErrorInvalidHandle;
  try {
    std::vector<std::string> path;
    if (!sub_key.empty() && !split_key_path(sub_key, &path)) return kErrorBadPathname;
    path.insert(path.begin(), root_name);

    std::string file;
    std::uint32_t code = resolve_registry_file(registry_file_path(), &file);
    if (code != kErrorSuccess) return code;
    std::shared_ptr<const RegistryDocument> document;
    bool exists = false;
    code = load_document(file, &document, &exists, nullptr);
    if (code != kErrorSuccess) return code;
    if (path.size() > 1 && !registry_key_exists(*document, path)) {
      if (!create) return kErrorFileNotFound;
      auto changed = std::make_shared<RegistryDocument>();
      code = modify(file, changed.get(), [&](RegistryDocument *current) {
        *created = registry_create_key(current, path);
        return *created;
      });
      if (code != kErrorSuccess) {
        *created = false;
        return code;
      }
      document = changed;
    }
    values_ = registry_key_values(*document, path);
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
    std::string file;
    std::uint32_t code = resolve_registry_file(registry_file_path(), &file);
    if (code != kErrorSuccess) return code;
    RegistryDocument document;
    code = modify(file, &document, [&](RegistryDocument *current) {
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
