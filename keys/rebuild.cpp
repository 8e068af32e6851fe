#include "keys/rebuild.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "files/file_name.h"
#include "keys/build_io.h"
#include "keys/build_tree.h"
#include "keys/key_tree.h"

namespace kt::keys {
namespace {

using files::FileVar;
using files::KeyDecl;
using files::KeyHeader;

constexpr std::size_t gather_chunk = 64 * 1024;

// The header as it stands before the tree is written.
KeyHeader prepared_header(const KeyDecl& key) {
  KeyHeader h;
  h.root = 1;
  h.entry_count = 0;
  h.node_count = 0;
  h.last_leaf = 1;
  h.first_record = 0;
  h.last_record = 0;
  h.attr = static_cast<std::uint8_t>(key.attr | (key.is_index() ? 1 : 0));
  h.capacity = KeyHeader::capacity_for(key.length());
  h.components = static_cast<std::uint8_t>(key.components.size());
  h.entry_size = static_cast<std::uint16_t>(key.length() + 4);
  h.depth = 0;
  return h;
}

// Reads every slot of the data file in order and hands the entry of each
// live record that the key takes to the sorter.
void gather(platform::DosFiles& dos, const KeyCoder& coder, const FileVar& file, const KeyDecl& key,
            EntrySorter& sorter, BuildTicker* ticker) {
  const auto& hdr = file.fcb.hdr;
  const std::size_t length = hdr.record_length;
  const bool skip_blank = (key.attr & key_flag::blank_entry) == 0;
  const std::size_t per_read = std::max<std::size_t>(1, gather_chunk / length);
  std::vector<std::uint8_t> chunk(per_read * length);
  std::vector<std::uint8_t> value(key.length());
  seek_to(dos, file.fcb.handle, hdr.data_offset);
  for (std::uint32_t slot = 1; slot <= hdr.record_count;) {
    std::size_t slots = std::min<std::size_t>(per_read, hdr.record_count - slot + 1);
    std::span<std::uint8_t> want(chunk.data(), slots * length);
    if (read_some(dos, file.fcb.handle, want) != want.size()) throw BuildFailure{err::invalid_data_file};
    for (std::size_t i = 0; i < slots; ++i, ++slot) {
      const std::uint8_t* rec = chunk.data() + i * length;
      if (files::record::is_deleted(rec[files::record::off_status])) continue;
      coder.build(key, std::span(rec + files::record::prefix_size, length - files::record::prefix_size), value);
      if (skip_blank && all_blank(key, value)) continue;
      sorter.add(slot, value);
    }
    if (ticker) ticker->read(slot - 1);
  }
}

}  // namespace

RebuildResult rebuild_key(files::KeyFiles& key_files, const KeyCoder& coder, FileVar& file, std::size_t k,
                          DuplicatesReport& report, const RebuildLimits& limits, BuildTicker* ticker) {
  auto& dos = key_files.io().dos();
  const KeyDecl& key = file.decl().keys[k];
  RebuildResult result;

  // The key leaves the open-file table while its file is replaced.
  key_files.close(file, k);
  if (key.length() > max_key_length) return {true, err::invalid_key_declaration, false, 0};

  const std::string key_path = files::KeyFiles::path_for(file.fcb.path, file.decl(), k);
  const std::string run_path = files::names::replace_extension(key_path, ".KTP");
  KeyHeader header = prepared_header(key);

  int handle = dos.create(key_path);
  if (handle < 0) return {true, dos.last_error(), false, 0};
  try {
    EntrySorter sorter(dos, run_path, header.entry_size, file.fcb.hdr.record_count - file.fcb.hdr.deleted_count,
                       limits.work_list, limits.merge_budget);
    gather(dos, coder, file, key, sorter, ticker);
    sorter.finish();
    result.runs = sorter.runs();

    TreeWriter tree(dos, handle, header, sorter.count());
    std::optional<DuplicateScan> scan;
    // The report names the key file as it is spelled on disk.
    const std::string on_disk = dos.qualify(key_path);
    if (!key.is_index() && (key.attr & key_flag::duplicates) == 0)
      scan.emplace(report, on_disk.empty() ? key_path : on_disk, key.length());
    while (const std::uint8_t* e = sorter.next()) {
      if (scan && scan->see(e)) result.duplicates = true;
      tree.add(e);
    }
    tree.finish();
    sorter.discard();
    int h = handle;
    handle = -1;
    if (dos.close(h) != 0) fail_dos(dos);
  } catch (const BuildFailure& f) {
    if (handle >= 0) dos.close(handle);
    return {true, f.code, result.duplicates, result.runs};
  }

  // The records were read straight from the data file, so the record buffer
  // holds what it held before; the file has no current record now.
  file.fcb.current = 0;
  // The new key file comes back into use.
  result.code = key_files.open(file, k, files::op::build, file.fcb.is_read_only());
  return result;
}

}  // namespace kt::keys
