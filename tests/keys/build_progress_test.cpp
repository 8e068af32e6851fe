// BUILD tells its progress hook how far it is, chunk by chunk of records read
// and key file by key file, and writes the same key files whether anyone listens.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "keys/build.h"
#include "tests/files/harness.h"

namespace kt::keys {
namespace {

using files::testing::Harness;
using files::testing::Slot;

// Keys 1 and 3 are NAME and CODE, 43 bytes, and key 2 is CODE alone, 4 bytes. Attribute 0x50
// allows duplicates, so the blank codes that the records share do not turn BUILD's result into 40.
files::FileDecl three_keys() {
  files::FileDecl d;
  d.prefix = "TST";
  d.attributes = files::fattr::create;
  d.fields = {{files::ftype::string, "NAME", 0, 39}, {files::ftype::string, "CODE", 39, 4}};
  for (int i = 0; i < 3; ++i) {
    files::KeyDecl k;
    k.label = "KEY" + std::to_string(i + 1);
    k.attr = 0x50;
    if (i != 1) k.components.push_back({files::ftype::string, 1, 0, 39});
    k.components.push_back({files::ftype::string, 2, 39, 4});
    d.keys.push_back(k);
  }
  return d;
}

std::vector<Slot> records(std::size_t n) {
  std::vector<Slot> s;
  // 7919 is prime and does not divide n, so i * 7919 % n gives each name once, out of slot order.
  // Slots 3, 14, 25 and so on, counted from 0, get status 0x10, deleted.
  for (std::size_t i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "N%06zu", (i * 7919) % n);
    s.push_back({static_cast<std::uint8_t>(i % 11 == 3 ? 0x10 : 0x01), 0, name});
  }
  return s;
}

TEST(BuildProgress, ToldChunkByChunkAndKeyByKeyToTheEnd) {
  const std::size_t n = 6000;  // several chunks of records per key
  Harness h;
  const files::FileDecl d = three_keys();
  // The data file is written as raw bytes, so no key file exists until BUILD makes it.
  files::testing::write_bytes(h.path("CENSUS.DAT"), files::testing::data_file_image(d, records(n)));
  auto* f = h.file(d, "CENSUS");
  std::vector<BuildProgress> told;
  Builder b(*h.engine);
  b.progress = [&](const BuildProgress& p) { told.push_back(p); };
  ASSERT_EQ(b.BUILD(*f), 0);

  // At least one opening report, one during the read and one for each of the three keys.
  ASSERT_GE(told.size(), 3u + 2);
  EXPECT_EQ(told.front().keys_done, 0u);
  EXPECT_EQ(told.front().records_read, 0u);
  EXPECT_EQ(told.back().keys_done, 3u);
  EXPECT_DOUBLE_EQ(told.back().fraction(), 1.0);
  std::size_t reads = 0;
  // Starts at 1 because each report is compared with the one before it; the opening report was
  // checked above.
  for (std::size_t i = 1; i < told.size(); ++i) {
    const BuildProgress& p = told[i];
    EXPECT_EQ(p.keys_total, 3u);
    // The total counts slots, deleted ones included: 546 of the 6000 are deleted and still count
    // as read.
    EXPECT_EQ(p.records_total, n);
    EXPECT_GE(p.fraction(), told[i - 1].fraction()) << "at report " << i;
    EXPECT_GE(p.records_read, told[i - 1].records_read);
    EXPECT_GE(p.keys_done, told[i - 1].keys_done);
    // No key file is finished yet, so this report belongs to the pass over the records.
    if (p.keys_done == 0) ++reads;
    else EXPECT_EQ(p.records_read, n) << "the key files are finished after the pass over every record";
  }
  EXPECT_GE(reads, 1u) << "a report while the records are read";
}

TEST(BuildProgress, KeyFilesAreTheSameWithAndWithoutTheHook) {
  const files::FileDecl d = three_keys();
  std::vector<files::testing::Bytes> built[2];
  // A fresh Harness each time, so the second build finds no key files left by the first.
  for (int listen = 0; listen < 2; ++listen) {
    Harness h;
    files::testing::write_bytes(h.path("CENSUS.DAT"), files::testing::data_file_image(d, records(3000)));
    auto* f = h.file(d, "CENSUS");
    Builder b(*h.engine);
    int reports = 0;
    if (listen) b.progress = [&](const BuildProgress&) { ++reports; };
    ASSERT_EQ(b.BUILD(*f), 0);
    // The counter stays 0 when no hook is set, which shows that the two builds did run
    // differently.
    EXPECT_EQ(reports > 0, listen == 1);
    for (const char* ext : {"K01", "K02", "K03"}) built[listen].push_back(files::testing::read_bytes(h.path(std::string("CENSUS.") + ext)));
  }
  EXPECT_EQ(built[0], built[1]);
}

}  // namespace
}  // namespace kt::keys
