// floor: the least a conversion of one version-6 census file can cost. It
// writes the same files as UPLIFT67 does for it, with the same per-record
// writes and nothing else: for each record the memo block, the record and the
// 85-byte header, each to the kernel at once; then the five key files, each
// in one sequential pass; fsync at close. No run time: no handles, no
// conversion matrix, no screens, no statements.
//
//   floor SOURCE.DAT TARGET_DIR           converts SOURCE (with its .MEM)
//   floor --stored SOURCE.DAT TARGET_DIR  the same, the header rewrite a store
//                                         into a shared mapping of the first page
//   floor --csv SOURCE.DAT OUT.CSV        the converted records as CSV, for sqlite3
//
// The target directory gets the data file's own name with .DAT, .MEM and
// .K01 to .K05.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converters/common/declarations_census.h"
#include "files/data_format.h"
#include "files/file_name.h"
#include "files/key_format.h"
#include "files/memo_format.h"
#include "keys/build_io.h"
#include "keys/build_tree.h"
#include "keys/entry_order.h"
#include "keys/key_value.h"
#include "platform/dos_files.h"
#include "runtime/core/national.h"
#include "runtime/core/std_date.h"

namespace {

using kt::files::DataHeader;
using kt::files::FieldDecl;
using kt::files::FileDecl;

// Prints the text of errno, so it must be called straight after the call that failed, before
// anything else can change errno.
[[noreturn]] void die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die(path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes at an absolute offset without moving a file position, so record and header writes can
// alternate on one descriptor without seeks. A short write counts as a failure too.
void put(int fd, std::uint64_t at, const void* bytes, std::size_t n) {
  if (::pwrite(fd, bytes, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) die("pwrite");
}

// The old file: header, records and memo file, all in memory.
struct OldFile {
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> memo;
  DataHeader hdr;

  explicit OldFile(const std::string& path)
      : data(read_file(path)), memo(read_file(std::filesystem::path(path).replace_extension(".MEM"))) {
    // Decoding waits for the constructor body, when `data` has been read.
    hdr = DataHeader::decode(data);
  }
  // Records are numbered from 1, so record 1 starts right at data_offset; `n` must not be 0. The
  // cast widens the product beyond 32 bits.
  const std::uint8_t* slot(std::uint32_t n) const {
    return data.data() + hdr.data_offset + static_cast<std::size_t>(n - 1) * hdr.record_length;
  }
  // The record's remarks, 200 bytes, as the memo reader gives them.
  void remarks(std::uint32_t link, std::uint8_t* text, std::size_t length) const {
    // Spaces first, so a record without a memo (link 0) or with a chain shorter than `length`
    // still gives a full text.
    std::memset(text, ' ', length);
    std::size_t at = 0;
    // Follows the chain of blocks until a link of 0 or until the text is full. A block holds the
    // number of the next block in its first four bytes and text after them.
    for (std::uint32_t b = link; b != 0 && at < length;) {
      const std::uint8_t* block = memo.data() + kt::files::memo_block::offset(b);
      std::size_t take = std::min(length - at, kt::files::memo_text_size);
      for (std::size_t i = 0; i < take; ++i) {
        std::uint8_t c = block[4 + i];
        text[at + i] = c;
      }
      // The bytes behind the last block's text are 0 and read as spaces.
      std::size_t end = kt::files::memo_block_size;
      while (end > 4 && block[end - 1] == 0) --end;
      for (std::size_t i = end - 4; i < take; ++i) text[at + i] = ' ';
      at += take;
      // The link is stored lowest byte first: 02 01 00 00 is block 258. The top byte is widened to
      // unsigned before its shift, since shifting it as an int could reach the sign bit.
      b = block[0] | (block[1] << 8) | (block[2] << 16) | (static_cast<std::uint32_t>(block[3]) << 24);
    }
  }
};

// Where each version-6 field goes in the version-7 record.
struct Move {
  std::size_t from, to, length, to_length;
  bool text;
};

// Pairs fields by label alone. An old field without a partner is dropped, and a new field without
// one keeps its blank value.
std::vector<Move> moves(const FileDecl& cen, const FileDecl& cnw) {
  std::vector<Move> out;
  for (const FieldDecl& f : cen.fields)
    for (const FieldDecl& g : cnw.fields)
      if (f.label == g.label) out.push_back({f.offset, g.offset, f.length, g.length, f.type == kt::files::ftype::string});
  return out;
}

// The starting state of a new record: spaces in string fields and zero bytes everywhere else.
std::vector<std::uint8_t> blank_record(const FileDecl& d) {
  std::vector<std::uint8_t> r(d.data_length(), 0);
  for (const FieldDecl& f : d.fields)
    if (f.type == kt::files::ftype::string) std::memset(r.data() + f.offset, ' ', f.length);
  return r;
}

std::uint16_t offset_of(const FileDecl& d, const char* label) {
  for (const FieldDecl& f : d.fields)
    if (f.label == label) return f.offset;
  return 0;
}

// Converts every live record of `old`, handing each to `each(seq, data, remarks)`.
template <typename Each>
void convert(const OldFile& old, Each each) {
  const FileDecl cen = kt::converters::CEN(), cnw = kt::converters::CNW();
  const auto plan = moves(cen, cnw);
  const std::vector<std::uint8_t> blank = blank_record(cnw);
  const std::uint16_t seq_at = offset_of(cnw, "SEQUENCE");
  std::vector<std::uint8_t> rec(blank.size());
  std::vector<std::uint8_t> remarks(cnw.memo_length.value_or(0));
  // Counts live records, not slots: with slot 2 of 3 deleted, slots 1 and 3 become records 1 and
  // 2, so the new file has no gaps.
  std::uint32_t seq = 0;
  for (std::uint32_t n = 1; n <= old.hdr.record_count; ++n) {
    const std::uint8_t* s = old.slot(n);
    if (kt::files::record::is_deleted(s[0])) continue;
    // The slot begins with the status byte, followed by the four-byte memo link, lowest byte
    // first.
    std::uint32_t link = s[1] | (s[2] << 8) | (s[3] << 16) | (static_cast<std::uint32_t>(s[4]) << 24);
    const std::uint8_t* data = s + kt::files::record::prefix_size;
    // Starting from the blank record leaves spaces in string fields that have no source and behind
    // the end of a string that has grown longer.
    std::copy(blank.begin(), blank.end(), rec.begin());
    for (const Move& m : plan) std::memcpy(rec.data() + m.to, data + m.from, std::min(m.length, m.to_length));
    // Written after the moves, so the new number replaces whatever they may have put into
    // SEQUENCE.
    double v = ++seq;
    std::memcpy(rec.data() + seq_at, &v, 8);
    old.remarks(link, remarks.data(), remarks.size());
    // `rec` and `remarks` are reused for the next record, so the callback must copy what it wants
    // to keep.
    each(seq, rec, remarks);
  }
}

// Drops trailing spaces and zero bytes, then quotes the text if it holds a comma, a quote or a
// line break, doubling inner quotes: a"b becomes "a""b".
std::string trimmed(const std::uint8_t* p, std::size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  std::string s(reinterpret_cast<const char*>(p), n);
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// A field as text: strings without trailing blanks, numbers in decimal.
std::string field_text(const FieldDecl& f, const std::uint8_t* p) {
  namespace ft = kt::files::ftype;
  switch (f.type) {
    case ft::string: return trimmed(p, f.length);
    case ft::byte: return std::to_string(p[0]);
    case ft::long_: {
      std::int32_t v;
      // Copied out because the field may lie at an address that is not aligned for its type.
      std::memcpy(&v, p, 4);
      return std::to_string(v);
    }
    case ft::real: {
      double v;
      std::memcpy(&v, p, 8);
      // The fraction is cut off, so a SEQUENCE of 3.0 prints as 3.
      return std::to_string(static_cast<long long>(v));
    }
    case ft::decimal: {
      long long v = 0;
      // Each byte adds two decimal digits: 00 18 80 runs through 0 and 18 to 1880. A set sign
      // nibble is counted as a digit at first, so 80 18 80 gives 801880, and the remainder by
      // 100000 brings back 1880 before the minus is put in front.
      for (std::size_t i = 0; i < f.length; ++i) v = v * 100 + (p[i] >> 4 & 0xF) * 10 + (p[i] & 0xF);
      v %= 100000;  // the sign nibble is the first
      return (p[0] & 0x80 ? "-" : "") + std::to_string(v);
    }
    default: return trimmed(p, f.length);
  }
}

int write_csv(const std::string& source, const std::string& out_path) {
  OldFile old(source);
  const FileDecl cnw = kt::converters::CNW();
  std::FILE* out = std::fopen(out_path.c_str(), "w");
  if (!out) die(out_path);
  std::string line;
  convert(old, [&](std::uint32_t, const std::vector<std::uint8_t>& rec, const std::vector<std::uint8_t>& remarks) {
    line.clear();
    // Each field is followed by a comma, so the remarks form the last column. No heading row is
    // written.
    for (const FieldDecl& f : cnw.fields) line += field_text(f, rec.data() + f.offset) + ",";
    line += trimmed(remarks.data(), remarks.size()) + "\n";
    std::fputs(line.c_str(), out);
  });
  // Buffered output may fail as late as the close, so its result decides the exit code.
  return std::fclose(out) == 0 ? 0 : 1;
}

void stamp(DataHeader& h) {
  std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_r(&t, &lt);
  // Changes the header in memory; the caller has to encode and write it. The struct tm counts
  // months from 0 and years from 1900, hence the additions below.
  h.change_time = static_cast<std::uint32_t>(kt::std_time(lt.tm_hour, lt.tm_min, lt.tm_sec, 0));
  h.change_date = static_cast<std::uint32_t>(kt::std_date(lt.tm_mon + 1, lt.tm_mday, lt.tm_year + 1900));
}

int open_new(const std::string& path) {
  // Read access is needed too, because a writable shared mapping of the file requires it. An
  // existing file is emptied.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) die(path);
  return fd;
}

void close_synced(int fd) {
  // Syncing before the close makes the cost of bringing the data to disk part of the run.
  if (::fsync(fd) != 0 || ::close(fd) != 0) die("fsync");
}

int floor_conversion(const std::string& source, const std::string& target_dir, bool stored) {
  OldFile old(source);
  const FileDecl cnw = kt::converters::CNW();
  const std::string base = target_dir + "/" + std::filesystem::path(source).stem().string();

  DataHeader h;
  h.attributes = cnw.attributes;
  h.key_count = static_cast<std::uint8_t>(cnw.keys.size());
  h.field_count = static_cast<std::uint16_t>(cnw.fields.size());
  h.record_length = cnw.record_length();
  h.data_offset = kt::files::data_offset_of(cnw);
  h.record_label = cnw.record_label;
  h.memo_label = cnw.memo_label;
  h.prefix = cnw.prefix;
  h.further = cnw.further;
  h.memo_length = cnw.memo_length.value_or(0);
  h.memo_width = cnw.memo_width;
  stamp(h);
  int dat = open_new(base + ".DAT");
  std::uint8_t raw[DataHeader::size];
  h.encode(raw);
  put(dat, 0, raw, sizeof raw);
  std::vector<std::uint8_t> area = kt::files::descriptor_area(cnw);
  put(dat, sizeof raw, area.data(), area.size());
  int mem = open_new(base + ".MEM");
  std::uint8_t mh[kt::files::memo_header_size] = {};
  kt::files::MemoHeader{}.encode(mh);
  put(mem, 0, mh, sizeof mh);
  // Block numbers start at 1, since a link of 0 means that there is no further block.
  std::uint32_t next_block = 1;

  std::uint8_t* page = nullptr;
  if (stored) {
    // The header is in the file already, so the mapped page has file bytes behind every place that
    // a header store touches.
    void* p = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, dat, 0);
    if (p == MAP_FAILED) die("mmap");
    page = static_cast<std::uint8_t*>(p);
  }
  kt::keys::KeyCoder coder(kt::NationalConfig::defaults());
  // One byte array per key, filled during the conversion and sorted afterwards. An entry is the
  // four-byte record number followed by the key value, so the array can be cut into entries of one
  // fixed size.
  std::vector<std::vector<std::uint8_t>> entries(cnw.keys.size());
  for (std::size_t k = 0; k < cnw.keys.size(); ++k)
    entries[k].reserve(static_cast<std::size_t>(old.hdr.record_count) * (cnw.keys[k].length() + 4u));
  std::vector<std::uint8_t> value(256);
  std::vector<std::uint8_t> slot(h.record_length);
  std::time_t last_second = 0;
  convert(old, [&](std::uint32_t n, const std::vector<std::uint8_t>& rec, const std::vector<std::uint8_t>& remarks) {
    std::uint32_t link = 0;
    // Trailing spaces are not stored. Remarks that are all blank end up with length 0, write no
    // block and leave the link at 0.
    std::size_t length = remarks.size();
    while (length > 0 && remarks[length - 1] == ' ') --length;
    for (std::size_t at = 0; at < length;) {
      // Zeroed, so the unused rest of the last block holds the zero bytes that mark the end of its
      // text.
      kt::files::MemoBlock block{};
      std::size_t take = std::min(length - at, kt::files::memo_text_size);
      bool last = at + take == length;
      if (link == 0) link = next_block;
      // The blocks of one memo are written one after another, so the next number is known in
      // advance. With next_block at 5, a memo of two blocks links 5 to 6 and 6 to 0, the record
      // links to 5, and next_block ends at 7.
      kt::files::memo_block::set_next(block, last ? 0 : next_block + 1);
      std::memcpy(block.data() + 4, remarks.data() + at, take);
      put(mem, kt::files::memo_block::offset(next_block++), block.data(), block.size());
      at += take;
    }
    slot[0] = kt::files::record::status_added;
    for (int i = 0; i < 4; ++i) slot[1 + i] = static_cast<std::uint8_t>(link >> (8 * i));
    std::memcpy(slot.data() + kt::files::record::prefix_size, rec.data(), rec.size());
    // The memo goes out before the record that links to it, and the record before the header that
    // counts it.
    put(dat, h.data_offset + static_cast<std::uint64_t>(n - 1) * h.record_length, slot.data(), slot.size());
    h.record_count = h.last_record = n;
    h.first_record = 1;
    // The clock is converted to a date and time once a second at most; in between, change_time
    // moves on by 1 with each record.
    if (std::time_t now = std::time(nullptr); now != last_second) {
      last_second = now;
      stamp(h);
    }
    h.change_time += 1;
    h.encode(raw);
    if (page)
      std::memcpy(page, raw, sizeof raw);
    else
      put(dat, 0, raw, sizeof raw);
    for (std::size_t k = 0; k < cnw.keys.size(); ++k) {
      const auto& key = cnw.keys[k];
      std::span<std::uint8_t> v(value.data(), key.length());
      coder.build(key, rec, v);
      // A key without the blank_entry flag gets no entry for a blank value, so its count may be
      // lower than the number of records.
      if ((key.attr & kt::keys::key_flag::blank_entry) == 0 && kt::keys::all_blank(key, v)) continue;
      auto& e = entries[k];
      for (int i = 0; i < 4; ++i) e.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
      e.insert(e.end(), v.begin(), v.end());
    }
  });

  kt::platform::DosFiles dos;
  kt::keys::BuildFiles files(dos);
  for (std::size_t k = 0; k < cnw.keys.size(); ++k) {
    const auto& key = cnw.keys[k];
    kt::files::KeyHeader kh;
    kh.root = 1;
    kh.last_leaf = 1;
    kh.attr = key.attr;
    kh.capacity = kt::files::KeyHeader::capacity_for(key.length());
    kh.components = static_cast<std::uint8_t>(key.components.size());
    kh.entry_size = static_cast<std::uint16_t>(key.length() + 4);
    const std::size_t size = kh.entry_size, count = entries[k].size() / size;
    std::vector<std::uint32_t> order(count);
    // Sorts indexes and leaves the entries in place; adding them in this order lets the tree be
    // written in one sequential pass.
    kt::keys::radix_order(entries[k].data(), count, size, order.data());
    int handle = files.create(base + kt::files::names::key_extension(k + 1, false));
    kt::keys::TreeWriter tree(files, handle, kh, count);
    for (std::uint32_t i : order) tree.add(entries[k].data() + static_cast<std::size_t>(i) * size);
    tree.finish();
    files.close(handle);
    // Swapping with an empty vector gives the memory back before the next key is sorted, where
    // clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(entries[k]);
  }
  if (page) ::munmap(page, 4096);
  close_synced(mem);
  close_synced(dat);
  // Syncing the directory brings the names of the new files to disk as well. A directory that
  // cannot be opened is passed over.
  int d = ::open(target_dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--csv") == 0) return write_csv(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--stored") == 0) return floor_conversion(argv[2], argv[3], true);
  if (argc == 3) return floor_conversion(argv[1], argv[2], false);
  std::fprintf(stderr, "usage: floor [--stored] SOURCE.DAT TARGET_DIR | floor --csv SOURCE.DAT OUT.CSV\n");
  return 2;
}
