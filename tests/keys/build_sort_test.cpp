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
      std::vector<Entry> entries = entries_of_size(size);
      EntrySorter sorter(dos, dir.path("RUNS.KTP"), size + 4, entries.size(), ceiling);
      for (const auto& [value, record] : entries) sorter.add(record, value);
      sorter.finish();
      std::vector<Entry> want = entries;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(sorted_through(sorter, size), want);
    }
  }
}

}  // namespace
}  // namespace kt::keys
