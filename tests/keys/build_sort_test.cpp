// The entry sorter of BUILD: entries come out in key value order (unsigned
// bytes), then record number, whatever the values share at their start.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "keys/build_sort.h"
#include "platform/dos_files.h"
#include "tests/support/scratch_dir.h"

namespace kt::keys {
namespace {

using Entry = std::pair<std::vector<std::uint8_t>, std::uint32_t>;  // value, record

// Values of `size` bytes that agree on all but their last three bytes, with
// bytes above 0x7F, repeated values, and records added out of order.
std::vector<Entry> entries_of_size(std::size_t size) {
  std::vector<Entry> out;
  const std::uint8_t tails[] = {0x00, 0x41, 0x7F, 0x80, 0xFF};
  std::uint32_t record = 97;
  for (int round = 0; round < 3; ++round) {
    for (std::uint8_t a : tails) {
      for (std::uint8_t b : tails) {
        std::vector<std::uint8_t> v(size, 'K');
        v[size - 1] = a;
        if (size >= 2) v[size - 2] = b;
        out.emplace_back(v, record);
        record = (record * 37 + 11) % 1000 + 1;
      }
    }
  }
  return out;
}

std::vector<Entry> sorted_through(EntrySorter& sorter, std::size_t size) {
  std::vector<Entry> got;
  while (const std::uint8_t* e = sorter.next()) {
    const std::uint32_t record = static_cast<std::uint32_t>(e[0]) | static_cast<std::uint32_t>(e[1]) << 8 |
                                 static_cast<std::uint32_t>(e[2]) << 16 | static_cast<std::uint32_t>(e[3]) << 24;
    got.emplace_back(std::vector<std::uint8_t>(e + 4, e + 4 + size), record);
  }
  return got;
}

TEST(EntrySorter, OrdersByEveryValueByteThenRecordNumber) {
  // Shorter than, as long as, and longer than the leading bytes compared
  // at once; in memory and through runs.
  for (std::size_t size : {std::size_t{1}, std::size_t{5}, std::size_t{8}, std::size_t{16}, std::size_t{17},
                           std::size_t{40}}) {
    for (std::size_t ceiling : {std::size_t{1000}, std::size_t{7}}) {
      SCOPED_TRACE(::testing::Message() << "value size " << size << ", work list " << ceiling);
      kt::testing::ScratchDir dir("kt_sort_");
      platform::DosFiles dos;
      BuildFiles files(dos);
      std::vector<Entry> entries = entries_of_size(size);
      EntrySorter sorter(files, dir.path("RUNS.W01"), size + 4, entries.size(), ceiling);
      for (const auto& [value, record] : entries) sorter.add(record, value);
      sorter.finish();
      std::vector<Entry> want = entries;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(sorted_through(sorter, size), want);
    }
  }
}

// Many entries of a few byte values: long shared prefixes, groups of every
// size, equal values whose records come in and out of order.
TEST(RadixOrder, AgreesWithTheEntryComparison) {
  std::uint32_t state = 12345;
  auto next = [&] { return state = state * 1103515245u + 12345u; };
  for (std::size_t value_size : {std::size_t{1}, std::size_t{3}, std::size_t{12}, std::size_t{30}}) {
    for (bool records_ascending : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "value size " << value_size << (records_ascending ? "" : ", shuffled"));
      const std::size_t size = value_size + 4, n = 5000;
      std::vector<std::uint8_t> entries(n * size);
      for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* e = entries.data() + i * size;
        std::uint32_t record = records_ascending ? static_cast<std::uint32_t>(i + 1) : next() % 100000;
        for (int b = 0; b < 4; ++b) e[b] = static_cast<std::uint8_t>(record >> (8 * b));
        const std::uint8_t alphabet[] = {0x00, 'A', 'B', 0xFF};
        for (std::size_t b = 0; b < value_size; ++b) e[4 + b] = b < value_size / 2 ? 'S' : alphabet[(next() >> 16) % 4];
      }
      std::vector<std::uint32_t> got(n), want(n);
      radix_order(entries.data(), n, size, got.data());
      for (std::size_t i = 0; i < n; ++i) want[i] = static_cast<std::uint32_t>(i);
      std::stable_sort(want.begin(), want.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compare_entry_bytes(entries.data() + a * size, entries.data() + b * size, size) < 0;
      });
      // Entries equal in value and record may come in either order.
      auto bytes = [&](const std::vector<std::uint32_t>& order) {
        std::vector<std::uint8_t> out;
        for (std::uint32_t i : order) out.insert(out.end(), entries.begin() + i * size, entries.begin() + (i + 1) * size);
        return out;
      };
      EXPECT_EQ(bytes(got), bytes(want));
    }
  }
}

}  // namespace
}  // namespace kt::keys
