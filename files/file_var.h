// A file declaration instantiated for a program: the declaration with its
// file control block, record buffer, name variable, memo buffer and one key
// control block per key or index. Lives as long as the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/data_format.h"
#include "files/declaration.h"
#include "files/key_format.h"
#include "files/key_walk.h"

namespace kt::files {

// Operation codes of the statement in progress.
namespace op {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t set = 1;  // also the implicit open of SET, ADD, RECORDS
inline constexpr std::uint8_t next = 3;
inline constexpr std::uint8_t add = 5;
inline constexpr std::uint8_t open = 9;
inline constexpr std::uint8_t append = 20;
inline constexpr std::uint8_t build = 22;
inline constexpr std::uint8_t rollback = 24;
}  // namespace op

// Open mode of a data file.
namespace open_mode {
inline constexpr std::uint8_t closed = 0;
inline constexpr std::uint8_t open = 1;
inline constexpr std::uint8_t read_only = 0x80;  // or-ed in after the read-only fallback
}  // namespace open_mode

enum class Sequence { none, record_order, key_order };

// Key control block: one per key or index declaration.
struct KeyControl {
  int handle = -1;                 // DOS handle of the key file
  std::string path;                // full path of the key file while open
  std::uint8_t declared_attr = 0;  // attribute byte of the declaration
  bool open = false;
  KeyHeader header;                // header mirror: the truth while open
  std::uint32_t leaf_hint = 0;     // leaf where the last duplicate probe stopped
  NodeBuffer root;                 // always equal to the root node on disk while open
  std::vector<std::uint8_t> value;     // key-value buffer (key length)
  bool value_pending = false;          // `value` is yet to be built from Fcb::key_record
  std::vector<std::uint8_t> position;  // position buffer: record number, key value (entry size)
};

// Memo control: the memo file's handle and a copy of its header.
struct MemoControl {
  int handle = -1;
  std::array<std::uint8_t, memo_header_size> header{};
};

// File control block.
struct Fcb {
  DataHeader hdr;                       // header mirror; attributes are the declaration's
  std::uint32_t descriptor_length = 0;  // descriptor-image length
  int handle = -1;                      // DOS handle of the data file
  std::string path;                     // full path while open
  std::uint8_t mode = open_mode::closed;
  std::uint8_t op = op::none;
  bool end_of_file = true;
  bool start = false;
  bool positioned = false;
  bool key_saved = false;
  bool commit = false;
  bool holds_lock = false;  // this program holds the header lock (kept after a rollback while in use)
  bool written = false;     // something was written since the open
  bool create_bit_differs = false;  // the header's create bit is not the declaration's
  std::uint8_t prefix_status = 0;
  std::uint32_t prefix_link = 0;
  std::uint32_t current = 0;  // record last read or added
  std::uint32_t next_record = 0;
  Sequence sequence = Sequence::none;
  int sequence_key = -1;  // index into FileVar::keys of the key a key-order sequence follows
  KeyWalk walk;  // the position in the key a key-order sequence follows
  std::uint64_t stamp_snapshot = 0;
  std::vector<std::uint8_t> key_record;  // the record data of the last read, for the key values

  // At open, once the header is read: the header mirror with the declared
  // attributes, the descriptor-image length, and the run-time state cleared
  // (no current record, no sequence, end of file and commit set).
  void reset_for_open(const DataHeader& header, std::uint16_t declared_attributes, std::uint32_t descriptor_bytes);

  bool is_open() const { return (mode & open_mode::open) != 0; }
  bool is_read_only() const { return (mode & open_mode::read_only) != 0; }
  std::uint32_t live_records() const { return hdr.record_count - hdr.deleted_count; }
};

class FileVar {
 public:
  // `name_width`: the width of the name variable (a STRING(25) in every program).
  explicit FileVar(FileDecl decl, std::size_t name_width = 25);
  // The buffers view storage of their own or a program's variables.
  FileVar(const FileVar&) = delete;
  FileVar& operator=(const FileVar&) = delete;

  const FileDecl& decl() const { return decl_; }

  // The name variable: text padded with spaces (or cut) to its width, read
  // by every file statement at the moment it runs.
  void set_name(std::string_view text);
  std::string name() const { return std::string(name_.begin(), name_.end()); }

  // A program whose record buffer, memo buffer and name variable are typed
  // variables binds them here (the storage must outlive the declaration and
  // have the buffer's size); until then the declaration uses its own.
  void bind_record(std::span<std::uint8_t> storage);
  void bind_memo(std::span<std::uint8_t> storage);
  void bind_name(std::span<std::uint8_t> storage);

  Fcb fcb;
  std::span<std::uint8_t> record;  // record buffer (data length bytes)
  std::span<std::uint8_t> memo;    // memo buffer (memo length bytes; empty without a memo)
  MemoControl memo_control;
  std::vector<KeyControl> keys;      // one per key or index, in declaration order

  bool has_memo() const { return (decl_.attributes & fattr::memo) != 0; }

 private:
  FileDecl decl_;
  std::vector<std::uint8_t> own_record_;
  std::vector<std::uint8_t> own_memo_;
  std::vector<std::uint8_t> own_name_;
  std::span<std::uint8_t> name_;
};

}  // namespace kt::files
