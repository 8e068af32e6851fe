// The nodes of one open key file of a data file, through the file engine's
// node I/O: the root from the key control block's root buffer, every other
// node one block transfer, links patched in place.
#pragma once

#include "files/file_var.h"
#include "files/key_file.h"
#include "keys/key_tree.h"

namespace kt::keys {

class FileNodeStore : public NodeStore {
 public:
  FileNodeStore(files::KeyFiles& key_files, files::FileVar& file, std::size_t k)
      : kf_(key_files), file_(file), k_(k) {}

  files::KeyHeader& header() override { return file_.keys[k_].header; }
  std::uint32_t& leaf_hint() override { return file_.keys[k_].leaf_hint; }
  void get(std::uint32_t n, Block& out) override { kf_.get_node(file_, k_, n, out); }
  void put(std::uint32_t n, const Block& in) override { kf_.put_node(file_, k_, n, in); }
  void set_link(std::uint32_t n, Link which, std::uint32_t value) override;
  bool is_full(std::uint32_t n) override { return kf_.node_is_full(file_, k_, n); }
  void write_header() override { kf_.write_header(file_, k_); }

 private:
  files::KeyFiles& kf_;
  files::FileVar& file_;
  std::size_t k_;
};

}  // namespace kt::keys
