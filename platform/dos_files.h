// DOS file services on POSIX.
//
// Every service resets the last DOS error to 0 on entry and sets it to the DOS
// error number (from errno) when it fails. Names are DOS-style or POSIX paths:
// backslash or slash separates components, an optional "X:" drive prefix names
// the root of the file system. Every lookup of an existing file takes the exact
// name when it exists, else the one entry of its directory that matches ignoring
// case; a name matching two or more entries ignoring case is refused with 5.
// A file being created takes the name of an existing entry that matches ignoring
// case, otherwise its own name upper-cased.
//
// The read-only attribute is the absence of the owner's write permission: an
// open for writing, a create over and a delete of a read-only file are refused
// with 5 whoever runs the program; a rename is allowed.
//
// Sharing modes hold between processes (see dos_files_sharing.h); within one
// process opens never refuse each other. Delete, rename and create over a file
// that another process of this system has open are refused with 5 and the
// extended error 32. A file made or truncated by create is open read/write,
// denying writing to others. Where the file system offers no locks the
// services run without sharing.
//
// Writes go to the kernel at once; a file that was written is flushed to disk
// when its last handle is closed, and a directory after a create, rename or
// delete in it. Small reads are served from a read-ahead buffer per open file
// while the open denies writing to others, kept coherent with every write and
// truncation of this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/critical_error.h"
#include "platform/file_faults.h"
#include "platform/file_record.h"

namespace kt::platform {

// Access and sharing mode byte of the DOS open service.
namespace mode {
inline constexpr std::uint8_t read = 0x00;
inline constexpr std::uint8_t write = 0x01;
inline constexpr std::uint8_t read_write = 0x02;
inline constexpr std::uint8_t access_mask = 0x07;
inline constexpr std::uint8_t compat = 0x00;
inline constexpr std::uint8_t deny_all = 0x10;
inline constexpr std::uint8_t deny_write = 0x20;
inline constexpr std::uint8_t deny_read = 0x30;
inline constexpr std::uint8_t deny_none = 0x40;
inline constexpr std::uint8_t sharing_mask = 0x70;
}  // namespace mode

// DOS file attributes.
namespace attr {
inline constexpr int read_only = 0x01;
inline constexpr int hidden = 0x02;
inline constexpr int system = 0x04;
inline constexpr int directory = 0x10;
inline constexpr int archive = 0x20;
}  // namespace attr

// DOS error numbers the services set.
namespace dos_error {
inline constexpr std::uint16_t none = 0;
inline constexpr std::uint16_t invalid_function = 1;
inline constexpr std::uint16_t file_not_found = 2;
inline constexpr std::uint16_t path_not_found = 3;
inline constexpr std::uint16_t too_many_open_files = 4;
inline constexpr std::uint16_t access_denied = 5;
inline constexpr std::uint16_t invalid_handle = 6;
inline constexpr std::uint16_t insufficient_memory = 8;
inline constexpr std::uint16_t invalid_access_code = 12;
inline constexpr std::uint16_t invalid_data = 13;
inline constexpr std::uint16_t not_same_device = 17;
inline constexpr std::uint16_t no_more_files = 18;
inline constexpr std::uint16_t sharing_violation = 32;  // extended error
inline constexpr std::uint16_t lock_violation = 33;     // extended error
}  // namespace dos_error

// Maps an errno value to the DOS error number: ENOENT 2; ENOTDIR, ELOOP and
// ENAMETOOLONG 3; EMFILE, ENFILE 4; EBADF 6; ENOMEM 8; EXDEV 17; EINVAL and
// other invalid requests 1; everything else (EACCES, EPERM, EROFS, EEXIST,
// EISDIR, ENOSPC, EIO, ...) 5.
std::uint16_t dos_error_from_errno(int err);

enum class SeekOrigin { start = 0, current = 1, end = 2 };

// Whether an open follows a symbolic link at the name. The files of an
// installation are never opened through one; a configuration file the user
// keeps elsewhere may be.
enum class Links { refuse, follow };

// The DOS file services of one process. Sharing between processes of this
// system is enforced with open-file-description locks; within one process
// the services keep track of their own open files by device and inode.
class DosFiles {
 public:
  DosFiles();
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Handles are 5 to 254 (the 255-entry handle table; 4 when it is full);
  // -1 is the failure result. A mode with an unknown access or sharing value
  // is refused with 12. Only a regular file opens: a symbolic link (unless
  // `links` says to follow it), a directory, a FIFO, a device or a socket at
  // the name is refused with 5 before anything is opened, and the open
  // itself never follows a link nor waits for a FIFO's other end.
  int open(const std::string& path, std::uint8_t access_and_sharing, Links links = Links::refuse);
  // Opens read/write a new empty file at the name. An existing regular file
  // or symbolic link there is first removed (the link itself, never what it
  // points to; a regular file keeps its permissions in the new one), so that
  // nothing is written through the name to a file elsewhere; a directory,
  // FIFO, device or socket is refused with 5.
  int create(const std::string& path);
  // 0 or -1. Closing the last handle of a file that was written flushes it to
  // disk; when that fails the handle is closed all the same and -1 reports
  // the error.
  int close(int handle);
  // What is at a name when it is no regular file, in words: "a symbolic
  // link to TARGET", "a directory", "a FIFO", "a device", "a socket"; empty
  // for a regular file or no entry at all. The entry itself is looked at,
  // never what a link points to. No DOS request: the last error stays.
  std::string what_is_at(const std::string& path);
  // 0 or -1: closes the handle of a scratch file without flushing it and
  // deletes the file (as remove does), its contents never to be read again.
  int discard(int handle, const std::string& path);
  // Starts writing the file's changes to disk without waiting for them, so
  // that the flush at its close has less to wait for. 0 or -1 (bad handle).
  int start_flush(int handle);
  // 0 or -1 (bad handle): the next reads of the file go to the disk, not to
  // what was read ahead, nor to the length known from it. For a file that
  // something outside this system may have changed while it was open (the
  // mark of a file in use, which its owner clears).
  int forget_read_ahead(int handle);
  long read(int handle, void* buffer, std::size_t n);  // bytes read (short is no error) or -1
  int write(int handle, const void* buffer, std::size_t n);  // 0 or -1; n == 0 truncates here
  // 0 or -1: n bytes (n > 0) written at `offset`, the position left as it
  // is. Within the file's first page (where a data file's header lies) this
  // is a store into a shared mapping of the page, no system call: in the
  // operating system's cache at once, flushed by the close as any write.
  int store(int handle, std::uint64_t offset, const void* buffer, std::size_t n);
  std::int64_t seek(int handle, std::int64_t offset, SeekOrigin origin);  // new position or -1
  int remove(const std::string& path);                             // 0 or -1
  // 0 or -1. Never replaces an existing file (5); a new name that resolves to
  // the file itself (another spelling of it) changes nothing.
  int rename(const std::string& from, const std::string& to);
  // 0 or -1. Moves the file to the new name in one rename, replacing a file
  // there at once, so that a crash leaves either name whole; a target that is
  // a directory, read-only, or open in another process of this system is
  // refused (5), as DOS refuses to delete it. The caller tells whether the
  // two names are one file (same_path): this service does not ask.
  int rename_replacing(const std::string& from, const std::string& to);
  int get_attributes(const std::string& path);                     // attr bits or -1
  // Whether an existing file could be opened for writing (no read-only
  // attribute, and the system would allow it), without opening it.
  bool writable(const std::string& path);
  // Whether files can be made, renamed and deleted in the directory `path`.
  // A request: when not, the failure is recorded as the first create there
  // would record it (a read-only file system EROFS, asked about as a
  // write-protected disk).
  bool directory_writable(const std::string& path);
  int set_attributes(const std::string& path, int attributes);     // 0 or -1
  // Whether an entry exists: directories only when `attributes` has 0x10; the
  // last component may hold the wildcards * and ? (matched ignoring case).
  // Not found is 2 (18 for a pattern, 3 for a missing directory).
  bool find_first(const std::string& path, int attributes);
  // Locks a range for this open file: 0 with error 33 when another process
  // holds an overlapping lock, or this process does (DOS locks do not nest);
  // -1 with 1 where the file system offers no locks, and for length 0.
  int lock(int handle, std::uint32_t offset, std::uint32_t length);
  // Unlocks a range exactly as this open file locked it; else 0 with 33.
  int unlock(int handle, std::uint32_t offset, std::uint32_t length);
  int commit(int handle);     // 0 or -1; every write has reached the kernel already
  int duplicate(int handle);  // new handle or -1

  // From now on refuse, with 5, every request that could change a file: an
  // open with write access, create, write, delete, rename and setting
  // attributes. For tools that must leave the files they read as they are.
  void refuse_changes() { refuse_changes_ = true; }
  bool refuses_changes() const { return refuse_changes_; }

  // The last DOS error (0 after a service that succeeded) and the extended
  // error of the last failed request (32 sharing violation, 33 lock violation,
  // otherwise the last DOS error).
  std::uint16_t last_error() const { return last_error_; }
  std::uint16_t extended_error() const { return extended_error_; }
  void set_last_error(std::uint16_t e) { last_error_ = e; extended_error_ = e; }
  // Puts back an extended error saved before requests that were no part of
  // the one it belongs to.
  void restore_extended_error(std::uint16_t e) { extended_error_ = e; }

  // The last request that failed: the DOS error it set, what the operating
  // system said (errno; 0 when a rule of DOS refused the request) and the
  // name of the file it was about, as the request named it (the first name
  // of a rename); for a request refused because the entry at the name is no
  // regular file, what is there (what_is_at).
  struct Failure {
    std::uint16_t error = 0;
    int os_error = 0;
    std::string name;
    std::string found{};
  };
  const Failure& last_failure() const { return failure_; }
  // Told of every request that fails, as last_failure() records it: for a
  // tool that must know of each failure, also of those its callers go on
  // from (a missing key file, a search along PATH).
  void set_failure_observer(std::function<void(const Failure&)> observer) { failure_observer_ = std::move(observer); }
  // The last create that failed, kept until a create succeeds: a program
  // that goes on after it meets the file missing, and this says why.
  const Failure& last_failed_create() const { return failed_create_; }
  // Records a failure that a check found before any request was made (a disk
  // too small for a file), as a request on `name` failing with `os_error`
  // would have: for the explanation of the halt that follows.
  void note_failure(int os_error, std::string name) {
    failure_ = {dos_error_from_errno(os_error), os_error, std::move(name), {}};
    set_last_error(failure_.error);
  }

  // Records that a check refused the entry at `name` (error 5) for what is
  // there (what_is_at), as a request refused for it would have.
  void note_refusal(std::string name, std::string found) {
    failure_ = {platform::dos_error::access_denied, 0, std::move(name), std::move(found)};
    set_last_error(failure_.error);
  }
  // Takes a failure that other services of this process met (those of a
  // worker thread) as this one's last: the request's DOS error, what the
  // system said and its file (none, error 0: no request failed).
  void take_failure(const Failure& f) {
    failure_ = f;
    set_last_error(f.error);
  }

  // Full POSIX path of a DOS name: drive and separators translated, relative
  // names qualified with the current directory, every existing component
  // resolved ignoring case. The last component keeps its spelling when no
  // entry matches. Returns "" (and sets error 5) for an ambiguous name.
  // These three are no DOS requests: they leave the last error as it was,
  // unless the name is ambiguous.
  std::string qualify(const std::string& dos_name);
  // True when the two names resolve to the same path, a missing last
  // component compared as create would name it (upper-cased).
  bool same_path(const std::string& a, const std::string& b);
  // Whether the path names an existing directory.
  bool is_directory(const std::string& path);
  // Whether the entry a name resolves to lies in `directory` or beneath it,
  // every symbolic link on the way (the entry's own included) followed.
  bool within(const std::string& path, const std::string& directory);

  // Asked when an open, create, read, write, delete, rename or attribute
  // request fails in a way a person can mend (critical_type_of), and when
  // the directory sync after a delete, rename or create does: retry repeats
  // the request from where it began (a sync alone once the change is made);
  // any other answer lets the failure stand. Never asked for a close: the
  // kernel reports a failed writeback once, so a repeated flush would report
  // success for data that never reached the disk.
  void set_critical_error_handler(CriticalErrorHandler handler) { critical_handler_ = std::move(handler); }
  const CriticalErrorHandler& critical_error_handler() const { return critical_handler_; }
  // Faults to inject (none when null); the services count their calls in it.
  // Services of several threads may share one.
  void set_faults(FileFaults* faults) { faults_ = faults; }
  const FileFaults* faults() const { return faults_; }
  FileFaults* faults() { return faults_; }
  // Where every request that changes a file or a directory is recorded, as
  // it succeeds (none when null).
  void set_recorder(FileRecorder* recorder) { recorder_ = recorder; }
  FileRecorder* recorder() const { return recorder_; }
  // The errno of the last failure that came from the system (0 for none).
  int last_errno() const { return last_errno_; }

 private:
  struct Impl;
  // A request about the file of this name, or of this handle.
  void begin_request(const std::string& name) {
    last_error_ = 0;
    last_errno_ = 0;
    found_.clear();
    subject_ = &name;
    subject_handle_ = -1;
  }
  void begin_request(int handle) {
    last_error_ = 0;
    last_errno_ = 0;
    found_.clear();
    subject_ = nullptr;
    subject_handle_ = handle;
  }
  // rename and rename_replacing: one move, replacing an existing target or not.
  int move_file(const std::string& from, const std::string& to, bool replace);
  // Refuses the request for the entry at the name: error 5, and what is there.
  int refuse_entry(std::string found) {
    last_errno_ = 0;
    found_ = std::move(found);
    return fail(dos_error::access_denied);
  }
  int fail_errno(int err) {
    last_errno_ = err;
    return fail(dos_error_from_errno(err));
  }
  // The errno an injected fault asks this call to fail with, short_transfer,
  // or 0; a fault is noted with the file the call was for (path_of() gives
  // its full path, asked only then).
  template <typename PathOf>
  int injected(FileService s, PathOf path_of) {
    if (faults_ == nullptr) return 0;
    const int e = faults_->next(s);
    if (e != 0) faults_->note_injected(s, path_of());
    return e;
  }
  // After a failed request: whether the handler says to repeat it.
  bool retry(const std::string& path, bool write);
  int open_once(const std::string& path, std::uint8_t access_and_sharing, Links links);
  // The name services, each once; `directory` (and `from_dir`, `to_dir`)
  // receive the directories to sync once the change is made.
  int remove_once(const std::string& path, std::string& directory);
  int move_once(const std::string& from, const std::string& to, bool replace, std::string& from_dir,
                std::string& to_dir);
  int synced_directory(const std::string& path, const std::string& directory, const std::string& other);
  int get_attributes_once(const std::string& path);
  int set_attributes_once(const std::string& path, int attributes);
  int create_once(const std::string& path);
  long read_once(int handle, void* buffer, std::size_t n);
  int write_once(int handle, const void* buffer, std::size_t n);
  int store_once(int handle, std::uint64_t offset, const void* buffer, std::size_t n);
  int fail(std::uint16_t error, std::uint16_t extended);
  int close_file(int handle);
  int fail(std::uint16_t error) { return fail(error, error); }

  std::unique_ptr<Impl> impl_;
  std::uint16_t last_error_ = 0;
  std::uint16_t extended_error_ = 0;
  bool refuse_changes_ = false;
  int last_errno_ = 0;
  std::string found_;  // what refuse_entry found at the name, for the failure
  const std::string* subject_ = nullptr;  // the request's name, while it runs
  int subject_handle_ = -1;
  Failure failure_;
  Failure failed_create_;
  CriticalErrorHandler critical_handler_;
  FileFaults* faults_ = nullptr;
  FileRecorder* recorder_ = nullptr;
  std::function<void(const Failure&)> failure_observer_;
};

}  // namespace kt::platform
