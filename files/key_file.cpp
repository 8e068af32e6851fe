/*
 * Manages key files as a row of equal blocks, with the header in block 0 and node n in block n.
 * Opening one checks its header against the declaration, enters it in the open-file table and
 * loads its root node into the control block. From then on get_node serves the root from that
 * buffer and put_node keeps buffer and disk in step, while other nodes go to disk each time. The
 * data file must already be in the table, since the key path is derived from its entry.
 */
#include "files/key_file.h"

#include <algorithm>

#include "files/file_name.h"

namespace kt::files {

namespace {
constexpr std::size_t max_keys = 255;
constexpr std::uint8_t flag_bits = 0x70;  // duplicates, upper-case, blank-entry

// Widened to 64 bits before multiplying so a large node number can't overflow. With 512-byte
// blocks, node 3 starts at byte 1536.
std::uint64_t block_offset(std::uint32_t n) { return static_cast<std::uint64_t>(n) * key_block_size; }
}  // namespace

// Extension numbers start at 1 while k starts at 0, so the first key gets number 1.
std::string KeyFiles::path_for(const std::string& data_path, const FileDecl& decl, std::size_t k) {
  return names::replace_extension(data_path, names::key_extension(k + 1, decl.keys[k].is_index()));
}

int KeyFiles::create_empty(const std::string& path, const KeyDecl& key) {
  auto& dos = io_.dos();
  int h = dos.create(path);
  if (h < 0) return -1;
  KeyHeader hdr;
  hdr.attr = key.attr;
  hdr.capacity = KeyHeader::capacity_for(key.length());
  hdr.components = static_cast<std::uint8_t>(key.components.size());
  // Each entry takes four bytes besides the key value: a key of length 10 gives 14. read_header
  // later checks the same sum.
  hdr.entry_size = static_cast<std::uint16_t>(key.length() + 4);
  NodeBuffer block{};
  hdr.encode(block);
  io_.write(h, block, path);
  block.fill(0);
  io_.write(h, block, path);  // node 1: an empty leaf
  // The handle is no longer usable after the close, so -1 is passed and the path serves as the
  // halt text.
  if (dos.close(h) != 0) io_.fail(-1, path);
  return 0;
}

// Returning 0 doesn't prove the file is open: an index may have stayed closed, so callers must
// look at key.open.
int KeyFiles::open(FileVar& file, std::size_t k, std::uint8_t op_code, bool read_only) {
  Core& core = io_.core();
  auto refuse = [&](int code) {
    core.set_error(code);
    return code;
  };
  if (k >= file.keys.size()) return refuse(err::invalid_record_declaration);
  // The limit applies to the number, not the index: k = 254 is number 255 and passes, k = 255 is
  // refused.
  if (k + 1 > max_keys) return refuse(err::too_many_keys);
  KeyControl& key = file.keys[k];
  const KeyDecl& decl = file.decl().keys[k];
  if (key.open) {
    return op_code == op::open ? refuse(err::file_already_open) : 0;
  }
  const OpenFile* data = io_.table().find_handle(file.fcb.handle);
  if (!data) core.halt("ERROR IN OPEN", err::key_without_data_file);
  std::string path = path_for(data->path, file.decl(), k);

  auto& dos = io_.dos();
  std::uint8_t mode = read_only ? io_.read_only_mode() : io_.default_mode();
  int h = dos.open(path, mode);
  if (h < 0) {
    if (decl.is_index()) return 0;  // an index file exists only once BUILD has made it
    return refuse(dos.last_error() == platform::dos_error::file_not_found ? err::key_file_must_be_rebuilt
                                                                          : dos.last_error());
  }
  std::string real = dos.qualify(path);
  key.path = real.empty() ? path : real;
  key.handle = h;
  // Handle and flag are set before read_header, which reads through key.handle and clears the flag
  // on failure.
  key.open = true;
  int code = read_header(file, k);
  if (code != 0) {
    // read_header leaves the handle open when it returns an error, so it is closed here.
    abandon(key);
    core.set_error(code);
    return code;
  }
  // Bits outside the mask may differ: 0x11 matches 0x10, but 0x30 against 0x10 halts. The file is
  // closed before the halt.
  if ((key.declared_attr & flag_bits) != (key.header.attr & flag_bits)) {
    abandon(key);
    core.halt(key.path, err::invalid_key_declaration);
  }
  key.leaf_hint = 0;
  // Nothing was entered when this fails, so closing the handle is enough; failures further down
  // must remove the table entry too.
  if (!io_.table().enter({h, key.path, decl.is_index() ? OpenKind::index : OpenKind::key, &file, {}})) {
    abandon(key);
    core.set_error(err::file_already_open);
    return err::file_already_open;
  }
  // get_node relies on this buffer for the root, so a partial block ends the open: a key halts, an
  // index returns the code.
  std::size_t got = io_.read_at(h, block_offset(key.header.root), key.root, key.path);
  if (got < key_block_size) {
    io_.table().remove(h);
    abandon(key);
    if (!decl.is_index()) core.halt(key.path, err::invalid_key_file);
    core.set_error(err::invalid_key_file);
    return err::invalid_key_file;
  }
  key.value.assign(decl.length(), 0);
  key.value_pending = false;
  // Holds a record number of four bytes together with the key value.
  key.position.assign(decl.length() + 4u, 0);
  return 0;
}

int KeyFiles::open_keys(FileVar& file, std::uint8_t op_code, bool read_only, std::size_t* failed) {
  for (std::size_t k = 0; k < file.keys.size(); ++k) {
    if (file.decl().keys[k].is_index()) continue;
    int code = open(file, k, op_code, read_only);
    if (code != 0) {
      // All lower numbers are closed, and close passes over those not open. A failure at k = 2
      // closes 0 and 1.
      for (std::size_t j = 0; j < k; ++j) close(file, j);
      if (failed) *failed = k;
      return code;
    }
  }
  return 0;
}

int KeyFiles::abandon(KeyControl& key) {
  const int r = io_.dos().close(key.handle);
  // DOS reuses handle numbers, so a stale one could later point at another file.
  key.handle = -1;
  key.open = false;
  return r;
}

int KeyFiles::close(FileVar& file, std::size_t k) {
  KeyControl& key = file.keys[k];
  if (!key.open) return 0;
  // Must come before abandon, which resets the handle that identifies the table entry.
  io_.table().remove(key.handle);
  const int r = abandon(key);
  key.value.clear();
  key.value_pending = false;
  key.position.clear();
  return r;
}

int KeyFiles::read_header(FileVar& file, std::size_t k) {
  KeyControl& key = file.keys[k];
  std::array<std::uint8_t, KeyHeader::size> b{};
  auto& dos = io_.dos();
  long got = -1;
  // Calls DOS directly rather than through the halting helpers, so the open flag can be cleared
  // before the halt. A failed seek leaves got at -1 and takes the same branch as a failed read.
  if (dos.seek(key.handle, 0, platform::SeekOrigin::start) >= 0) got = dos.read(key.handle, b.data(), b.size());
  if (got < 0) {
    key.open = false;
    io_.fail(key.handle, key.path);
  }
  if (static_cast<std::size_t>(got) < b.size()) {
    key.open = false;
    return err::invalid_key_file;
  }
  KeyHeader h = KeyHeader::decode(b);
  // The first test keeps the unsigned subtraction from wrapping below zero. A declared length of
  // 10 needs an entry size of 14.
  if (h.entry_size < 4 || h.entry_size - 4u != file.decl().keys[k].length()) {
    key.open = false;
    return err::data_file_mismatch;
  }
  // Stored after all checks, so a rejected header leaves the control block's earlier one
  // untouched.
  key.header = h;
  return 0;
}

void KeyFiles::write_header(FileVar& file, std::size_t k) {
  KeyControl& key = file.keys[k];
  const KeyDecl& decl = file.decl().keys[k];
  // Works on a copy: component count and entry size come from the declaration, the other fields
  // from the control block, which isn't changed.
  KeyHeader h = key.header;
  h.components = static_cast<std::uint8_t>(decl.components.size());
  h.entry_size = static_cast<std::uint16_t>(decl.length() + 4);
  std::array<std::uint8_t, KeyHeader::size> b{};
  h.encode(b);
  io_.write_at(key.handle, 0, b, key.path);
  file.fcb.written = true;
  if (file.fcb.commit) io_.commit(key.handle, key.path);
}

void KeyFiles::check_node_number(FileVar& file, std::size_t k, std::uint32_t n, std::string_view text) {
  const KeyControl& key = file.keys[k];
  // Node 0 would address the header block, so valid numbers run from 1 to the node count in the
  // control block. A new node must be counted there before put_node can write it.
  if (n == 0 || n > key.header.node_count)
    io_.core().halt(io_.table().path_of(key.handle, text), err::invalid_key_file);
}

void KeyFiles::get_node(FileVar& file, std::size_t k, std::uint32_t n, std::span<std::uint8_t> out) {
  check_node_number(file, k, n, "ERROR IN GETNODE");
  KeyControl& key = file.keys[k];
  if (n == key.header.root) {
    std::copy(key.root.begin(), key.root.end(), out.begin());
    return;
  }
  std::size_t got = io_.read_at(key.handle, block_offset(n), out.first(key_block_size), "ERROR IN GETNODE");
  if (got < key_block_size) {
    // A short read is no DOS error, so any old code is cleared and the halt reports 0.
    io_.dos().set_last_error(0);
    io_.core().halt(io_.failure_text(key.handle, "ERROR IN GETNODE"), 0);
  }
}

void KeyFiles::put_node(FileVar& file, std::size_t k, std::uint32_t n, std::span<const std::uint8_t> in) {
  check_node_number(file, k, n, "ERROR IN PUTNODE");
  KeyControl& key = file.keys[k];
  // Without this copy, get_node would go on returning the old root.
  if (n == key.header.root) std::copy(in.begin(), in.begin() + key_block_size, key.root.begin());
  io_.write_at(key.handle, block_offset(n), in.first(key_block_size), "ERROR IN PUTNODE");
  file.fcb.written = true;
}

// Writes four bytes inside node n without checking the number, so n must already be valid. For the
// root, get_node still returns the link held in key.root.
void KeyFiles::patch_link(FileVar& file, std::size_t k, std::uint32_t n, std::size_t offset, std::uint32_t value) {
  KeyControl& key = file.keys[k];
  std::array<std::uint8_t, 4> b{};
  le::put32(b, 0, value);
  io_.write_at(key.handle, block_offset(n) + offset, b, "ERROR IN PUTNODE");
  file.fcb.written = true;
}

void KeyFiles::set_next(FileVar& file, std::size_t k, std::uint32_t n, std::uint32_t value) {
  patch_link(file, k, n, node::off_next, value);
}
void KeyFiles::set_previous(FileVar& file, std::size_t k, std::uint32_t n, std::uint32_t value) {
  patch_link(file, k, n, node::off_previous, value);
}
void KeyFiles::set_parent(FileVar& file, std::size_t k, std::uint32_t n, std::uint32_t value) {
  patch_link(file, k, n, node::off_parent, value);
}

bool KeyFiles::node_is_full(FileVar& file, std::size_t k, std::uint32_t n) {
  KeyControl& key = file.keys[k];
  std::array<std::uint8_t, 1> b{};
  // Reads the node's first byte from disk, even for the root. With a capacity of 20, a count of 20
  // is full and 19 is not.
  if (io_.read_at(key.handle, block_offset(n), b, key.path) < 1) {
    io_.dos().set_last_error(0);
    io_.core().halt(io_.failure_text(key.handle, key.path), 0);
  }
  return b[0] >= key.header.capacity;
}

}  // namespace kt::files
