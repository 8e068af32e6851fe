/*
 * Serves the key side of the file statements by putting a short-lived KeyTree over one key file
 * per call. What lasts between calls is the walk in the file's control block and the cached coder,
 * which turns record fields into key values under the national configuration in force.
 * duplicate_test opens key files that are closed, and add_entry relies on finding them open.
 * first_or_nth_entry and last_entry place the walk, and next_entry moves it on, finding its place
 * again when an added entry has changed the leaf.
 */
#include "keys/btree_keys.h"

#include <algorithm>

#include "keys/file_node_store.h"

namespace kt::keys {

namespace {

constexpr std::string_view addkey_text = "ERROR IN ADDKEY ";

// Only these fields decide whether the coder is made again; a change elsewhere in the
// configuration keeps the old one. If key coding comes to depend on another field, it must be
// compared here too.
bool same_config(const NationalConfig& a, const NationalConfig& b) {
  return a.collate == b.collate && a.collation == b.collation && a.lower_letters == b.lower_letters &&
         a.upper_letters == b.upper_letters;
}

bool walks_key(const files::FileVar& file, std::size_t k) {
  return file.fcb.sequence == files::Sequence::key_order && file.fcb.sequence_key == static_cast<int>(k);
}

}  // namespace

BTreeKeys::BTreeKeys(files::KeyFiles& key_files) : kf_(key_files), core_(key_files.io().core()) {}

// The reference holds until a call that finds the configuration changed, since that call replaces
// the coder.
const KeyCoder& BTreeKeys::coder() const {
  if (!coder_ || !same_config(coded_for_, core_.national())) {
    coded_for_ = core_.national();
    coder_ = std::make_unique<KeyCoder>(coded_for_);
  }
  return *coder_;
}

// A node must hold two entries for the tree to grow: longer keys are refused.
void BTreeKeys::refuse_long_key(const files::FileVar& file, std::size_t k) {
  if (file.decl().keys[k].length() > max_key_length)
    core_.halt(kf_.io().table().path_of(file.keys[k].handle, file.fcb.path), err::invalid_key_declaration);
}

// Store and tree end with the call, so `op` must return values and no reference into them. Without
// `walking` it gets a null walk, and the file's place in key order stays as it is.
template <typename Op>
auto BTreeKeys::with_tree(files::FileVar& file, std::size_t k, bool walking, Op op) {
  refuse_long_key(file, k);
  FileNodeStore store(kf_, file, k);
  KeyTree tree(store, file.decl().keys[k].length());
  return op(tree, walking ? &file.fcb.walk : nullptr);
}

void BTreeKeys::build_key_value(const files::FileVar& file, std::size_t k, std::span<const std::uint8_t> record,
                                std::span<std::uint8_t> out) const {
  coder().build(file.decl().keys[k], record, out);
}

bool BTreeKeys::duplicate_test(files::FileVar& file) {
  const auto& decls = file.decl().keys;
  for (std::size_t k = 0; k < decls.size(); ++k) {
    if (decls[k].is_index()) continue;
    if (!file.keys[k].open) {
      if (kf_.open_keys(file, file.fcb.op, file.fcb.is_read_only()) != 0 || !file.keys[k].open) {
        core_.set_error(err::file_not_open);
        return false;
      }
    }
    refuse_long_key(file, k);
    // Keys that allow duplicates are skipped only after the open and length checks, so those
    // checks cover every key that takes entries, whether it is probed or not.
    if (decls[k].attr & key_flag::duplicates) continue;
    std::array<std::uint8_t, 256> value{};  // any declared length (at most 255)
    auto v = std::span<std::uint8_t>(value).first(decls[k].length());
    build_key_value(file, k, v);
    bool dup = with_tree(file, k, false, [&](KeyTree& t, KeyWalk*) { return t.duplicate_probe(v); });
    if (dup) {
      core_.set_error(err::duplicate_key);
      return false;
    }
  }
  return true;
}

int BTreeKeys::add_entry(files::FileVar& file, std::size_t k, std::uint32_t record) {
  files::KeyControl& key = file.keys[k];
  if (!key.open) {
    core_.set_error(err::file_not_open);
    return err::file_not_open;
  }
  refuse_long_key(file, k);
  const files::KeyDecl& decl = file.decl().keys[k];
  std::array<std::uint8_t, 256> value{};  // any declared length (at most 255)
  auto v = std::span<std::uint8_t>(value).first(decl.length());
  build_key_value(file, k, v);
  // A blank value gets no entry unless the declaration asks for one. This is success, not an
  // error, and the record is then absent from this key's order.
  if (!(decl.attr & key_flag::blank_entry) && all_blank(decl, v)) return 0;
  try {
    // The walk goes along only when the file is being read by this very key; an entry added to
    // another key cannot shift its place.
    with_tree(file, k, walks_key(file, k), [&](KeyTree& t, KeyWalk* w) {
      t.add(v, record, w);
      return 0;
    });
  } catch (const KeyFileDamaged&) {
    core_.halt(kf_.io().table().path_of(key.handle, addkey_text), err::invalid_key_file);
  }
  return 0;
}

files::KeyPosition BTreeKeys::locate(files::FileVar& file, std::size_t k, std::span<const std::uint8_t> value,
                                     std::optional<std::uint32_t> record) {
  files::KeyPosition out;
  if (k >= file.keys.size() || !file.keys[k].open) {
    core_.set_error(err::file_not_open);
    out.error = err::file_not_open;
    return out;
  }
  Position p = with_tree(file, k, false, [&](KeyTree& t, KeyWalk*) { return t.locate(value, record); });
  out.kind = static_cast<int>(p.kind);
  out.record = p.record;
  out.node = p.node;
  out.index = p.index;
  out.node_copy = p.copy;
  return out;
}

std::uint32_t BTreeKeys::first_or_nth_entry(files::FileVar& file, std::uint32_t n) {
  if (file.fcb.sequence_key < 0) return 0;
  auto k = static_cast<std::size_t>(file.fcb.sequence_key);
  if (!file.keys[k].open) return 0;
  return with_tree(file, k, true, [&](KeyTree& t, KeyWalk* w) { return t.first_or_nth(*w, n); });
}

std::uint32_t BTreeKeys::next_entry(files::FileVar& file) {
  // One more than the record count marks the end: with 24 records it is 25, which is no record's
  // number.
  const std::uint32_t past_end = file.fcb.hdr.record_count + 1;
  if (file.fcb.sequence_key < 0) return past_end;
  auto k = static_cast<std::size_t>(file.fcb.sequence_key);
  files::KeyControl& key = file.keys[k];
  if (!key.open) return past_end;
  return with_tree(file, k, true, [&](KeyTree& t, KeyWalk* w) -> std::uint32_t {
    // The saved position is the record number in four bytes followed by the key value, so a
    // 10-byte key takes 14 bytes. Anything under four bytes holds no position to search for.
    if (w->moved && key.position.size() >= 4) {
      // An added entry changed the walked leaf: find the entry last
      // returned again. Entries are never removed, so it is found unless
      // the saved position was a searched value rather than an entry; then
      // the first entry after it is the next one.
      std::uint32_t r = le::get32(key.position, 0);
      auto v = std::span<const std::uint8_t>(key.position).subspan(4);
      Position p = t.locate(v, r);
      w->moved = false;
      if (p.kind == PosKind::after_end) {
        // The walk is left on the last entry, not behind it: index 5 is stored as 4. With index 0
        // there is no entry to step back to in this node, and the walk keeps its old place.
        if (p.index > 0) {
          w->leaf = p.copy;
          w->node = p.node;
          w->index = p.index - 1;
        }
        return past_end;
      }
      w->leaf = p.copy;
      w->node = p.node;
      w->index = p.index;
      // The entry found lies after the saved position and has not been returned yet, so it is the
      // answer itself. On an exact match the walk stands on the entry already returned and the
      // step below moves past it.
      if (p.kind == PosKind::before) return p.record;
    }
    return t.next_entry(*w, file.fcb.hdr.record_count);
  });
}

// The key comes from the caller and not from the file's sequence, yet the walk that moves is the
// file's only one, so it ends up in key k's tree.
std::uint32_t BTreeKeys::last_entry(files::FileVar& file, std::size_t k) {
  if (k >= file.keys.size() || !file.keys[k].open) return 0;
  return with_tree(file, k, true, [&](KeyTree& t, KeyWalk* w) { return t.last_entry(*w); });
}

}  // namespace kt::keys
