// The name services: delete, rename, attributes, find first, and the
// qualifying and comparing of names.
#include <fcntl.h>
#include <fnmatch.h>
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>

#include "platform/dos_files.h"
#include "platform/dos_files_impl.h"
#include "platform/dos_files_names.h"

namespace kt::platform {

using detail::NameUse;
using detail::ResolvedName;
using detail::resolve_dos_name;
using detail::last_component;
using detail::parent_directory;

namespace {

constexpr int kSettableAttributes = attr::read_only | attr::hidden | attr::system | attr::archive;

// Judged from the file type and the owner's write bit alone: a regular file of mode 0444 gives
// archive | read_only, a directory of mode 0755 gives just directory. Hidden and system are never
// reported.
int attributes_of(const struct stat& st) {
  int a = S_ISDIR(st.st_mode) ? attr::directory : attr::archive;
  if ((st.st_mode & S_IWUSR) == 0) a |= attr::read_only;
  return a;
}

bool has_wildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// A name (or pattern) split into its directory part and its last component.
struct SplitName {
  std::string directory;
  std::string last;
};

// Backslashes become slashes first, so either separator works. C:\DIR\*.TXT gives "C:/DIR" and
// "*.TXT", \*.* gives "/" and "*.*", and C:*.TXT, with no slash after the drive, gives "C:." and
// "*.TXT".
SplitName split_last(const std::string& dos_name) {
  std::string text = dos_name;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  std::size_t slash = text.rfind('/');
  if (slash != std::string::npos) {
    return {slash == 0 ? "/" : text.substr(0, slash), text.substr(slash + 1)};
  }
  if (text.size() >= 2 && text[1] == ':') return {text.substr(0, 2) + ".", text.substr(2)};
  return {".", text};
}

// Whether an entry of the directory matches the pattern (ignoring case, "*.*"
// matching every name) with the attributes asked for.
bool find_match(const std::string& directory, const std::string& pattern, int attributes) {
  std::string glob = pattern == "*.*" ? "*" : pattern;
  DIR* d = ::opendir(directory.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    std::string entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (::fnmatch(glob.c_str(), entry.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
    struct stat st;
    std::string full = directory == "/" ? "/" + entry : directory + "/" + entry;
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) && (attributes & attr::directory) == 0) continue;
    found = true;
    break;
  }
  ::closedir(d);
  return found;
}

// Returns 0 or an errno. RENAME_NOREPLACE makes the check for the target and the move one step in
// the kernel, so a file that appears at `to` after the caller's own check gives EEXIST and is not
// overwritten.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Just these two errors are taken to mean that the flag or the call is not available. Falling
  // through on EEXIST would let the plain rename replace the target.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot refuse to replace: the target was found absent.
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

bool DosFiles::Impl::open_elsewhere(const std::string& path) {
  // A link or a FIFO is no file this system opens: nothing holds it.
  UniqueFd fd(detail::open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!fd) return false;  // unreadable: nothing of this system holds it either
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return shares.open_elsewhere(shares.find(st.st_dev, st.st_ino), fd.get());
}

int DosFiles::remove(const std::string& path) {
  for (;;) {
    std::string directory;
    const int r = remove_once(path, directory);
    if (r == 0) return synced_directory(path, directory, {});
    if (!retry(path, true)) return r;
  }
}

int DosFiles::remove_once(const std::string& path, std::string& directory) {
  begin_request(path);
  if (refuse_changes_) return fail(dos_error::access_denied);
  if (int e = injected(FileService::remove, [&] { return qualify(path); })) return fail_errno(e);
  ResolvedName name = resolve_dos_name(path, NameUse::lookup);
  if (name.error != 0) return fail(name.error);
  if (!name.exists) return fail(dos_error::file_not_found);
  struct stat st;
  if (::lstat(name.path.c_str(), &st) != 0) return fail_errno(errno);
  if (S_ISDIR(st.st_mode)) return fail(dos_error::access_denied);
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return fail(dos_error::access_denied);
  if (impl_->open_elsewhere(name.path)) {
    return fail(dos_error::access_denied, dos_error::sharing_violation);
  }
  if (::unlink(name.path.c_str()) != 0) return fail_errno(errno);
  if (recorder_ != nullptr) recorder_->removed(name.path);
  directory = detail::parent_directory(name.path);
  return 0;
}

// The change is made: what is left is to make it durable. A sync that fails
// is asked about as the change would have been, and repeated alone (the
// change itself cannot be made twice).
int DosFiles::synced_directory(const std::string& path, const std::string& directory, const std::string& other) {
  for (;;) {
    int err = detail::fsync_directory(directory);
    if (err == 0 && recorder_ != nullptr) recorder_->flushed_directory(directory);
    if (err == 0 && !other.empty() && other != directory) {
      err = detail::fsync_directory(other);
      if (err == 0 && recorder_ != nullptr) recorder_->flushed_directory(other);
    }
    if (err == 0) return 0;
    begin_request(path);
    const int r = fail_errno(err);
    if (!retry(path, true)) return r;
  }
}

int DosFiles::rename(const std::string& from, const std::string& to) { return move_file(from, to, false); }

int DosFiles::rename_replacing(const std::string& from, const std::string& to) { return move_file(from, to, true); }

int DosFiles::move_file(const std::string& from, const std::string& to, bool replace) {
  for (;;) {
    std::string from_dir, to_dir;
    const int r = move_once(from, to, replace, from_dir, to_dir);
    if (r == 0) return to_dir.empty() ? 0 : synced_directory(from, to_dir, from_dir);
    if (!retry(from, true)) return r;
  }
}

int DosFiles::move_once(const std::string& from, const std::string& to, bool replace, std::string& from_dir,
                        std::string& to_dir) {
  begin_request(from);
  if (refuse_changes_) return fail(dos_error::access_denied);
  if (int e = injected(FileService::rename, [&] { return qualify(from); })) return fail_errno(e);
  ResolvedName src = resolve_dos_name(from, NameUse::lookup);
  if (src.error != 0) return fail(src.error);
  if (!src.exists) return fail(dos_error::file_not_found);
  ResolvedName dst = resolve_dos_name(to, NameUse::create);
  if (dst.error != 0) return fail(dst.error);
  if (dst.path == src.path) return 0;
  if (dst.exists) {
    if (!replace) return fail(dos_error::access_denied);  // DOS never replaces a file
    // The target is refused as DOS would refuse to delete it.
    struct stat st;
    if (::lstat(dst.path.c_str(), &st) != 0) return fail_errno(errno);
    if (S_ISDIR(st.st_mode)) return fail(dos_error::access_denied);
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return fail(dos_error::access_denied);
    if (impl_->open_elsewhere(dst.path)) return fail(dos_error::access_denied, dos_error::sharing_violation);
  }
  if (impl_->open_elsewhere(src.path)) {
    return fail(dos_error::access_denied, dos_error::sharing_violation);
  }
  const int moved = replace ? (::rename(src.path.c_str(), dst.path.c_str()) == 0 ? 0 : errno)
                            : rename_no_replace(src.path, dst.path);
  if (moved != 0) return fail_errno(moved);
  if (recorder_ != nullptr) recorder_->renamed(src.path, dst.path);
  from_dir = detail::parent_directory(src.path);
  to_dir = detail::parent_directory(dst.path);
  return 0;
}

int DosFiles::get_attributes(const std::string& path) {
  for (;;) {
    const int a = get_attributes_once(path);
    if (a >= 0 || !retry(path, false)) return a;
  }
}

int DosFiles::get_attributes_once(const std::string& path) {
  begin_request(path);
  if (int e = injected(FileService::attributes, [&] { return qualify(path); })) return fail_errno(e);
  ResolvedName name = resolve_dos_name(path, NameUse::lookup);
  if (name.error != 0) return fail(name.error);
  if (!name.exists) return fail(dos_error::file_not_found);
  // The entry's own: a link's attributes are never those of its target.
  struct stat st;
  if (::lstat(name.path.c_str(), &st) != 0) return fail_errno(errno);
  return attributes_of(st);
}

bool DosFiles::writable(const std::string& path) {
  ResolvedName name = resolve_dos_name(path, NameUse::lookup);
  if (name.error != 0 || !name.exists) return false;
  struct stat st;
  if (::lstat(name.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return false;
  return ::faccessat(AT_FDCWD, name.path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool DosFiles::directory_writable(const std::string& path) {
  for (;;) {
    begin_request(path);
    int err = injected(FileService::directory, [&] { return qualify(path); });
    if (err == 0) {
      ResolvedName name = resolve_dos_name(path, NameUse::lookup);
      if (name.error != 0) return fail(name.error) == 0;
      if (!name.exists) return fail(dos_error::path_not_found) == 0;
      if (::faccessat(AT_FDCWD, name.path.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
      err = errno;
    }
    // As the first create in it would fail: a read-only file system is a
    // write-protected disk, which the critical-error handler is asked about.
    fail_errno(err);
    if (!retry(path, true)) return false;
  }
}

// The read-only attribute is the owner's write permission and nothing else,
// so setting and clearing it gives back the permissions there were.
int DosFiles::set_attributes(const std::string& path, int attributes) {
  for (;;) {
    const int r = set_attributes_once(path, attributes);
    if (r == 0 || !retry(path, true)) return r;
  }
}

int DosFiles::set_attributes_once(const std::string& path, int attributes) {
  begin_request(path);
  if (refuse_changes_) return fail(dos_error::access_denied);
  if (int e = injected(FileService::attributes, [&] { return qualify(path); })) return fail_errno(e);
  ResolvedName name = resolve_dos_name(path, NameUse::lookup);
  if (name.error != 0) return fail(name.error);
  if (!name.exists) return fail(dos_error::file_not_found);
  if ((attributes & ~kSettableAttributes) != 0) return fail(dos_error::access_denied);
  struct stat st;
  if (::lstat(name.path.c_str(), &st) != 0) return fail_errno(errno);
  // The permissions of a link are those of its target, which is elsewhere.
  if (S_ISLNK(st.st_mode)) return refuse_entry(detail::describe_entry(name.path, st));
  mode_t perms = st.st_mode & 07777;
  mode_t wanted = (attributes & attr::read_only) != 0 ? (perms & ~mode_t{S_IWUSR})
                                                      : (perms | S_IWUSR);
  if (wanted != perms && ::chmod(name.path.c_str(), wanted) != 0) {
    return fail_errno(errno);
  }
  return 0;
}

bool DosFiles::find_first(const std::string& path, int attributes) {
  begin_request(path);
  SplitName parts = split_last(path);
  if (has_wildcard(parts.last)) {
    ResolvedName dir = resolve_dos_name(parts.directory, NameUse::lookup);
    if (dir.error != 0) return fail(dir.error) == 0;
    if (!dir.exists) return fail(dos_error::path_not_found) == 0;
    if (!find_match(dir.path, parts.last, attributes)) return fail(dos_error::no_more_files) == 0;
    return true;
  }
  ResolvedName name = resolve_dos_name(path, NameUse::lookup);
  if (name.error != 0) return fail(name.error) == 0;
  struct stat st;
  if (!name.exists || ::lstat(name.path.c_str(), &st) != 0 ||
      (S_ISDIR(st.st_mode) && (attributes & attr::directory) == 0)) {
    return fail(dos_error::file_not_found) == 0;
  }
  return true;
}

// The name helpers below are no DOS requests: they leave the last error as it
// was unless the name is ambiguous.
std::string DosFiles::qualify(const std::string& dos_name) {
  ResolvedName name = resolve_dos_name(dos_name, NameUse::lookup);
  // An ambiguous name gives "" and sets the last error. Other errors are not reported: the path
  // comes back as the resolver left it.
  if (name.error == dos_error::access_denied) {
    fail(dos_error::access_denied);
    return {};
  }
  return name.path;
}

bool DosFiles::same_path(const std::string& a, const std::string& b) {
  // Compared as the names a create would give, so that two spellings of one
  // missing name are the same too.
  ResolvedName ra = resolve_dos_name(a, NameUse::create);
  ResolvedName rb = resolve_dos_name(b, NameUse::create);
  if (ra.error == dos_error::access_denied || rb.error == dos_error::access_denied) {
    fail(dos_error::access_denied);
    return false;
  }
  return ra.path == rb.path;
}

bool DosFiles::is_directory(const std::string& path) {
  ResolvedName name = resolve_dos_name(path, NameUse::lookup);
  if (name.error != 0 || !name.exists) return false;
  struct stat st;
  return ::stat(name.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// The real path of an entry, or of its directory joined with its name when
// the entry does not exist; "" when neither resolves.
std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) != nullptr) return buf;
  // The entry itself may be missing while its directory still resolves: with /link pointing to
  // /data, /link/new.txt gives /data/new.txt.
  std::string dir = parent_directory(path);
  if (::realpath(dir.c_str(), buf) == nullptr) return {};
  std::string real = buf;
  if (real.back() != '/') real += '/';
  return real + last_component(path);
}
}  // namespace

bool DosFiles::within(const std::string& path, const std::string& directory) {
  ResolvedName name = resolve_dos_name(path, NameUse::lookup);
  ResolvedName dir = resolve_dos_name(directory, NameUse::lookup);
  if (name.error != 0 || dir.error != 0 || !dir.exists) return false;
  std::string entry = real_path(name.path);
  char buf[PATH_MAX];
  if (entry.empty() || ::realpath(dir.path.c_str(), buf) == nullptr) return false;
  std::string home = buf;
  // The closing slash keeps out siblings with the same beginning: against /data/, the entry
  // /data/a is within and /database/a is not. The directory itself, /data, is shorter than /data/
  // and so is not within itself.
  if (home.back() != '/') home += '/';
  return entry.size() > home.size() && entry.compare(0, home.size(), home) == 0;
}

}  // namespace kt::platform
