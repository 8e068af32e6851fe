// A key file: its header against the key's descriptor and the file's
// length, every B-tree rule level by level (counts, links both ways,
// parents, separators, order, depth, no node twice or unreached), and its
// entries against the ones the live records give.
#include <algorithm>
#include <array>
#include <sstream>

#include "files/key_file.h"
#include "files/key_format.h"
#include "keys/key_value.h"
#include "tools/ktfile/cells.h"
#include "tools/ktfile/names.h"
#include "tools/ktfile/verify.h"

namespace kt::ktfile {

namespace {

constexpr unsigned deepest = 40;  // no sound tree of 2^32 entries is deeper

// A node still to be visited, with what its parent says of it. run() holds one tree level as a
// list of these, left to right, and checks each node read against them.
struct Node {
  std::uint32_t number;
  std::uint32_t parent;                  // the node whose entry names it (0 for the root)
  std::vector<std::uint8_t> separator;   // that entry's value (empty for the root)
};

std::string node_text(std::uint32_t n) { return "node " + std::to_string(n); }

std::string entry_text(const Schema& s, const files::KeyDecl& key, std::uint32_t record,
                       std::span<const std::uint8_t> value) {
  std::ostringstream out;
  out << "record " << record << " (";
  auto cells = component_values(s, key, value);
  for (std::size_t c = 0; c < cells.size(); ++c) out << (c ? ", " : "") << cells[c].text;
  out << ")";
  return out.str();
}

// Checks the structure of one key file. run() first has check_header decode and judge the header,
// and walks the tree only if the sizes, root and depth there can be relied on to find nodes and
// entries. It keeps references to the file, schema and findings, which must outlive it.
class KeyCheck {
 public:
  KeyCheck(RawFile& file, const Schema& s, std::size_t k, Findings& f)
      : file_(file), s_(s), key_(s.decl.keys[k]), f_(f), path_(file.path()) {}

  // Returns the leaf entries in chain order (when the tree could be walked).
  bool run(EntryList& leaves);

 private:
  bool check_header();
  bool read_node(std::uint32_t n, files::NodeBuffer& out);
  void fault(const std::string& what) { f_.fault(path_, what); }

  RawFile& file_;
  const Schema& s_;
  const files::KeyDecl& key_;
  Findings& f_;
  std::string path_;
  files::KeyHeader h_;
  std::uint32_t nodes_ = 0;  // node blocks present in the file
  // Bytes in one entry: the key value plus a 4-byte number, which is a record in a leaf and a
  // child node above. A key of 10 bytes has entries of 14.
  std::size_t es_ = 0;
};

// Block 0 holds the header, so node n starts n blocks into the file. The product is taken in 64
// bits because a large node number would overflow 32. A partial block counts as unreadable.
bool KeyCheck::read_node(std::uint32_t n, files::NodeBuffer& out) {
  return file_.read(static_cast<std::uint64_t>(n) * files::key_block_size, out.data(), out.size()) == out.size();
}

// Reports every header fault it finds, but returns false only for those that make a walk
// impossible. A wrong count or last leaf is reported and the walk still goes ahead.
bool KeyCheck::check_header() {
  std::array<std::uint8_t, files::KeyHeader::size> raw{};
  if (file_.read(0, raw.data(), raw.size()) < raw.size()) {
    fault("truncated: shorter than the key file header (the programs halt with 38 INVALID KEY FILE)");
    return false;
  }
  h_ = files::KeyHeader::decode(raw);
  es_ = key_.length() + 4u;
  bool walkable = true;
  // Entries are located by the size the descriptor gives. If the file was laid out with another,
  // every entry after the first would be read from the wrong place.
  if (h_.entry_size != es_) {
    fault("the entry size is " + std::to_string(h_.entry_size) + ", the key's length " +
          std::to_string(key_.length()) + " needs " + std::to_string(es_));
    walkable = false;
  }
  if (h_.capacity != files::KeyHeader::capacity_for(key_.length()))
    fault("the node capacity is " + std::to_string(h_.capacity) + ", entries of " + std::to_string(es_) +
          " bytes give " + std::to_string(files::KeyHeader::capacity_for(key_.length())));
  // A capacity that merely differs from the computed one is still usable. Zero, or more entries
  // than a node has room for, is not: run() cuts entry counts to this capacity to stay inside the
  // node buffer.
  if (h_.capacity < 1 || static_cast<std::size_t>(h_.capacity) * es_ > files::node_room) walkable = false;
  if (h_.components != key_.components.size())
    fault("the header counts " + std::to_string(h_.components) + " components, the key has " +
          std::to_string(key_.components.size()));
  if ((h_.attr & keys::key_flag::checked) != (key_.attr & keys::key_flag::checked))
    fault("the key flags differ from the data file's key descriptor (the programs halt with 42 INVALID KEY DECLARATION)");
  if (raw[files::KeyHeader::off_zero] | raw[files::KeyHeader::off_zero + 1] | raw[files::KeyHeader::off_zero + 2] |
      raw[files::KeyHeader::off_zero + 3])
    fault("header bytes 24 to 27 are not zero");
  const std::uint64_t size = file_.size();
  // Whole blocks less the header block: a file of five blocks has 4 nodes, one shorter than a
  // block has 0. The cap of 2^32 blocks keeps the result within 32 bits.
  nodes_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(size / files::key_block_size, 0x100000000ull) -
                                      (size >= files::key_block_size ? 1 : 0));
  // Being truncated does not stop the walk; run() reports the missing nodes as it comes to them.
  const std::uint64_t want = (static_cast<std::uint64_t>(h_.node_count) + 1) * files::key_block_size;
  if (size < want)
    fault("truncated: the file is " + std::to_string(size) + " bytes, its " + std::to_string(h_.node_count) +
          " nodes need " + std::to_string(want));
  else if (size > want)
    fault(std::to_string(size - want) + " bytes lie past the header's " + std::to_string(h_.node_count) + " nodes");
  if (h_.root < 1 || h_.root > h_.node_count) {
    fault("the root is " + node_text(h_.root) + ", outside nodes 1 to " + std::to_string(h_.node_count));
    walkable = false;
  }
  if (h_.last_leaf < 1 || h_.last_leaf > h_.node_count)
    fault("the last leaf is " + node_text(h_.last_leaf) + ", outside nodes 1 to " + std::to_string(h_.node_count));
  // The depth alone tells run() which level holds leaves, so a bad one would have node numbers
  // read as record numbers or the reverse.
  if (h_.depth < 1 || h_.depth > deepest) {
    fault("the depth is " + std::to_string(h_.depth));
    walkable = false;
  }
  return walkable;
}

// Walks the tree level by level from the root, building each level from the entries of the one
// above. Faulty nodes are reported and the walk goes on with the rest. Returns false only when the
// header prevents a walk, so after true `leaves` may still lack the entries of nodes that could
// not be reached.
bool KeyCheck::run(EntryList& leaves) {
  if (!check_header()) return false;
  leaves.key_length = key_.length();
  // The smaller of the header's count and the blocks present, so that `seen` is not sized by a
  // damaged header and no node past the end is read.
  const std::uint32_t last_node = std::min(h_.node_count, nodes_);
  std::vector<bool> seen(static_cast<std::size_t>(last_node) + 1, false);
  std::vector<Node> level{{h_.root, 0, {}}};
  std::uint32_t rightmost_leaf = 0;
  std::vector<std::uint8_t> last_value;
  std::uint32_t last_record = 0;
  bool any = false, whole = true;
  for (unsigned depth = 1; depth <= h_.depth && !level.empty(); ++depth) {
    const bool leaf_level = depth == h_.depth;
    std::vector<Node> below;
    std::vector<std::uint8_t> level_last;
    bool level_any = false;
    for (std::size_t i = 0; i < level.size(); ++i) {
      const Node& nd = level[i];
      const std::string at = node_text(nd.number);
      if (nd.number > last_node) {
        fault(at + " lies past the end of the file");
        whole = false;
        continue;
      }
      // `seen` covers the whole tree, not one level. It catches a node named by two parents as
      // well as a link back to an ancestor, and lets each node be expanded once at most.
      if (seen[nd.number]) {
        fault(at + " is reached twice: the tree loops");
        whole = false;
        continue;
      }
      seen[nd.number] = true;
      files::NodeBuffer b{};
      if (!read_node(nd.number, b)) {
        fault(at + " cannot be read");
        whole = false;
        continue;
      }
      unsigned count = files::node::count(b);
      if (count > h_.capacity) {
        fault(at + " holds " + std::to_string(count) + " entries, above the capacity " + std::to_string(h_.capacity));
        // The entries up to the capacity are still checked. Reading on to the stored count could
        // run past the buffer.
        count = h_.capacity;
        whole = false;
      }
      // Only a tree without entries may have an empty node: its root, which is then also its one
      // leaf.
      if (count == 0 && !(nd.number == h_.root && leaf_level)) {
        fault(at + " is empty");
        whole = false;
      }
      if (files::node::parent(b) != nd.parent)
        fault(at + "'s parent link is " + std::to_string(files::node::parent(b)) + ", its parent is " +
              (nd.parent ? node_text(nd.parent) : "none (the root)"));
      // The neighbours come from the order of the parents' entries, not from the nodes' own links.
      // For a level 7, 3, 9, node 3 must link back to 7 and on to 9, and the outer ends must hold
      // 0.
      const std::uint32_t prev = i == 0 ? 0 : level[i - 1].number, next = i + 1 == level.size() ? 0 : level[i + 1].number;
      if (files::node::previous(b) != prev)
        fault(at + "'s previous link is " + std::to_string(files::node::previous(b)) + ", its left neighbour is " +
              (prev ? node_text(prev) : "none"));
      if (files::node::next(b) != next)
        fault(at + "'s next link is " + std::to_string(files::node::next(b)) + ", its right neighbour is " +
              (next ? node_text(next) : "none"));
      // The root has no entry above it, hence the empty separator.
      if (count > 0 && !nd.separator.empty()) {
        auto lv = files::node::entry_value(b, count - 1, es_);
        if (!std::equal(lv.begin(), lv.end(), nd.separator.begin(), nd.separator.end()))
          fault(at + "'s last value differs from its entry in " + node_text(nd.parent));
      }
      for (unsigned e = 0; e < count; ++e) {
        auto v = files::node::entry_value(b, e, es_);
        std::uint32_t num = files::node::entry_number(b, e, es_);
        if (level_any) {
          int c = keys::compare_values(v, level_last);
          // Equal values may follow each other above the leaves, but in a leaf their record
          // numbers must rise: record 4 then 9 passes, 9 then 4 or 9 twice is a fault. level_last
          // carries over from node to node, so order is also checked across node boundaries.
          bool bad = c < 0 || (leaf_level && c == 0 && num <= last_record);
          if (bad)
            fault(at + " entry " + std::to_string(e + 1) + ": " +
                  (leaf_level ? entry_text(s_, key_, num, v) : node_text(num)) + " is out of key order");
        }
        // Set even after a bad entry, so the next one is compared with its direct neighbour.
        level_last.assign(v.begin(), v.end());
        level_any = true;
        if (leaf_level) {
          if (num == 0 || num > s_.header.record_count)
            fault(at + " entry " + std::to_string(e + 1) + " names record " + std::to_string(num) + ", outside records 1 to " +
                  std::to_string(s_.header.record_count));
          // Added even when its record number is out of range, so the comparison with the records
          // sees it too.
          leaves.add(v, num);
          last_record = num;
          last_value.assign(v.begin(), v.end());
          any = true;
        } else {
          last_record = num;
          // Tested against the header's count. A number within it but past the file's end goes on
          // to the next level, where it is reported as lying past the end.
          if (num == 0 || num > h_.node_count) {
            fault(at + " entry " + std::to_string(e + 1) + " names " + node_text(num) + ", outside nodes 1 to " +
                  std::to_string(h_.node_count));
            whole = false;
            continue;
          }
          below.push_back({num, nd.number, {v.begin(), v.end()}});
        }
      }
      if (leaf_level) rightmost_leaf = nd.number;
    }
    if (leaf_level) break;
    if (below.empty() && whole) fault("the tree ends at level " + std::to_string(depth) + ", the header's depth is " + std::to_string(h_.depth));
    // Replaced only after the loop, since `nd` refers into the old level.
    level = std::move(below);
  }
  // The totals below hold only for a tree walked in full; after a skipped or cut node they would
  // repeat the same damage as further faults.
  if (!whole) return true;
  if (leaves.size() != h_.entry_count)
    fault("the header counts " + std::to_string(h_.entry_count) + " entries, the leaves hold " +
          std::to_string(leaves.size()));
  if (rightmost_leaf != 0 && rightmost_leaf != h_.last_leaf)
    fault("the header's last leaf is " + node_text(h_.last_leaf) + ", the rightmost leaf is " + node_text(rightmost_leaf));
  // These are the records of the first and last entries in key order, not the lowest and highest
  // numbers: leaves naming 7, 2, 5 need 7 and 5. Both are 0 for an empty tree.
  const std::uint32_t first = any ? leaves.records.front() : 0, last = any ? leaves.records.back() : 0;
  if (h_.first_record != first)
    fault("the header's first record is " + std::to_string(h_.first_record) + ", the first entry's is " + std::to_string(first));
  if (h_.last_record != last)
    fault("the header's last record is " + std::to_string(h_.last_record) + ", the last entry's is " + std::to_string(last));
  std::vector<std::uint32_t> unreached;
  for (std::uint32_t n = 1; n <= last_node; ++n)
    if (!seen[n]) unreached.push_back(n);
  if (!unreached.empty()) {
    std::ostringstream l;
    for (std::size_t i = 0; i < unreached.size() && i < 8; ++i) l << (i ? ", " : "") << unreached[i];
    if (unreached.size() > 8) l << " and " << unreached.size() - 8 << " more";
    fault(std::to_string(unreached.size()) + " nodes are not in the tree: " + l.str());
  }
  return true;
}

}  // namespace

// Checks the tree by itself, then its entries against those the data file's scan collected for key
// k.
void verify_key_file(platform::DosFiles& dos, const Schema& s, std::size_t k, const RecordScan& scan, Findings& f) {
  const auto& key = s.decl.keys[k];
  const std::string name = files::KeyFiles::path_for(s.name, s.decl, k);
  RawFile file(dos, name);
  if (!file.is_open()) {
    if (key.is_index() && file.open_error() == platform::dos_error::file_not_found) return;  // made by a rebuild only
    f.fault(key_path(s, k), file.open_error() == platform::dos_error::file_not_found
                                ? "missing (the programs halt with 46 KEY FILE MUST BE REBUILT)"
                                : "cannot be opened (DOS error " + std::to_string(file.open_error()) + ")");
    return;
  }
  EntryList leaves;
  KeyCheck check(file, s, k, f);
  // An incomplete scan lacks the entries of unread slots, and the merge would wrongly call those
  // entries surplus.
  if (!check.run(leaves) || !scan.complete) return;

  // The entries against the records: merge the two sorted lists.
  EntryList have = leaves.sorted();
  const EntryList& want_unsorted = scan.expected[k];
  EntryList want = want_unsorted.sorted();
  std::size_t i = 0, j = 0;
  while (i < have.size() || j < want.size()) {
    // An exhausted list counts as greater, so the rest of the other is reported. If the file has
    // A, C and the records give A, B, C, then A matches, B is missing and C matches, as only the
    // lesser side advances. A second copy of an entry finds no partner and is reported as surplus.
    int c = i == have.size()   ? 1
            : j == want.size() ? -1
                               : keys::compare_entries(have.value(i), have.records[i], want.value(j), want.records[j]);
    if (c == 0) {
      ++i, ++j;
    } else if (c < 0) {
      f.fault(file.path(), "an entry for " + entry_text(s, key, have.records[i], have.value(i)) +
                               " that the records do not give");
      ++i;
    } else {
      f.fault(file.path(), "the entry for " + entry_text(s, key, want.records[j], want.value(j)) + " is missing");
      ++j;
    }
  }
}

// The data file goes first because the memo and key checks work from its scan. The findings may
// already hold other files' faults, so the result is the difference in the count.
std::size_t verify_file(platform::DosFiles& dos, const NationalConfig& national, const Schema& s, Findings& f) {
  std::size_t before = f.count();
  RecordScan scan = verify_data_file(dos, national, s, f);
  verify_memo_file(dos, s, scan, f);
  for (std::size_t k = 0; k < s.decl.keys.size(); ++k) verify_key_file(dos, s, k, scan, f);
  return f.count() - before;
}

}  // namespace kt::ktfile
