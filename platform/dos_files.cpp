// The handle services: open, create, close, read, write, seek, lock, commit,
// duplicate.
#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_files_impl.h"
#include "platform/dos_files_names.h"

namespace kt::platform {

using detail::OpenFile;

namespace {

constexpr std::uint8_t kReservedModeBits = 0x08;  // bit 7 (no inheritance) is allowed

// Bit 7 lies outside both masks and the reserved bit, so it passes unseen. The sharing value is
// compared in place: 0x42 gives access 2 and sharing 0x40 and is accepted, 0x03 fails on access,
// 0x50 fails on sharing.
bool valid_mode(std::uint8_t m) {
  std::uint8_t access = m & mode::access_mask;
  std::uint8_t sharing = m & mode::sharing_mask;
  return access <= mode::read_write && sharing <= mode::deny_none &&
         (m & kReservedModeBits) == 0;
}

// Expects an access value that valid_mode has already bounded; whatever is neither write nor
// read_write falls to read-only.
int posix_access(std::uint8_t access) {
  switch (access) {
    case mode::write: return O_WRONLY;
    case mode::read_write: return O_RDWR;
    default: return O_RDONLY;
  }
}

bool read_only_attribute(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

}  // namespace

// Puts an opened file into the handle table if the sharing rules admit it. The caller passes a
// slot it got from free_handle(). On refusal the slot is left as it was, `why` holds the error
// pair, and the descriptor, taken by value, does not outlive the call.
bool DosFiles::Impl::install(int handle, UniqueFd fd, const struct stat& st, std::uint8_t access,
                             std::uint8_t sharing, Failure& why) {
  // Keyed by device and inode, not by name, so two opens of one file through different hard links
  // meet in the same record and see the same locked ranges.
  detail::SharedInode& inode = shares.get(st.st_dev, st.st_ino);
  detail::ShareFlags flags = detail::share_flags(access, sharing);
  if (!shares.admit(inode, fd.get(), flags)) {
    // The refused open may have been the only reason for this record, so it is not left behind
    // without a user.
    shares.drop_if_unused(inode);
    why = {dos_error::access_denied, dos_error::sharing_violation};
    return false;
  }
  // Small reads may be buffered only while no other program can write.
  bool read_ahead = S_ISREG(st.st_mode) && inode.sharing && inode.lock_fd &&
                    flags.held[detail::denies_write];
  handles[static_cast<std::size_t>(handle)] =
      std::make_shared<OpenFile>(std::move(fd), access, flags, inode, read_ahead);
  return true;
}

// Ends an open file, and expects the last reference to it. The order matters: locks are released
// while the descriptor is still open, then the file is flushed and closed, then its share is given
// up. A failed flush changes only the result; the remaining steps still run.
bool DosFiles::Impl::finish(std::shared_ptr<OpenFile> file, int& err) {
  detail::SharedInode& inode = file->inode();
  auto& ranges = inode.ranges;
  for (const detail::ByteRange& r : ranges) {
    if (r.owner == file.get()) {
      detail::set_ofd_lock(file->fd(), F_UNLCK, static_cast<off_t>(r.start),
                           static_cast<off_t>(r.length));
    }
  }
  // Ranges name their owner by bare address, so they must go before the OpenFile does. A later
  // OpenFile placed at the same address would otherwise seem to hold them.
  ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                              [&](const detail::ByteRange& r) { return r.owner == file.get(); }),
               ranges.end());
  bool ok = file->close_flushed(err);
  shares.release(inode, file->share());
  // The open file refers to the inode record, so it is destroyed before the record may be dropped.
  file.reset();
  shares.drop_if_unused(inode);
  return ok;
}

DosFiles::DosFiles() : impl_(std::make_unique<Impl>()) {}

// Handles left open are closed one by one, so duplicates count down as usual and the last one
// flushes the file. A failure here can reach only the failure observer, as the results are not
// looked at.
DosFiles::~DosFiles() {
  for (int h = 0; h < Impl::kHandleCount; ++h) {
    if (impl_->file(h) != nullptr) close(h);
  }
}

// Judges the failure by last_errno_, so it must be called before another request begins, which
// would clear that value. Without a handler, or for an errno that has no critical type, the
// failure stands.
bool DosFiles::retry(const std::string& path, bool write) {
  if (!critical_handler_) return false;
  const auto type = critical_type_of(last_errno_);
  if (!type) return false;
  CriticalError e;
  e.type = *type;
  e.write = write;
  e.err_no = last_errno_;
  e.path = path;
  return critical_handler_(e) == CriticalAnswer::retry;
}

// Every failure of the services here ends in this one, which fills the record, tells the observer
// and returns -1 so that callers can return its result directly. fail_errno sets last_errno_
// first; a refusal by a DOS rule leaves it 0. The name comes from the request's subject, else from
// its handle, and stays empty for a bad handle.
int DosFiles::fail(std::uint16_t error, std::uint16_t extended) {
  last_error_ = error;
  extended_error_ = extended;
  failure_.error = error;
  failure_.os_error = last_errno_;
  const OpenFile* file = subject_ == nullptr ? impl_->file(subject_handle_) : nullptr;
  failure_.name = subject_ != nullptr ? *subject_ : file != nullptr ? file->path() : std::string();
  failure_.found = std::move(found_);
  // A moved-from string has unspecified contents, so it is emptied explicitly for the next
  // failure.
  found_.clear();
  if (failure_observer_) failure_observer_(failure_);
  return -1;
}

int DosFiles::open(const std::string& path, std::uint8_t access_and_sharing, Links links) {
  // The handler is told whether the open was for writing: mode 0x42 gives access 2, so true; mode
  // 0x20 gives access 0, so false.
  const bool write = (access_and_sharing & mode::access_mask) != mode::read;
  for (;;) {
    const int h = open_once(path, access_and_sharing, links);
    if (h >= 0 || !retry(path, write)) return h;
  }
}

// One attempt at an open, repeated as a whole by open() when the handler asks for it. A bad mode
// is refused before the fault counter sees the call, while a write refused by refuse_changes_ has
// already been counted.
int DosFiles::open_once(const std::string& path, std::uint8_t access_and_sharing, Links links) {
  begin_request(path);
  if (!valid_mode(access_and_sharing)) return fail(dos_error::invalid_access_code);
  if (int e = injected(FileService::open, [&] { return qualify(path); })) return fail_errno(e);
  std::uint8_t access = access_and_sharing & mode::access_mask;
  if (refuse_changes_ && access != mode::read) return fail(dos_error::access_denied);
  detail::ResolvedName name = detail::resolve_dos_name(path, detail::NameUse::lookup);
  if (name.error != 0) return fail(name.error);
  if (!name.exists) return fail(dos_error::file_not_found);
  // Only looks for a slot; install() fills it. A full table is thus reported before the file is
  // touched.
  int handle = impl_->free_handle();
  if (handle < 0) return fail(dos_error::too_many_open_files);

  // Only a regular file is opened: what is at the name is looked at first,
  // so that nothing else is ever opened (a device may act on an open), and
  // the open neither follows a link nor waits for a FIFO's writer.
  const bool follow = links == Links::follow;
  struct stat st;
  if ((follow ? ::stat(name.path.c_str(), &st) : ::lstat(name.path.c_str(), &st)) != 0) return fail_errno(errno);
  if (!S_ISREG(st.st_mode)) return refuse_entry(detail::describe_entry(name.path, st));
  const int flags = posix_access(access) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
  UniqueFd fd(detail::open_retrying(name.path.c_str(), flags));
  if (!fd) {
    // The entry was replaced since it was looked at.
    const int err = errno;
    // With O_NOFOLLOW a link fails with ELOOP, and a FIFO without a reader fails a non-blocking
    // write-only open with ENXIO. The name is looked at again to say what is there now; if it is a
    // regular file or gone, the saved errno is reported, since lstat may have changed errno.
    if ((err == ELOOP || err == ENXIO) && ::lstat(name.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return refuse_entry(detail::describe_entry(name.path, st));
    return fail_errno(err);
  }
  // Replaces what was learned from the name with facts about the descriptor. The device, inode and
  // permissions used below then belong to the file really opened, even if the name was given to
  // another in between.
  if (::fstat(fd.get(), &st) != 0) return fail_errno(errno);
  if (!S_ISREG(st.st_mode)) return refuse_entry(detail::describe_entry(name.path, st));
  // O_NONBLOCK was wanted only to keep the open from waiting; later reads and writes should not
  // carry it.
  if (!detail::clear_nonblocking(fd.get())) return fail_errno(errno);
  // The read-only attribute refuses writing to everyone, root included.
  if (access != mode::read && read_only_attribute(st)) return fail(dos_error::access_denied);
  Impl::Failure why;
  if (!impl_->install(handle, std::move(fd), st, access, access_and_sharing & mode::sharing_mask, why)) {
    return fail(why.error, why.extended);
  }
  // install() builds the open file without a name, and failure reports, faults and retries on this
  // handle take their name from here.
  impl_->file(handle)->set_path(name.path);
  if (recorder_ != nullptr) recorder_->opened(st.st_ino, access != mode::read, name.path);
  return handle;
}

int DosFiles::create(const std::string& path) {
  for (;;) {
    const int h = create_once(path);
    // Updated after each attempt and before the handler is asked, so the reason is already there
    // while the handler runs; a later success clears it.
    failed_create_ = h >= 0 ? Failure{} : failure_;
    if (h >= 0 || !retry(path, true)) return h;
  }
}

// One attempt at a create. The checks that can refuse come first, then the removal of the old
// entry, then the new file, and last the directory sync that makes the new name durable.
int DosFiles::create_once(const std::string& path) {
  begin_request(path);
  if (refuse_changes_) return fail(dos_error::access_denied);
  if (int e = injected(FileService::create, [&] { return qualify(path); })) return fail_errno(e);
  detail::ResolvedName name = detail::resolve_dos_name(path, detail::NameUse::create);
  if (name.error != 0) return fail(name.error);
  // Checked before the old entry is unlinked: with a full table the create fails and the existing
  // file is still there.
  int handle = impl_->free_handle();
  if (handle < 0) return fail(dos_error::too_many_open_files);

  // An existing entry is removed, once the rules have admitted replacing it,
  // and the file made anew: never opened, so nothing is written through a
  // link, nor to a file whose other names are elsewhere.
  mode_t perms = 0666;
  bool replaces_file = false;
  struct stat old {};
  if (name.exists) {
    // An entry that vanished since the name was resolved is no error, as the name is then simply
    // free. A link passes through to the unlink with the default permissions, since its own mode
    // says nothing about a file.
    if (::lstat(name.path.c_str(), &old) != 0) {
      if (errno != ENOENT) return fail_errno(errno);
    } else if (S_ISREG(old.st_mode)) {
      if (read_only_attribute(old)) return fail(dos_error::access_denied);
      if (impl_->open_elsewhere(name.path)) return fail(dos_error::access_denied, dos_error::sharing_violation);
      perms = old.st_mode & 0777;
      replaces_file = true;
    } else if (!S_ISLNK(old.st_mode)) {
      return refuse_entry(detail::describe_entry(name.path, old));
    }
    if (::unlink(name.path.c_str()) == 0) {
      if (recorder_ != nullptr) recorder_->removed(name.path);
    } else if (errno != ENOENT) {
      return fail_errno(errno);
    }
  }
  // O_EXCL makes the open fail with EEXIST, reported as error 5, if something has appeared at the
  // name since the unlink, instead of opening it.
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_CREAT | O_EXCL | O_NOFOLLOW;
  UniqueFd fd(detail::open_retrying(name.path.c_str(), kFlags, perms));
  if (!fd) return fail_errno(errno);
  // The new file keeps the permissions (unnarrowed by the umask) and, where
  // the system allows, the owner of the one it replaces.
  if (replaces_file) {
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Only a privileged process may give a file away: it stays this one's.
    }
    // The mode given to open was cut by the umask. An old file of 0664 under umask 022 would come
    // back as 0644; this puts 0664 back.
    if (::fchmod(fd.get(), perms) != 0) return fail_errno(errno);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail_errno(errno);
  // The new file is this program's alone while it is being written.
  Impl::Failure why;
  if (!impl_->install(handle, std::move(fd), st, mode::read_write, mode::deny_write, why)) {
    return fail(why.error, why.extended);
  }
  OpenFile& file = *impl_->file(handle);
  file.set_path(name.path);
  if (recorder_ != nullptr) recorder_->created(st.st_ino, true, name.path);
  // A new file counts as written even if nothing is ever put into it, so its last close flushes it
  // too.
  file.mark_written();
  const std::string directory = detail::parent_directory(name.path);
  if (int err = detail::fsync_directory(directory); err != 0) {
    // The caller gets no handle for a failed create, so the slot is freed here. close() is a
    // request of its own that changes the subject and clears the errors, so the create is begun
    // again to report the failure under its path.
    close(handle);
    begin_request(path);
    return fail_errno(err);
  }
  if (recorder_ != nullptr) recorder_->flushed_directory(directory);
  return handle;
}

// Starts no request, so the last error stays as it was.
std::string DosFiles::what_is_at(const std::string& path) {
  detail::ResolvedName name = detail::resolve_dos_name(path, detail::NameUse::lookup);
  struct stat st;
  if (!name.exists || ::lstat(name.path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  return detail::describe_entry(name.path, st);
}

int DosFiles::close(int handle) {
  begin_request(handle);
  if (impl_->file(handle) == nullptr) return fail(dos_error::invalid_handle);
  // The file's name outlives its handle for the report of a failed flush.
  const std::string closing = impl_->file(handle)->path();
  subject_ = &closing;
  const int r = close_file(handle);
  subject_ = nullptr;
  return r;
}

// Expects a valid handle. The fault is asked for first, because its name is read through the slot
// that the next step empties.
int DosFiles::close_file(int handle) {
  const int fault = injected(FileService::close, [&] { return impl_->file(handle)->path(); });
  std::shared_ptr<OpenFile> file = std::move(impl_->handles[static_cast<std::size_t>(handle)]);
  // The reference was moved out of the slot, so the count is 1 for a sole handle and 2 when one
  // duplicate remains. Only a count of 1 goes on to flush and release the file.
  if (file.use_count() > 1) return fault != 0 ? fail_errno(fault) : 0;  // a duplicate still names it
  int err = 0;
  // Both values are copied now, since finish() consumes the open file and may drop its inode
  // record.
  const bool flushes = file->written();
  const auto ino = file->inode().ino;
  if (!impl_->finish(std::move(file), err)) return fail_errno(err);
  if (recorder_ != nullptr && flushes) recorder_->flushed(ino);
  // An injected failure of the flush: the handle is closed all the same.
  if (fault != 0) return fail_errno(fault);
  return 0;
}

// The handle and the path must name the same file; they are not compared. The written mark is
// dropped first so that close has nothing to flush, and a failed close leaves the file undeleted.
int DosFiles::discard(int handle, const std::string& path) {
  begin_request(handle);
  OpenFile* file = impl_->file(handle);
  if (file == nullptr) return fail(dos_error::invalid_handle);
  file->forget_written();
  if (close(handle) != 0) return -1;
  return remove(path);
}

int DosFiles::start_flush(int handle) {
  begin_request(handle);
  OpenFile* file = impl_->file(handle);
  if (file == nullptr) return fail(dos_error::invalid_handle);
  file->start_flush();
  return 0;
}
int DosFiles::forget_read_ahead(int handle) {
  begin_request(handle);
  OpenFile* file = impl_->file(handle);
  if (file == nullptr) return fail(dos_error::invalid_handle);
  file->forget_read_ahead();
  return 0;
}

// A read or write that is repeated starts again where the first one began.
// The position is taken from the open file itself, not through the seek
// service, so that a read is one call of the services.
namespace {
// Seeks by 0 from the current position, which moves nothing. A missing file gives -1, which read()
// and write() take as a sign not to repeat.
std::int64_t position_of(OpenFile* file) {
  int err = 0;
  return file != nullptr ? file->seek(0, SEEK_CUR, err) : -1;
}
std::string path_of(const OpenFile* file) { return file != nullptr ? file->path() : std::string(); }
void reposition(OpenFile* file, std::int64_t at) {
  int err = 0;
  if (file != nullptr) file->seek(at, SEEK_SET, err);
}
}  // namespace

// Remembers the position before the first attempt. If a read begun at 100 fails after moving the
// position, the repeat goes back to 100 and fills the buffer from its start again.
long DosFiles::read(int handle, void* buffer, std::size_t n) {
  const std::int64_t at = position_of(impl_->file(handle));
  for (;;) {
    const long got = read_once(handle, buffer, n);
    if (got >= 0 || at < 0 || !retry(path_of(impl_->file(handle)), false)) return got;
    reposition(impl_->file(handle), at);
  }
}

// Repeats like read(). Bytes that a failed attempt already put down are overwritten by the same
// bytes, because each repeat begins at the saved position.
int DosFiles::write(int handle, const void* buffer, std::size_t n) {
  const std::int64_t at = position_of(impl_->file(handle));
  for (;;) {
    const int r = write_once(handle, buffer, n);
    if (r >= 0 || at < 0 || !retry(path_of(impl_->file(handle)), true)) return r;
    reposition(impl_->file(handle), at);
  }
}

long DosFiles::read_once(int handle, void* buffer, std::size_t n) {
  begin_request(handle);
  OpenFile* file = impl_->file(handle);
  if (file == nullptr) return fail(dos_error::invalid_handle);
  if (!file->can_read()) return fail(dos_error::access_denied);
  const int e = injected(FileService::read, [&] { return file->path(); });
  if (e > 0) return fail_errno(e);
  // Asks for half, so a request for 100 bytes returns at most 50 and no error, as a short read
  // would.
  if (e == short_transfer) n /= 2;
  int err = 0;
  long got = file->read(buffer, n, err);
  if (got < 0) return fail_errno(err);
  return got;
}

int DosFiles::write_once(int handle, const void* buffer, std::size_t n) {
  begin_request(handle);
  if (refuse_changes_) return fail(dos_error::access_denied);
  OpenFile* file = impl_->file(handle);
  if (file == nullptr) return fail(dos_error::invalid_handle);
  if (!file->can_write()) return fail(dos_error::access_denied);
  const int e = injected(FileService::write, [&] { return file->path(); });
  if (e > 0) return fail_errno(e);
  int err = 0;
  // Taken before the write moves the position, because the record needs the place where the bytes
  // began. Without a recorder the value is not used.
  const std::int64_t at = recorder_ != nullptr ? position_of(file) : 0;
  // For 512 bytes, 256 are written and recorded, and then the call fails with 5 and no errno. A
  // truncation (n of 0) has no half and takes the normal path.
  if (e == short_transfer && n > 0) {
    // Half of it fits, then nothing more: a short write.
    if (file->write(buffer, n / 2, err) && recorder_ != nullptr) recorder_->wrote(file->inode().ino, at, buffer, n / 2);
    return fail(dos_error::access_denied);
  }
  bool ok = n == 0 ? file->truncate_here(err) : file->write(buffer, n, err);
  // A failure that leaves err at 0 has no errno to translate, so it is reported as plain access
  // denied.
  if (!ok) return err != 0 ? fail_errno(err) : fail(dos_error::access_denied);
  if (recorder_ != nullptr) {
    if (n == 0) recorder_->truncated(file->inode().ino, at);
    else recorder_->wrote(file->inode().ino, at, buffer, n);
  }
  return 0;
}

// Needs no saved position, unlike write(): the offset is given, so a repeat puts the same bytes in
// the same place.
int DosFiles::store(int handle, std::uint64_t offset, const void* buffer, std::size_t n) {
  for (;;) {
    const int r = store_once(handle, offset, buffer, n);
    if (r >= 0 || !retry(path_of(impl_->file(handle)), true)) return r;
  }
}

// A store counts as a write, for the faults injected as for everything else.
int DosFiles::store_once(int handle, std::uint64_t offset, const void* buffer, std::size_t n) {
  begin_request(handle);
  OpenFile* file = impl_->file(handle);
  if (file == nullptr) return fail(dos_error::invalid_handle);
  if (!file->can_write()) return fail(dos_error::access_denied);
  // Storing nothing succeeds without touching the file or the fault counter. It does not truncate,
  // as a write of 0 bytes does.
  if (n == 0) return 0;
  const int e = injected(FileService::write, [&] { return file->path(); });
  if (e > 0) return fail_errno(e);
  int err = 0;
  if (e == short_transfer) {
    // Half of it fits, then nothing more: a short write.
    file->store(static_cast<std::int64_t>(offset), buffer, n / 2, err);
    return fail(dos_error::access_denied);
  }
  if (!file->store(static_cast<std::int64_t>(offset), buffer, n, err))
    return err != 0 ? fail_errno(err) : fail(dos_error::access_denied);
  if (recorder_ != nullptr) {
    // Bytes that went through the shared mapping are recorded apart from those written by a system
    // call.
    if (file->mapped(static_cast<std::int64_t>(offset), n)) recorder_->stored(file->inode().ino, offset, buffer, n);
    else recorder_->wrote(file->inode().ino, offset, buffer, n);
  }
  return 0;
}

std::int64_t DosFiles::seek(int handle, std::int64_t offset, SeekOrigin origin) {
  begin_request(handle);
  OpenFile* file = impl_->file(handle);
  if (file == nullptr) return fail(dos_error::invalid_handle);
  if (int e = injected(FileService::seek, [&] { return file->path(); })) return fail_errno(e);
  int whence;
  switch (origin) {
    case SeekOrigin::start: whence = SEEK_SET; break;
    case SeekOrigin::current: whence = SEEK_CUR; break;
    case SeekOrigin::end: whence = SEEK_END; break;
    // Reached only by a value cast to SeekOrigin from outside its three names.
    default: return fail(dos_error::invalid_function);
  }
  int err = 0;
  std::int64_t pos = file->seek(offset, whence, err);
  if (pos < 0) return fail_errno(err);
  return pos;
}

// Gives 1 when locked, 0 when the range is already taken, and -1 for other failures, so callers
// must tell 0 from -1. The sum is made in 64 bits: offset 0xFFFFFFFF with length 1 ends at
// 0x100000000 instead of wrapping to 0.
int DosFiles::lock(int handle, std::uint32_t offset, std::uint32_t length) {
  begin_request(handle);
  OpenFile* file = impl_->file(handle);
  if (file == nullptr) return fail(dos_error::invalid_handle);
  if (length == 0) return fail(dos_error::invalid_function);
  std::uint64_t start = offset;
  std::uint64_t end = start + length;
  auto& ranges = file->inode().ranges;
  // DOS locks do not nest: a range overlapping one this process holds is
  // refused like one another process holds.
  for (const detail::ByteRange& r : ranges) {
    // Ranges are half-open. With 100 to 110 held, a request for 105 with length 10 overlaps (105 <
    // 110 and 100 < 115), while one starting at 110 does not. The system would not refuse a second
    // lock through the same open file, so this list has to.
    if (start < r.start + r.length && r.start < end) {
      fail(dos_error::lock_violation);
      return 0;
    }
  }
  // A write lock needs a descriptor open for writing. A read-only open takes a shared lock, which
  // other processes' shared locks may overlap.
  short type = file->can_write() ? F_WRLCK : F_RDLCK;
  switch (detail::set_ofd_lock(file->fd(), type, static_cast<off_t>(start),
                               static_cast<off_t>(length))) {
    case detail::LockResult::done:
      // Listed only once the system has granted the lock, so that a refused one leaves nothing to
      // unlock.
      ranges.push_back({file, start, length});
      return 1;
    case detail::LockResult::conflict:
      fail(dos_error::lock_violation);
      return 0;
    case detail::LockResult::unsupported:
      return fail(dos_error::invalid_function);
    case detail::LockResult::failed:
      break;
  }
  return fail_errno(errno);
}

int DosFiles::unlock(int handle, std::uint32_t offset, std::uint32_t length) {
  begin_request(handle);
  OpenFile* file = impl_->file(handle);
  if (file == nullptr) return fail(dos_error::invalid_handle);
  auto& ranges = file->inode().ranges;
  // Only a range exactly as it was locked, through the same open file.
  auto it = std::find_if(ranges.begin(), ranges.end(), [&](const detail::ByteRange& r) {
    // With offset 100 and length 10 locked, unlocking 100 with length 5 finds nothing and gives 0.
    // Duplicated handles share one OpenFile, so either may unlock what the other locked.
    return r.owner == file && r.start == offset && r.length == length;
  });
  if (it == ranges.end()) {
    fail(dos_error::lock_violation);
    return 0;
  }
  // Must come before the erase, which invalidates the iterator that the range is read from.
  detail::set_ofd_lock(file->fd(), F_UNLCK, static_cast<off_t>(it->start),
                       static_cast<off_t>(it->length));
  ranges.erase(it);
  return 1;
}

// Every write has already gone to the kernel, which is all a commit asks.
int DosFiles::commit(int handle) {
  // Checks the handle and nothing more; the flush to disk is left to the last close.
  begin_request(handle);
  if (impl_->file(handle) == nullptr) return fail(dos_error::invalid_handle);
  return 0;
}

int DosFiles::duplicate(int handle) {
  begin_request(handle);
  if (impl_->file(handle) == nullptr) return fail(dos_error::invalid_handle);
  int copy = impl_->free_handle();
  if (copy < 0) return fail(dos_error::too_many_open_files);
  // Copies the shared pointer, not the file: both handles have one position, one access mode and
  // one set of locks, and no new sharing check is made. The added reference is what close_file
  // counts to find the last handle.
  impl_->handles[static_cast<std::size_t>(copy)] =
      impl_->handles[static_cast<std::size_t>(handle)];
  return copy;
}

}  // namespace kt::platform
