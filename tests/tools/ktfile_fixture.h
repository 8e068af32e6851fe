// A small installation written byte by byte for ktfile's tests: one data
// file TEST.DAT of seven slots (slot 4 deleted, on the free chain), its memo
// file with two memos and one free block, and its key file TEST.K01: a root
// over two leaves. Each test damages a copy and looks at what ktfile says.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ktfile/cli.h"

namespace kt::ktfile::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_text(Bytes& b, std::size_t at, std::size_t width, const std::string& t) {
  for (std::size_t i = 0; i < width; ++i) b[at + i] = i < t.size() ? static_cast<std::uint8_t>(t[i]) : ' ';
}

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline void write_file(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// TST: NAME STRING(8) at 0, AGE LONG at 8, SCORE DECIMAL(3,2) at 12 (3
// bytes), WEIGHT REAL at 15, ROOM SHORT at 23, FLAG BYTE at 25: 26 data
// bytes. Key NAME_KEY (0x30: duplicates, upper case) on NAME. Memo of 300
// bytes (two blocks).
struct Fixture {
  static constexpr std::uint16_t data_length = 26;
  static constexpr std::uint16_t record_length = data_length + 5;
  static constexpr std::uint16_t memo_length = 300;
  static constexpr std::size_t fields = 6;
  static constexpr std::size_t descriptor_length = fields * 27 + 19 + 6;
  static constexpr std::uint32_t data_offset = 85 + descriptor_length;
  static constexpr std::size_t entry_size = 12;

  std::string dir;
  Bytes data, memo, key;

  Fixture() {
    char tmpl[] = "/tmp/ktfXXXXXX";
    dir = ::mkdtemp(tmpl);
    build_data();
    build_memo();
    build_key();
  }
  ~Fixture() { std::filesystem::remove_all(dir); }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void write() const {
    write_file(path("TEST.DAT"), data);
    write_file(path("TEST.MEM"), memo);
    write_file(path("TEST.K01"), key);
  }

  // Names by slot; slot 4 is deleted.
  static std::vector<std::string> names() { return {"Adams", "Baker", "Clark", "Gone", "Davis", "Evans", "Fox"}; }

  std::size_t slot_at(std::uint32_t n) const { return data_offset + (n - 1) * record_length; }

  void build_data() {
    data.assign(data_offset + 7 * record_length, 0);
    put16(data, 0, 0x3343);
    put16(data, 2, 0x00A8);  // create, reclaim, memo
    data[4] = 1;
    put32(data, 5, 7);    // slots
    put32(data, 9, 1);    // deleted
    put16(data, 13, fields);
    put16(data, 19, record_length);
    put32(data, 21, data_offset);
    put32(data, 25, 7);   // last record
    put32(data, 29, 1);   // first record
    put32(data, 33, 4);   // free chain head
    put_text(data, 37, 12, "RECORD");
    put_text(data, 49, 12, "REMARKS");
    put_text(data, 61, 3, "TST");
    put_text(data, 64, 3, "");
    put16(data, 67, memo_length);
    put32(data, 75, 4320001);  // 12:00:00.00
    put32(data, 79, 72687);    // 1 January 2000
    struct F {
      std::uint8_t type;
      const char* name;
      std::uint16_t offset, length;
      std::uint8_t digits, places;
    } fs[] = {{3, "TST:NAME", 0, 8, 0, 0},    {1, "TST:AGE", 8, 4, 0, 0},     {8, "TST:SCORE", 12, 3, 3, 2},
              {2, "TST:WEIGHT", 15, 8, 0, 0}, {4, "TST:ROOM", 23, 2, 0, 0},   {5, "TST:FLAG", 25, 1, 0, 0}};
    std::size_t at = 85;
    for (const auto& f : fs) {
      data[at] = f.type;
      put_text(data, at + 1, 16, f.name);
      put16(data, at + 17, f.offset);
      put16(data, at + 19, f.length);
      data[at + 21] = f.digits;
      data[at + 22] = f.places;
      at += 27;
    }
    data[at] = 1;
    put_text(data, at + 1, 16, "TST:NAME_KEY");
    data[at + 17] = 0x30;
    data[at + 18] = 8;
    data[at + 19] = 3;      // STRING
    put16(data, at + 20, 1);  // field 1
    put16(data, at + 22, 0);
    data[at + 24] = 8;
    for (std::uint32_t n = 1; n <= 7; ++n) {
      std::size_t s = slot_at(n);
      data[s] = n == 4 ? 0x11 : 0x01;
      put32(data, s + 1, n == 1 ? 1 : n == 2 ? 2 : 0);  // memo links (slot 4: end of the free chain)
      put_text(data, s + 5, 8, names()[n - 1]);
      put32(data, s + 5 + 8, 30 + n);
      // SCORE -1.25 in record 3, 9.50 elsewhere: sign nibble, 3 + 2 digits.
      const std::uint8_t neg[] = {0x80, 0x01, 0x25}, pos[] = {0x00, 0x09, 0x50};
      std::memcpy(&data[s + 5 + 12], n == 3 ? neg : pos, 3);
      double w = 70.5 + n;
      std::memcpy(&data[s + 5 + 15], &w, 8);
      put16(data, s + 5 + 23, static_cast<std::uint16_t>(n == 2 ? -2 : 100 + n));
      data[s + 5 + 25] = static_cast<std::uint8_t>(n);
    }
  }

  // Block 1: record 1's memo; blocks 2 and 3: record 2's; block 4 free.
  void build_memo() {
    memo.assign(6 + 4 * 256, 0);
    put16(memo, 0, 0x334D);
    put32(memo, 2, 4);
    auto block = [&](std::uint32_t b) { return 6 + (b - 1) * 256; };
    put_text(memo, block(1) + 4, 12, "First memo");
    for (std::size_t i = 10; i < 12; ++i) memo[block(1) + 4 + i] = 0;
    put32(memo, block(2), 3);
    for (std::size_t i = 0; i < 252; ++i) memo[block(2) + 4 + i] = static_cast<std::uint8_t>('a' + i % 26);
    put_text(memo, block(3) + 4, 3, "end");
  }

  // Root node 1 over leaves 2 (Adams, Baker, Clark) and 3 (Davis, Evans, Fox).
  void build_key() {
    key.assign(4 * 512, 0);
    put32(key, 0, 1);   // root
    put32(key, 4, 6);   // entries
    put32(key, 8, 3);   // nodes
    put32(key, 12, 3);  // last leaf
    put32(key, 16, 7);  // last record
    put32(key, 20, 1);  // first record
    key[28] = 0x30;
    key[29] = static_cast<std::uint8_t>(499 / entry_size);
    key[30] = 1;
    put16(key, 31, entry_size);
    put16(key, 33, 2);  // depth
    auto entry = [&](std::uint32_t node, unsigned i, std::uint32_t number, const std::string& name) {
      std::size_t at = 512 * node + 13 + i * entry_size;
      put32(key, at, number);
      std::string upper = name;
      for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      put_text(key, at + 4, 8, upper);
    };
    key[512] = 2;
    entry(1, 0, 2, "Clark");
    entry(1, 1, 3, "Fox");
    key[1024] = 3;
    put32(key, 1024 + 1, 3);  // next
    put32(key, 1024 + 9, 1);  // parent
    entry(2, 0, 1, "Adams");
    entry(2, 1, 2, "Baker");
    entry(2, 2, 3, "Clark");
    key[1536] = 3;
    put32(key, 1536 + 5, 2);  // previous
    put32(key, 1536 + 9, 1);
    entry(3, 0, 5, "Davis");
    entry(3, 1, 6, "Evans");
    entry(3, 2, 7, "Fox");
  }
};

struct Result {
  int code;
  std::string out, err;
};

inline Result ktfile(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = run_ktfile(args, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace kt::ktfile::testing
