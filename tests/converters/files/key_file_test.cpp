// Key files: the checks of opening one against its declaration, and node I/O
// with the root buffer.
#include <gtest/gtest.h>

#include "converters/common/declarations_profile.h"
#include "runtime/core/little_endian.h"
#include "tests/files/harness.h"

namespace kt::files {
namespace {

using testing::Harness;
using testing::halt_of;
using testing::read_bytes;
using testing::write_bytes;

// Each entry takes the key length plus 4 bytes, and a node is one 512-byte block that also holds a
// count and three links. Length 8 gives 12-byte entries: 41 of them take 492 bytes, while 42 would
// take 504 and leave just 8 for the count and links. Length 43 gives 47-byte entries, of which 10
// fit.
TEST(KeyCapacity, FollowsTheKeyLength) {
  struct Case {
    std::size_t length;
    std::uint8_t capacity;
  };
  for (auto c : {Case{43, 10}, Case{40, 11}, Case{38, 11}, Case{35, 12}, Case{25, 17}, Case{8, 41}})
    EXPECT_EQ(KeyHeader::capacity_for(c.length), c.capacity) << c.length;
}

// DATAPRO.DAT (PRS) created and closed; its key files patched per test.
class KeyOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    f = h.file(converters::PRS(), "DATAPRO");
    h.engine->CREATE(*f);
    ASSERT_EQ(h.core->error_code(), 0);
    h.engine->CLOSE(*f);
  }
  // Changes one byte of the second key file on disk. The file has to be closed at this point, so
  // that the following OPEN reads the patched header afresh.
  void patch_key2(std::size_t offset, std::uint8_t value) {
    auto b = read_bytes(h.path("DATAPRO.K02"));
    b[offset] = value;
    write_bytes(h.path("DATAPRO.K02"), b);
  }
  Harness h;
  FileVar* f = nullptr;
};

// A failure on the second key has to undo the whole open: the data file, the first key and the
// table entry all go.
TEST_F(KeyOpen, EntrySizeThatDoesNotFitGives27) {
  patch_key2(KeyHeader::off_entry_size, 30);
  h.engine->OPEN(*f);
  EXPECT_EQ(h.core->error_code(), 27);
  EXPECT_FALSE(f->fcb.is_open());
  EXPECT_FALSE(f->keys[1].open);
  EXPECT_FALSE(f->keys[0].open);
  EXPECT_TRUE(h.engine->table().entries().empty());
}

// Twenty bytes cannot hold the header's six 4-byte numbers. This failure is returned, not halted:
// the OPEN here is not wrapped in halt_of.
TEST_F(KeyOpen, ShortHeaderGives38) {
  auto b = read_bytes(h.path("DATAPRO.K02"));
  b.resize(20);
  write_bytes(h.path("DATAPRO.K02"), b);
  h.engine->OPEN(*f);
  EXPECT_EQ(h.core->error_code(), 38);
  EXPECT_FALSE(f->keys[1].open);
}

TEST_F(KeyOpen, UnreadableRootHalts38NamingTheKeyFile) {
  auto b = read_bytes(h.path("DATAPRO.K02"));
  // The 512-byte header block stays whole, but only 88 bytes of the root node remain, so the
  // failure comes after the header has been accepted.
  b.resize(600);
  write_bytes(h.path("DATAPRO.K02"), b);
  testing::Halt halt = halt_of([&] { h.engine->OPEN(*f); });
  EXPECT_EQ(halt.code, 38);
  EXPECT_EQ(halt.text, h.path("DATAPRO.K02"));
}

// The bits under mask 0x70 must equal 0x60. 0x61 and 0xE0 both reduce to 0x60 and pass; 0x70 adds
// bit 4, 0x40 lacks bit 5 and 0x20 lacks bit 6.
TEST_F(KeyOpen, AttributeBits0And7MayDifferBits4To6MayNot) {
  for (int a : {0x61, 0xE0}) {
    auto attr = static_cast<std::uint8_t>(a);
    patch_key2(KeyHeader::off_attr, attr);
    h.engine->OPEN(*f);
    EXPECT_EQ(h.core->error_code(), 0) << int(attr);
    // The mirror keeps the byte found on disk, including the bits that differ from the
    // declaration.
    EXPECT_EQ(f->keys[1].header.attr, attr);
    h.engine->CLOSE(*f);
  }
  for (int a : {0x70, 0x40, 0x20}) {
    auto attr = static_cast<std::uint8_t>(a);
    patch_key2(KeyHeader::off_attr, attr);
    testing::Halt halt = halt_of([&] { h.engine->OPEN(*f); });
    EXPECT_EQ(halt.code, 42) << int(attr);
    EXPECT_EQ(halt.text, h.path("DATAPRO.K02"));
    EXPECT_FALSE(f->keys[1].open);
    // A halt while keys open can leave the data file in the table, so it is cleared before the
    // next value is tried.
    h.engine->close_all();
  }
}

TEST_F(KeyOpen, HeaderMirrorIsReadAndWrittenBack) {
  h.engine->OPEN(*f);
  ASSERT_EQ(h.core->error_code(), 0);
  KeyControl& k = f->keys[0];
  EXPECT_EQ(k.header.capacity, 41);
  EXPECT_EQ(k.value.size(), 8u);
  // A position is a 4-byte record number followed by the 8-byte key value.
  EXPECT_EQ(k.position.size(), 12u);
  k.header.entry_count = 3;
  k.header.first_record = 2;
  k.header.last_record = 9;
  k.header.components = 7;  // written from the declaration, not the mirror
  h.engine->key_files().write_header(*f, 0);
  auto b = read_bytes(h.path("DATAPRO.K01"));
  // Rewriting the header leaves the length at one header block plus the root node.
  EXPECT_EQ(b.size(), 1024u);
  EXPECT_EQ(le::get32(b, KeyHeader::off_entry_count), 3u);
  EXPECT_EQ(le::get32(b, KeyHeader::off_first_record), 2u);
  EXPECT_EQ(le::get32(b, KeyHeader::off_last_record), 9u);
  EXPECT_EQ(b[KeyHeader::off_components], 1);
  EXPECT_EQ(le::get16(b, KeyHeader::off_entry_size), 12);
}

TEST_F(KeyOpen, MissingIndexFileIsNoErrorAndLeavesTheIndexClosed) {
  FileDecl d = converters::PRS();
  // Bit 0 marks an index. Without it, the same missing file makes OPEN return 46.
  d.keys[1].attr = 0x61;
  std::rename(h.path("DATAPRO.K02").c_str(), h.path("DATAPRO.I02").c_str());
  std::remove(h.path("DATAPRO.I02").c_str());
  auto g = h.file(d, "DATAPRO");
  h.engine->OPEN(*g);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_TRUE(g->keys[0].open);
  EXPECT_FALSE(g->keys[1].open);
}

// Node I/O on key 1 of an open DATAPRO.DAT, grown to three nodes.
class NodeIo : public ::testing::Test {
 protected:
  void SetUp() override {
    f = h.file(converters::PRS(), "DATAPRO");
    h.engine->CREATE(*f);
    ASSERT_EQ(h.core->error_code(), 0);
    // Only the mirror is raised to 3. The file on disk still ends after node 1, so nodes 2 and 3
    // pass the range check before they exist.
    f->keys[0].header.node_count = 3;
  }
  KeyFiles& keys() { return h.engine->key_files(); }
  Harness h;
  FileVar* f = nullptr;
};

// Valid node numbers run from 1 to the mirror's node count, here 3, so 0 and 4 are the nearest bad
// values on either side.
TEST_F(NodeIo, NodeZeroAndBeyondTheCountHalt38) {
  NodeBuffer n{};
  for (std::uint32_t bad : {0u, 4u}) {
    testing::Halt halt = halt_of([&] { keys().get_node(*f, 0, bad, n); });
    EXPECT_EQ(halt.code, 38) << bad;
    EXPECT_EQ(halt.text, h.path("DATAPRO.K01"));
  }
  testing::Halt halt = halt_of([&] { keys().put_node(*f, 0, 4, n); });
  EXPECT_EQ(halt.code, 38);
}

TEST_F(NodeIo, WritingTheRootUpdatesTheRootBuffer) {
  NodeBuffer n{};
  node::set_count(n, 2);
  n[20] = 0xAB;
  keys().put_node(*f, 0, 1, n);
  EXPECT_EQ(f->keys[0].root, n);
  // Reading the root takes the buffer, not the disk.
  f->keys[0].root[21] = 0xCD;
  NodeBuffer back{};
  keys().get_node(*f, 0, 1, back);
  EXPECT_EQ(back[21], 0xCD);
  auto b = read_bytes(h.path("DATAPRO.K01"));
  // Node n starts at byte n * 512, and its first byte is the entry count.
  EXPECT_EQ(b[512], 2);
  EXPECT_EQ(b[512 + 20], 0xAB);
}

TEST_F(NodeIo, OtherNodesGoToTheirBlocksAndLinksArePatched) {
  NodeBuffer n{};
  node::set_count(n, 41);
  n[100] = 7;
  keys().put_node(*f, 0, 3, n);
  // The link value is stored as given, with no check against the node count of 3.
  keys().set_next(*f, 0, 3, 0x11223344);
  keys().set_previous(*f, 0, 3, 2);
  keys().set_parent(*f, 0, 3, 1);
  NodeBuffer back{};
  keys().get_node(*f, 0, 3, back);
  EXPECT_EQ(node::count(back), 41);
  EXPECT_EQ(node::next(back), 0x11223344u);
  EXPECT_EQ(node::previous(back), 2u);
  EXPECT_EQ(node::parent(back), 1u);
  EXPECT_EQ(back[100], 7);
  // The 41 entries set above are exactly this key's capacity; the root still has none.
  EXPECT_TRUE(keys().node_is_full(*f, 0, 3));
  EXPECT_FALSE(keys().node_is_full(*f, 0, 1));
  // Node 3 ends at 512 + 3 * 512 = 2048, although node 2 was never written.
  EXPECT_EQ(read_bytes(h.path("DATAPRO.K01")).size(), 2048u);
}

TEST_F(NodeIo, ShortNodeReadHalts) {
  // Node 2 lies beyond the end of the file.
  NodeBuffer n{};
  testing::Halt halt = halt_of([&] { keys().get_node(*f, 0, 2, n); });
  // Code 0 still means a halt took place, since halt_of gives -1 when there was none. The text
  // only has to begin with the path.
  EXPECT_EQ(halt.code, 0);
  EXPECT_EQ(halt.text.rfind(h.path("DATAPRO.K01"), 0), 0u);
}

}  // namespace
}  // namespace kt::files
