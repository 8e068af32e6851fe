#include "files/memo_file.h"

#include <algorithm>

namespace kt::files {
namespace {

using platform::DosFiles;
using platform::SeekOrigin;

// Reads up to buffer.size() bytes at `offset`: the count read, or -1.
long read_at(DosFiles& dos, int handle, std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (dos.seek(handle, static_cast<std::int64_t>(offset), SeekOrigin::start) < 0) return -1;
  return dos.read(handle, buffer.data(), buffer.size());
}

bool write_at(DosFiles& dos, int handle, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (dos.seek(handle, static_cast<std::int64_t>(offset), SeekOrigin::start) < 0) return false;
  return dos.write(handle, bytes.data(), bytes.size()) == 0;
}

// Reads block b whole: 0, memo_invalid for a short block, or memo_dos_failure.
int read_block(DosFiles& dos, int handle, std::uint32_t b, MemoBlock& block) {
  if (b == 0) return memo_invalid;
  long got = read_at(dos, handle, memo_block::offset(b), block);
  if (got < 0) return memo_dos_failure;
  return static_cast<std::size_t>(got) == block.size() ? 0 : memo_invalid;
}

// The last block's text ends in 0 bytes; from the end of the block back to
// its first text byte they read as spaces.
void zeros_to_spaces(MemoBlock& block) {
  for (std::size_t i = memo_block_size; i > memo_block::off_text; --i) {
    if (block[i - 1] != 0) break;
    block[i - 1] = ' ';
  }
}

// Pads the file with 0 bytes to a whole number of blocks after the header and
// gives the number the next block appended at the end gets (0 on a failure).
std::uint32_t pad_to_blocks(DosFiles& dos, int handle) {
  std::int64_t end = dos.seek(handle, 0, SeekOrigin::end);
  if (end < 0) return 0;
  auto length = static_cast<std::uint64_t>(std::max<std::int64_t>(end, memo_header_size));
  std::uint64_t body = length - memo_header_size;
  std::uint64_t partial = body % memo_block_size;
  if (partial != 0) {
    MemoBlock zeros{};
    std::span<const std::uint8_t> pad(zeros.data(), memo_block_size - partial);
    if (!write_at(dos, handle, length, pad)) return 0;
    body += pad.size();
  }
  return static_cast<std::uint32_t>(body / memo_block_size + 1);
}

// Length of the text up to its last character that is not a space.
std::size_t significant_length(std::span<const std::uint8_t> text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

}  // namespace

int create_memo_file(DosFiles& dos, const std::string& path) {
  int h = dos.create(path);
  if (h < 0) return memo_dos_failure;
  MemoHeaderBytes bytes{};
  MemoHeader{}.encode(bytes);
  bool ok = dos.write(h, bytes.data(), bytes.size()) == 0;
  if (dos.close(h) != 0) ok = false;
  return ok ? 0 : memo_dos_failure;
}

int read_memo_header(DosFiles& dos, int handle, MemoHeaderBytes& header) {
  long got = read_at(dos, handle, 0, header);
  if (got < 0) return memo_dos_failure;
  if (static_cast<std::size_t>(got) != header.size()) return memo_invalid;
  return MemoHeader::decode(header).signature == memo_signature ? 0 : memo_invalid;
}

int read_memo(DosFiles& dos, int handle, std::uint8_t status, std::uint32_t link, std::span<std::uint8_t> text) {
  std::fill(text.begin(), text.end(), std::uint8_t{' '});
  if (record::is_deleted(status) || link == 0) return 0;
  std::size_t remaining = text.size();
  std::size_t at = 0;
  MemoBlock block{};
  for (std::uint32_t b = link;;) {
    if (int r = read_block(dos, handle, b, block); r != 0) return r;
    zeros_to_spaces(block);
    std::size_t take = std::min(remaining, memo_text_size);
    std::copy_n(block.begin() + memo_block::off_text, take, text.begin() + static_cast<std::ptrdiff_t>(at));
    if (remaining <= memo_text_size) return 0;
    remaining -= take;
    at += take;
    b = memo_block::next(block);
    if (b == 0) return 0;
  }
}

int write_memo(DosFiles& dos, int handle, MemoHeaderBytes& header, std::span<const std::uint8_t> text,
               std::uint32_t& link) {
  std::size_t n = significant_length(text);
  if (n == 0) {
    link = 0;
    return 0;
  }
  long got = read_at(dos, handle, 0, header);
  if (got < 0) return memo_dos_failure;
  if (static_cast<std::size_t>(got) != header.size()) return memo_invalid;
  MemoHeader h = MemoHeader::decode(header);
  bool changed = false;
  std::uint32_t first = 0;
  MemoBlock block{};
  for (std::size_t at = 0;;) {
    std::uint32_t b = 0;
    if (h.free_head != 0) {
      // Reuse the head of the free chain; when the chain runs out with it,
      // its successor is the block appended next.
      b = h.free_head;
      if (int r = read_block(dos, handle, b, block); r != 0) return r;
      h.free_head = memo_block::next(block);
      changed = true;
      if (h.free_head == 0) {
        std::uint32_t appended = pad_to_blocks(dos, handle);
        if (appended == 0) return memo_dos_failure;
        memo_block::set_next(block, appended);
      }
    } else {
      b = pad_to_blocks(dos, handle);
      if (b == 0) return memo_dos_failure;
      memo_block::set_next(block, b + 1);
    }
    if (first == 0) first = b;
    std::fill(block.begin() + memo_block::off_text, block.end(), std::uint8_t{0});
    std::size_t rest = n - at;
    bool last = rest <= memo_text_size;
    std::size_t take = last ? rest : memo_text_size;
    if (last) memo_block::set_next(block, 0);
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), take, block.begin() + memo_block::off_text);
    if (!write_at(dos, handle, memo_block::offset(b), block)) return memo_dos_failure;
    at += take;
    if (last) break;
  }
  if (changed) {
    h.encode(header);
    if (!write_at(dos, handle, 0, header)) return memo_dos_failure;
  }
  if (dos.commit(handle) != 0) return memo_dos_failure;
  link = first;
  return 0;
}

}  // namespace kt::files
