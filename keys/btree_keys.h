// The key engine the file statements call: key values from the record
// buffer, ADD's duplicate test and key entries, locate and the key-order
// walk, each on the key files of a data file.
#pragma once

#include <memory>

#include "files/key_engine.h"
#include "files/key_file.h"
#include "keys/key_tree.h"
#include "keys/key_value.h"

namespace kt::keys {

class BTreeKeys : public files::KeyEngine {
 public:
  explicit BTreeKeys(files::KeyFiles& key_files);

  using files::KeyEngine::build_key_value;
  void build_key_value(const files::FileVar& file, std::size_t k, std::span<const std::uint8_t> record,
                       std::span<std::uint8_t> out) const override;
  bool duplicate_test(files::FileVar& file) override;
  int add_entry(files::FileVar& file, std::size_t k, std::uint32_t record) override;
  files::KeyPosition locate(files::FileVar& file, std::size_t k, std::span<const std::uint8_t> value,
                            std::optional<std::uint32_t> record) override;
  std::uint32_t first_or_nth_entry(files::FileVar& file, std::uint32_t n) override;
  std::uint32_t next_entry(files::FileVar& file) override;
  std::uint32_t last_entry(files::FileVar& file, std::size_t k) override;

  // The coder for the configuration now in force (made again when the
  // configuration has changed since the last call).
  const KeyCoder& coder() const;

 private:
  // Runs `op` on key k's tree with the file's walk when the file reads in
  // key order along k (copied in and back out).
  void refuse_long_key(const files::FileVar& file, std::size_t k);
  template <typename Op>
  auto with_tree(files::FileVar& file, std::size_t k, bool walking, Op op);

  files::KeyFiles& kf_;
  Core& core_;
  mutable NationalConfig coded_for_;
  mutable std::unique_ptr<KeyCoder> coder_;
};

}  // namespace kt::keys
