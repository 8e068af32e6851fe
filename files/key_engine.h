// The seam between the file statements and the key engine.
//
// The file statements (SET, NEXT, ADD, BUILD) reach key values, key
// maintenance and the key walk only through this interface; the key engine
// implements it on top of the node I/O of files/key_file.h. The file engine
// is made with one (a constructor reference), so every file statement that
// names a key reaches it.
//
// Keys are numbered by their index k into FileVar::keys (keys and indexes in
// declaration order, from 0; the key file extension carries k + 1). The key
// control block is file.keys[k]; the key walk state (fcb.walk) lives in the
// file control block.
// Codes are left in the core's error state as well as returned where stated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "files/file_var.h"
#include "files/key_format.h"

namespace kt::files {

// The result of a search in a key.
struct KeyPosition {
  enum Kind : int { found = 1, before = 2, after_end = 4 };
  int kind = after_end;
  std::uint32_t record = 0;  // record number of the entry at (node, index); 0 for after_end
  std::uint32_t node = 1;
  std::uint32_t index = 0;
  NodeBuffer node_copy{};    // the node as read during the search
  int error = 0;             // 37 when the key file is not open
};

class KeyEngine {
 public:
  virtual ~KeyEngine() = default;

  // The key value of key k built from record data `record` (the record
  // buffer, or a copy of it), into `out` (key length bytes).
  virtual void build_key_value(const FileVar& file, std::size_t k, std::span<const std::uint8_t> record,
                               std::span<std::uint8_t> out) const = 0;
  // The same from the file's record buffer.
  void build_key_value(const FileVar& file, std::size_t k, std::span<std::uint8_t> out) const {
    build_key_value(file, k, file.record, out);
  }

  // ADD's duplicate test over every key of the file (indexes skipped; key
  // files not yet open are opened as OPEN opens them). True when no unique
  // key already holds the record buffer's value; false with the error state
  // set to 40 (duplicate), 42 (a declaration neither key nor index) or 37
  // (a key file could not be opened).
  virtual bool duplicate_test(FileVar& file) = 0;

  // Enters (key value from the record buffer, record) in key k's file and
  // writes its header. Returns 0, or 37 when the key file is not open;
  // halts on file damage and DOS errors. Keeps the file's key walk coherent
  // (moved flag, walk copy links) when the file is walking this key.
  virtual int add_entry(FileVar& file, std::size_t k, std::uint32_t record) = 0;

  // The first entry not below `value` (with `record`: the entry (value,
  // record) or the first after it). error 37 when the key file is not open.
  virtual KeyPosition locate(FileVar& file, std::size_t k, std::span<const std::uint8_t> value,
                             std::optional<std::uint32_t> record) = 0;

  // On the key the file is walking (fcb.sequence_key): the record number of
  // the nth entry (from 1), 0 when n is 0 or above the entry count; leaves
  // the walk position at that entry.
  virtual std::uint32_t first_or_nth_entry(FileVar& file, std::uint32_t n) = 0;

  // On the key the file is walking: the record number of the entry after the
  // walk position, or the data file's record count + 1 when there is none
  // (the position then stays). Re-locates first when fcb.walk.moved is set, from
  // the key's position buffer (record number, key value).
  virtual std::uint32_t next_entry(FileVar& file) = 0;

  // The record number of key k's last entry, 0 for an empty key; leaves the
  // walk position there.
  virtual std::uint32_t last_entry(FileVar& file, std::size_t k) = 0;
};

}  // namespace kt::files
