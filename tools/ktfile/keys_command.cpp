// ktfile keys FILE [KEY]: a file's keys, and one key's entries in key order.
#include <algorithm>
#include <iomanip>
#include <set>

#include "files/key_file.h"
#include "tools/ktfile/cli.h"
#include "tools/ktfile/names.h"
#include "tools/ktfile/reader.h"
#include "tools/ktfile/rows.h"
#include "tools/ktfile/target.h"

namespace kt::ktfile {

namespace {

constexpr const char* keys_usage = "ktfile keys FILE [KEY] [--format csv|jsonl]";
constexpr const char* keys_help =
    "usage: ktfile keys FILE [KEY] [--format csv|jsonl]\n"
    "\n"
    "Without KEY, lists the file's keys and indexes with their key files and\n"
    "entry counts. With KEY (its name, as CEN:NAME_KEY or NAME_KEY, or its\n"
    "number from 1), writes the key's entries in key order: the record number\n"
    "and the value of each component, decoded by its type. Text components\n"
    "show as the key holds them: upper-cased where the key ignores case.\n"
    "\n"
    "Exit status: 0 shown, 1 the key file cannot be read, 2 usage error.\n";

// Owns its bytes: the node buffer is filled afresh for each node, so a view into it would not
// last.
struct KeyEntry {
  std::uint32_t record;
  std::vector<std::uint8_t> value;
};

// The entries of key k in key order, along the leaf chain from the first
// leaf; halts (through the engine's node reads) on a node out of range.
std::string walk_key(Session& session, files::FileVar& var, std::size_t k, std::vector<KeyEntry>& out) {
  auto& kf = session.key_files();
  files::KeyControl& key = var.keys[k];
  const std::size_t es = key.header.entry_size;
  files::NodeBuffer node{};
  std::uint32_t n = key.header.root;
  // Node numbers met on the way down and along the leaves go into one set, so damage that joins
  // the two is reported instead of being followed for ever.
  std::set<std::uint32_t> seen;
  // Each pass follows the first entry of a branch node to its child. Depth 2 makes one pass and
  // depth 1 none, since the root is then already a leaf.
  for (unsigned level = 1; level < key.header.depth; ++level) {
    if (!seen.insert(n).second) return "the tree loops at node " + std::to_string(n);
    kf.get_node(var, k, n, node);
    if (files::node::count(node) == 0) return "node " + std::to_string(n) + " is empty";
    n = files::node::entry_number(node, 0, es);
  }
  while (n != 0) {
    if (!seen.insert(n).second) return "the leaf chain loops at node " + std::to_string(n);
    kf.get_node(var, k, n, node);
    // Caps the count read from the node: with entries of 50 bytes, 499 / 50 allows 9, whatever
    // larger number the node holds.
    unsigned count = std::min<unsigned>(files::node::count(node), static_cast<unsigned>((512 - 13) / es));
    for (unsigned i = 0; i < count; ++i) {
      auto v = files::node::entry_value(node, i, es);
      out.push_back({files::node::entry_number(node, i, es), {v.begin(), v.end()}});
    }
    // Leaves are linked in key order, so the walk needs no return to the branch nodes; 0 marks the
    // last leaf.
    n = files::node::next(node);
  }
  return "";
}

}  // namespace

// Arguments are settled first, then the file is opened, and only then the key files are touched.
// Exit status 2 covers a wrong call, including an unknown key name; 1 covers whatever goes wrong
// in reading.
int run_keys(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  Args a(argv, {}, {"--format"});
  if (a.help()) return out << keys_help, exit_ok;
  if (!a.ok()) return usage_error(err, "keys", a.error(), keys_usage);
  RowFormat format = RowFormat::csv;
  // format is filled in by the call and is used only when the word was accepted; csv applies when
  // the option is absent.
  if (!parse_row_format(a.value("--format", "csv"), format)) return usage_error(err, "keys", "--format is csv or jsonl", keys_usage);
  if (a.plain().empty() || a.plain().size() > 2) return usage_error(err, "keys", "name a data file and at most one key", keys_usage);

  Target t = open_target(a.plain()[0]);
  if (!t.schema) return err << "ktfile keys: " << t.error << "\n", exit_fault;
  const Schema& s = *t.schema;
  // Stays -1 when no key is named, which picks the listing; otherwise it is the position of the
  // key, counted from 0.
  int k = -1;
  if (a.plain().size() == 2) {
    k = find_key(s, a.plain()[1]);
    if (k < 0) return usage_error(err, "keys", s.path + " has no key " + a.plain()[1], keys_usage);
  }
  DataFile file(*t.session, s);
  if (std::string why = file.open(); !why.empty()) return err << "ktfile keys: " << why << "\n", exit_fault;
  auto& var = file.var();
  auto& kf = t.session->key_files();
  // Index files are opened on first use, as key-order reading opens them.
  auto open_index = [&](std::size_t n) {
    // Opens an index once and leaves an open one alone; the result tells the caller whether there
    // is a file to read.
    if (!var.keys[n].open && s.decl.keys[n].is_index()) kf.open(var, n, files::op::set, var.fcb.is_read_only());
    return var.keys[n].open;
  };

  if (k < 0) {
    std::string why;
    // The table is printed from inside the guarded call because opening an index may halt the
    // engine; rows already printed stay on out.
    auto failure = t.session->guarded([&] {
      out << "  No. Name             File                 Entries  Depth  Nodes\n";
      for (std::size_t n = 0; n < s.decl.keys.size(); ++n) {
        std::string file_name = split_path(key_path(s, n)).name;
        out << std::setw(5) << n + 1 << " " << pad(s.key_names[n], 16) << " " << pad(file_name, 18) << " ";
        if (!open_index(n)) {
          out << "(no index file)\n";
          continue;
        }
        const auto& h = var.keys[n].header;
        out << std::setw(9) << h.entry_count << " " << std::setw(6) << h.depth << " " << std::setw(6) << h.node_count
            << "\n";
      }
    });
    if (failure) return err << "ktfile keys: " << failure->describe() << "\n", exit_fault;
    return exit_ok;
  }

  const auto idx = static_cast<std::size_t>(k);
  const auto& key = s.decl.keys[idx];
  std::vector<KeyEntry> entries;
  std::string why;
  // Entries are gathered here and written only afterwards. A halt returns before any output, while
  // a fault worded by walk_key lets the entries found so far be shown ahead of the message.
  auto failure = t.session->guarded([&] {
    if (!open_index(idx)) {
      why = key_path(s, idx) + ": no index file (an index is made by a rebuild of the keys)";
      // Leaves the lambda only: the header row is still written, then why is reported with
      // exit_fault.
      return;
    }
    std::string fault = walk_key(*t.session, var, idx, entries);
    if (!fault.empty()) why = var.keys[idx].path + ": " + fault;
  });
  if (failure) return err << "ktfile keys: " << failure->describe() << "\n", exit_fault;

  std::vector<std::string> names{"record"};
  // The column names follow the key's components, the same order in which component_values is
  // expected to fill each row.
  for (const auto& c : key.components) names.push_back(component_name(s, c));
  auto writer = make_row_writer(format, out);
  writer->header(names);
  std::vector<Cell> row;
  for (const auto& e : entries) {
    row.clear();
    row.push_back(Cell{CellKind::integer, std::to_string(e.record), e.record, 0});
    for (auto& cell : component_values(s, key, e.value)) row.push_back(std::move(cell));
    writer->row(row);
  }
  // Pushes the rows out before the message on err, so the two appear in order.
  out.flush();
  if (!why.empty()) return err << "ktfile keys: " << why << "\n", exit_fault;
  return exit_ok;
}

}  // namespace kt::ktfile
