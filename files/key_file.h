// Key files: create an empty one, open one against its declaration, read
// and write its header, read and write one node (the root through the key
// control block's root buffer), patch one link of a node.
//
// Every operation works on the key control block `file.keys[k]` of key or
// index number k + 1 of `file` (keys and indexes counted together in
// declaration order). Failures that halt name the key file's path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "files/file_var.h"
#include "files/io.h"

namespace kt::files {

class KeyFiles {
 public:
  explicit KeyFiles(FileIo& io) : io_(io) {}

  // Creates the empty key file (1024 bytes: header block and an empty leaf 1)
  // at `path` for this key declaration, truncating any file there. Returns 0,
  // or -1 when the DOS create fails; a write failure halts.
  int create_empty(const std::string& path, const KeyDecl& key);

  // Opens the key file of key k of an open data file. Returns 0 or an error
  // code (also left in the error state): 46 missing key file, a DOS error,
  // 38 or 27 from the header, 51 when the path is open, 39 too many keys.
  // A missing index file is no error (the index stays closed). An attribute
  // mismatch in bits 4 to 6 halts with 42. `op_code` is the statement's:
  // an explicit OPEN of an already open key gets 51, any other caller 0.
  // `read_only`: opened for reading, as its data file is.
  int open(FileVar& file, std::size_t k, std::uint8_t op_code, bool read_only);
  // Opens every key (not the indexes) of the file; on a failure the key
  // files opened so far are closed again. Returns 0 or the failure's code
  // (with the failing key's number in `failed` when given).
  int open_keys(FileVar& file, std::uint8_t op_code, bool read_only, std::size_t* failed = nullptr);
  // Closes the key file if it is open (removing it from the open-file table)
  // and frees its buffers. Returns 0, or -1 when the DOS close failed (for a
  // written file: its flush failed).
  int close(FileVar& file, std::size_t k);

  // Reads the 35-byte header into the control block: 0, 27 (entry size does
  // not fit the declared key length) or 38 (short header). A DOS failure halts.
  int read_header(FileVar& file, std::size_t k);
  // Writes the header from the control block (and commits when the file's
  // commit flag is set). A DOS failure halts.
  void write_header(FileVar& file, std::size_t k);

  // Node n (1 .. node count) into `out`; the root comes from the root buffer.
  // Node 0 or beyond the node count halts with 38 ("ERROR IN GETNODE" when
  // the file is not in the open-file table). DOS failures and short reads halt.
  void get_node(FileVar& file, std::size_t k, std::uint32_t n, std::span<std::uint8_t> out);
  // Writes node n; writing the root updates the root buffer first.
  void put_node(FileVar& file, std::size_t k, std::uint32_t n, std::span<const std::uint8_t> in);
  // 4-byte patches of node n's links. No buffer is updated.
  void set_next(FileVar& file, std::size_t k, std::uint32_t n, std::uint32_t value);
  void set_previous(FileVar& file, std::size_t k, std::uint32_t n, std::uint32_t value);
  void set_parent(FileVar& file, std::size_t k, std::uint32_t n, std::uint32_t value);
  // Whether node n holds node-capacity entries, from its count byte alone.
  bool node_is_full(FileVar& file, std::size_t k, std::uint32_t n);

  // The key file path of key k: the data file's path with its extension
  // replaced by K or I and the number in base 36.
  static std::string path_for(const std::string& data_path, const FileDecl& decl, std::size_t k);

  FileIo& io() { return io_; }

 private:
  // Closes the key file and marks the control block closed (its open-file
  // table entry, if any, is the caller's to remove): the DOS close's result.
  int abandon(KeyControl& key);
  void check_node_number(FileVar& file, std::size_t k, std::uint32_t n, std::string_view text);
  void patch_link(FileVar& file, std::size_t k, std::uint32_t n, std::size_t offset, std::uint32_t value);
  FileIo& io_;
};

}  // namespace kt::files
