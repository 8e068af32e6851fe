// The memo file: its header, every live record's memo chain and the chain of
// free blocks: each link in range, no loop, no block in two chains.
#include <array>

#include "runtime/core/little_endian.h"
#include "files/file_name.h"
#include "files/memo_format.h"
#include "tools/ktfile/verify.h"

namespace kt::ktfile {

namespace {

constexpr std::uint32_t free_owner = 0xFFFFFFFF;

std::string owner_text(std::uint32_t owner) {
  return owner == free_owner ? "the free chain" : "record " + std::to_string(owner) + "'s memo";
}

}  // namespace

void verify_memo_file(platform::DosFiles& dos, const Schema& s, const RecordScan& scan, Findings& f) {
  if (!s.has_memo()) return;
  const std::string name = files::names::replace_extension(s.name, ".MEM");
  RawFile memo(dos, name);
  const std::string path = memo.is_open() ? memo.path() : files::names::replace_extension(s.path, ".MEM");
  if (!memo.is_open()) {
    f.fault(path, memo.open_error() == platform::dos_error::file_not_found
                      ? "missing: the data file has a memo"
                      : "cannot be opened (DOS error " + std::to_string(memo.open_error()) + ")");
    return;
  }
  std::array<std::uint8_t, files::memo_header_size> head{};
  if (memo.read(0, head.data(), head.size()) < head.size()) {
    f.fault(path, "truncated: shorter than the 6-byte memo header");
    return;
  }
  auto hdr = files::MemoHeader::decode(head);
  if (hdr.signature != files::memo_signature) {
    f.fault(path, "not a memo file: no memo signature at the start");
    return;
  }
  // Only whole blocks can be read; the bytes of a partial last block are
  // padding for the next block written.
  const auto blocks = static_cast<std::uint32_t>((memo.size() - files::memo_header_size) / files::memo_block_size);
  std::vector<std::uint32_t> owner(blocks + 1, 0);
  std::array<std::uint8_t, 4> next{};
  auto next_of = [&](std::uint32_t b) {
    memo.read(files::memo_block::offset(b) + files::memo_block::off_next, next.data(), next.size());
    return le::get32(next, 0);
  };
  // Follows one chain from `first`, marking its blocks; `who` names it.
  auto walk = [&](std::uint32_t first, std::uint32_t who, const std::string& what) {
    std::string from = what + " starts";
    for (std::uint32_t b = first; b != 0;) {
      if (b > blocks) {
        f.fault(path, what + ": block " + std::to_string(b) + " lies past the end of the file (" +
                          std::to_string(blocks) + " blocks)");
        return;
      }
      if (owner[b] == who) {
        f.fault(path, what + " loops: block " + std::to_string(b) + " comes again");
        return;
      }
      if (owner[b] != 0) {
        f.fault(path, what + ": block " + std::to_string(b) + " belongs to " + owner_text(owner[b]) + " as well");
        return;
      }
      owner[b] = who;
      b = next_of(b);
    }
  };
  walk(hdr.free_head, free_owner, "the free-block chain");
  for (const auto& [record, link] : scan.memo_links)
    if (link != 0) walk(link, record, "record " + std::to_string(record) + "'s memo");
}

}  // namespace kt::ktfile
