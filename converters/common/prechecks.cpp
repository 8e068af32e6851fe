#include "converters/common/prechecks.h"

#include "converters/common/name_checks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include <sys/stat.h>

#include "files/components.h"
#include "files/data_format.h"
#include "files/file_name.h"
#include "files/key_format.h"
#include "files/memo_file.h"
#include "files/memo_format.h"
#include "keys/key_value.h"
#include "platform/disk_space.h"
#include "platform/dos_files_names.h"

namespace kt::converters {

namespace {

std::string field_text(const files::FileVar& f, std::string_view label) {
  for (const auto& fd : f.decl().fields) {
    if (fd.label != label) continue;
    std::string s(reinterpret_cast<const char*>(f.record.data()) + fd.offset, fd.length);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  return {};
}

bool key_names_file(const files::FileDecl& decl, const files::KeyDecl& key) {
  for (const auto& c : key.components)
    if (c.field >= 1 && c.field <= decl.fields.size() && decl.fields[c.field - 1u].label == "DATA_FILE")
      return true;
  return false;
}

std::string base_of(const std::string& name) {
  std::string last = files::names::last_component(name);
  return last.substr(0, last.find('.'));
}

// A declaration made here for a look at a file lives on the stack, unlike
// the program's: when a halt unwinds past it with its file still open, its
// files leave the open-file table with it, so that the exit path's close of
// every file never reaches a declaration that is gone.
class Forgotten {
 public:
  Forgotten(files::Engine& engine, files::FileVar& file) : engine_(engine), file_(file) {}
  ~Forgotten() { engine_.discard(file_); }
  Forgotten(const Forgotten&) = delete;
  Forgotten& operator=(const Forgotten&) = delete;

 private:
  files::Engine& engine_;
  files::FileVar& file_;
};

std::string temporary_of(const WorkItem& item) { return files::names::with_default_extension(item.temporary); }

// The name of a component of `item` under the base of `name`.
std::vector<files::Component> parts(const files::FileDecl& decl, const std::string& name) {
  return files::components_of(decl, files::names::with_default_extension(name));
}

// A file read as it lies on disk, sharing it with everyone: the checks'
// own reads of slots, key nodes and memo blocks.
class RawFile {
 public:
  RawFile(platform::DosFiles& dos, const std::string& path)
      : dos_(dos), handle_(dos.open(path, platform::mode::read | platform::mode::deny_none)) {}
  ~RawFile() {
    if (handle_ >= 0) dos_.close(handle_);
  }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  bool is_open() const { return handle_ >= 0; }
  int handle() const { return handle_; }
  // Bytes read at `at` (fewer at the end), or -1.
  long read_at(std::uint64_t at, void* buffer, std::size_t n) {
    if (dos_.seek(handle_, static_cast<std::int64_t>(at), platform::SeekOrigin::start) < 0) return -1;
    return dos_.read(handle_, buffer, n);
  }

 private:
  platform::DosFiles& dos_;
  int handle_;
};

std::string slots_text(std::uint32_t first, std::uint32_t last) {
  if (first == last) return "slot " + std::to_string(first);
  if (last == first + 1) return "slots " + std::to_string(first) + " and " + std::to_string(last);
  return "slots " + std::to_string(first) + " to " + std::to_string(last);
}

std::string last_of(const std::string& path) { return files::names::last_component(path); }

}  // namespace

std::vector<ListedFile> read_listed_files(files::Engine& engine, const files::FileDecl& decl,
                                          const std::string& name, bool drops_repeats, Finding& finding,
                                          std::optional<HeaderSeen>* seen) {
  Core& core = engine.core();
  files::FileVar f(decl);
  const Forgotten forgotten(engine, f);
  f.set_name(name);
  // The records alone: the key files may still be on their way (the checks
  // of the files themselves come after).
  engine.open(f, files::Purpose::inspect_records);
  const int code = core.error_code();
  if (code != 0 && code != err::opened_read_only) {
    finding = {code, engine.inspect_failure()};
    core.clear_error();
    return {};
  }
  if (seen) {
    auto& dos = core.dos();
    const std::int64_t size = dos.seek(f.fcb.handle, 0, platform::SeekOrigin::end);
    if (size < 0) {
      finding = {dos.last_error(), dos.qualify(files::names::with_default_extension(name))};
      engine.CLOSE(f);
      core.clear_error();
      return {};
    }
    *seen = HeaderSeen{f.fcb.hdr, static_cast<std::uint64_t>(size)};
  }
  std::vector<ListedFile> list;
  std::vector<std::vector<std::vector<std::uint8_t>>> values_seen(decl.keys.size());
  keys::KeyCoder coder(core.national());
  engine.SET(f);
  for (;;) {
    engine.NEXT(f);
    const int failed = core.error_code();
    if (failed == err::record_not_available) break;  // no further record
    if (failed != 0) {
      // A record that cannot be read is no end of the list: a list cut
      // short would have the run take the files after it for others.
      finding = {failed, core.dos().qualify(files::names::with_default_extension(name))};
      engine.CLOSE(f);
      core.clear_error();
      return {};
    }
    ListedFile entry{field_text(f, "DATA_FILE"), field_text(f, "DESC"), std::nullopt, false};
    if (drops_repeats) {
      // ADD writes an entry only when no key that allows no duplicates has its value already.
      std::vector<std::vector<std::uint8_t>> values(decl.keys.size());
      for (std::size_t k = 0; k < decl.keys.size() && !entry.repeats; ++k) {
        const files::KeyDecl& key = decl.keys[k];
        if (key.is_index() || (key.attr & keys::key_flag::duplicates) != 0) continue;
        values[k].assign(key.length(), 0);
        coder.build(key, f.record, values[k]);
        if ((key.attr & keys::key_flag::blank_entry) == 0 && keys::all_blank(key, values[k])) continue;
        for (std::size_t j = 0; j < values_seen[k].size(); ++j)
          if (values_seen[k][j] == values[k]) {
            entry.repeats = j;
            entry.same_file = key_names_file(decl, key);
            break;
          }
      }
      if (!entry.repeats)
        for (std::size_t k = 0; k < decl.keys.size(); ++k) values_seen[k].push_back(values[k]);
    }
    list.push_back(std::move(entry));
  }
  engine.CLOSE(f);
  core.clear_error();
  // `repeats` counted kept entries: make it the index in the whole list.
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].repeats) list[i].repeats = kept[*list[i].repeats];
    else kept.push_back(i);
  }
  return list;
}

Finding Prechecks::listed_names(const std::vector<ListedFile>& listed, const CheckOptions& options) {
  auto& dos = engine_.core().dos();
  auto shown = [](const ListedFile& e) { return files::names::with_default_extension(e.data_file); };
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const ListedFile& e = listed[i];
    if (e.repeats) {
      if (e.same_file) continue;  // the same file listed twice: converted once
      return {err::duplicate_key, shown(listed[*e.repeats]) + ", " + shown(e)};
    }
    const std::string& n = e.data_file;
    const bool bare = n.find_first_of(":\\/") == std::string::npos && n != "." && n != "..";
    const std::string name = files::names::with_default_extension(n);
    if (!bare || !files::names::valid_dos_name(name)) return {err::invalid_filename, n};
    const std::string base = base_of(name);
    for (const std::string& r : options.reserved)
      if (platform::detail::equal_ignoring_case(base, r)) return {err::invalid_filename, n};
    if (files::names::extension_refused(files::names::upper_extension(files::names::extension_of(name))))
      return {err::invalid_file_extension, n};
    for (std::size_t j = 0; j < i; ++j)
      if (!listed[j].repeats && dos.same_path(files::names::with_default_extension(listed[j].data_file), name))
        return {err::duplicate_key, shown(listed[j]) + ", " + shown(e)};
  }
  return {};
}

Finding Prechecks::transactions(const std::vector<std::string>& names, const CheckOptions& options) {
  auto& dos = engine_.core().dos();
  using What = files::TransactionLog::Found::What;
  for (const std::string& name : names) {
    const std::string data = files::names::with_default_extension(name);
    std::string log = files::names::replace_extension(data, ".LOG");
    if (!dos.find_first(log, 0)) continue;
    if (std::string real = dos.qualify(log); !real.empty()) log = real;
    if (std::any_of(stray_logs_.begin(), stray_logs_.end(), [&](const StrayLog& s) { return s.log == log; }))
      continue;
    const files::TransactionLog::Found found = engine_.log().find(log);
    const std::string own = last_of(dos.qualify(data)), log_name = last_of(log);
    switch (found.what) {
      case What::held: continue;  // its program is still at work: the open waits for it
      case What::unreadable: return {found.error, log};
      case What::stray: {
        const std::string why =
            found.recorded_main.empty()
                ? log_name + ", the log of a transaction on " + own + ", is cut short"
                : log_name + " is the log of an unfinished transaction on " + own + " whose main log (" +
                      found.recorded_main + ") is not " + (found.main.empty() ? "in this directory" : "there");
        stray_logs_.push_back({data, log,
                               why + ": the transaction cannot be rolled back, and the run would stop on it when it "
                                     "moves " + own + "; look at " + own + " in KINTALLY, then delete " + log_name +
                                     " and run again"});
        continue;
      }
      case What::unfinished:
        if (!options.roll_back) {
          notes_.push_back(log + " belongs to an unfinished transaction (main log " + found.main +
                           "); the program rolls it back before its checks, which read the files as they are here.");
          continue;
        }
        // A main log another program holds: its transaction is still going on.
        if (engine_.log().rollback(found.recorded_main, log) != 0) continue;
        rolled_back_.push_back(log);
        notes_.push_back("an unfinished transaction that " + log + " and " + found.main +
                         " recorded was rolled back before the conversion: the files it changed have their bytes back.");
        continue;
    }
  }
  return {};
}

Finding Prechecks::list_file(const std::string& name, const HeaderSeen& seen, const files::FileDecl& decl) {
  return length(files::names::with_default_extension(name), seen, decl);
}

Finding Prechecks::files(const OrderOfWork& order, const RunState& state, const CheckOptions& options) {
  auto& dos = engine_.core().dos();
  if (order.empty()) return {};
  // No installation at all: nothing the run could convert is there.
  std::size_t gone = 0;
  for (const FileState& f : state.files)
    if (f.step == Step::missing || f.step == Step::skip) ++gone;
  if (state.unreadable()) return {state.unreadable_code, state.unreadable_path};
  if (gone == order.size()) return {err::file_not_found, dos.qualify(data_name(order[0]))};
  if (state.refused()) return {state.refusal_code, state.refusal_names};
  if (state.all_converted()) {
    bool leftovers = std::any_of(state.files.begin(), state.files.end(),
                                 [](const FileState& f) { return f.step == Step::finish_removal; });
    if (!leftovers) return {};
  }
  if (Finding f = entries_in_the_way(dos, names_a_run_meets(order, state, options.also_read))) return f;
  if (Finding f = directory(order)) return f;
  for (std::size_t i = 0; i < order.size(); ++i)
    if (Finding f = file(order[i], state.files[i])) return f;
  return space(order, state);
}

Finding Prechecks::file(const WorkItem& item, const FileState& state) {
  auto& dos = engine_.core().dos();
  const std::string own = data_name(item);
  switch (state.step) {
    case Step::convert:
      if (Finding f = look(own, *item.old_decl)) return f;
      if (Finding f = length(own, state.own_seen, *item.old_decl)) return f;
      if (Finding f = stray_log(item, state)) return f;
      if (Finding f = memos_of(item, state)) return f;
      if (Finding f = new_names_free(item)) return f;
      return replaceable(item.temporary, *item.old_decl, own);
    case Step::missing: return {err::file_not_found, dos.qualify(own)};
    case Step::finish_rename:
      if (Finding f = companions_present(item)) return f;
      if (Finding f = length(temporary_of(item), state.temporary_seen, *item.old_decl)) return f;
      if (Finding f = stray_log(item, state)) return f;
      if (Finding f = memos_of(item, state)) return f;
      return new_names_free(item);
    case Step::convert_again:
      if (Finding f = look(temporary_of(item), *item.old_decl)) return f;
      if (Finding f = length(temporary_of(item), state.temporary_seen, *item.old_decl)) return f;
      if (Finding f = stray_log(item, state)) return f;
      if (Finding f = memos_of(item, state)) return f;
      // CREATE truncates what is under the own name.
      for (const auto& c : parts(*item.new_decl, own))
        if (dos.find_first(c.path, 0) && !dos.writable(c.path)) return {err::access_denied, dos.qualify(c.path)};
      return {};
    case Step::finish_removal: return look(own, *item.new_decl);
    case Step::converted:
    case Step::skip: return {};
  }
  return {};
}

Finding Prechecks::look(const std::string& name, const files::FileDecl& decl) {
  Core& core = engine_.core();
  files::FileVar f(decl);
  const Forgotten forgotten(engine_, f);
  f.set_name(name);
  engine_.open(f, files::Purpose::inspect);
  const int code = core.error_code();
  if (f.fcb.is_open()) engine_.CLOSE(f);
  core.clear_error();
  if (code == 0) return {};
  // Named as the guard before the rename names it: the data file.
  return {code, core.dos().qualify(files::names::with_default_extension(name))};
}

// The data file is under the temporary name; each companion must be under
// one of the two names, or the open after the move would fail.
Finding Prechecks::companions_present(const WorkItem& item) {
  auto& dos = engine_.core().dos();
  auto own = parts(*item.old_decl, data_name(item));
  auto temp = parts(*item.old_decl, temporary_of(item));
  for (std::size_t i = 1; i < own.size(); ++i) {
    if (own[i].index || dos.find_first(own[i].path, 0) || dos.find_first(temp[i].path, 0)) continue;
    const int code = own[i].memo ? engine_.core().info().missing_memo_code : err::key_file_must_be_rebuilt;
    return {code, dos.qualify(own[i].path)};
  }
  return {};
}

Finding Prechecks::length(const std::string& name, const std::optional<HeaderSeen>& seen,
                          const files::FileDecl& decl) {
  if (!seen) return {};
  const files::DataHeader& hdr = seen->header;
  if (!files::fits_declaration(hdr, decl) || hdr.record_length == 0) return {};
  auto& dos = engine_.core().dos();
  const std::uint64_t expected =
      static_cast<std::uint64_t>(hdr.data_offset) + static_cast<std::uint64_t>(hdr.record_count) * hdr.record_length;
  const std::uint64_t actual = seen->size;
  const std::string path = dos.qualify(name);
  // A header that counts fewer records than the file holds (or more) would
  // lose records without a word.
  if (actual < expected) return {err::invalid_data_file, path};
  const std::uint64_t beyond = (actual - expected) / hdr.record_length;
  if (beyond == 0) return {};
  return uncounted(name, hdr, beyond, decl);
}

// ADD writes the record, then the header that counts it, then its keys. So
// one slot past the count that no key lists is an addition a stop cut short;
// a slot that a key lists was added in full, and only the header's write was
// lost; and a stop leaves at most one slot uncounted.
Finding Prechecks::uncounted(const std::string& name, const files::DataHeader& hdr, std::uint64_t beyond,
                             const files::FileDecl& decl) {
  auto& dos = engine_.core().dos();
  const std::string path = dos.qualify(name);
  const std::uint32_t first = hdr.record_count + 1;
  const std::uint64_t last_wide = static_cast<std::uint64_t>(hdr.record_count) + beyond;
  const auto last = static_cast<std::uint32_t>(std::min<std::uint64_t>(last_wide, UINT32_MAX));
  const std::string holds = last_of(path) + " holds " + std::to_string(beyond) + " record slot" +
                            (beyond == 1 ? "" : "s") + " past the count of " + std::to_string(hdr.record_count) +
                            " in its header (" + slots_text(first, last) + ")";
  if (beyond >= 2)
    return {err::invalid_data_file, path,
            holds + ": more than a stopped addition leaves, so the header lost records it counted, and "
                    "converting the file as its header reads would leave them out"};
  std::uint8_t status = 0;
  {
    RawFile f(dos, name);
    const std::uint64_t at = hdr.data_offset + static_cast<std::uint64_t>(hdr.record_count) * hdr.record_length;
    if (!f.is_open() || f.read_at(at + files::record::off_status, &status, 1) != 1) return unreadable(name);
  }
  bool listed = false;
  if (!files::record::is_deleted(status))
    if (Finding f = listed_by_a_key(name, decl, first, last, listed)) return f;
  if (listed)
    return {err::invalid_data_file, path,
            holds + ", and a key file lists that record: it was added in full and only the header's count was "
                    "lost, so converting the file as its header reads would leave it out"};
  notes_.push_back(path + " held one record beyond the count in its header (an addition that a stop cut "
                          "short, never counted); it was converted without it, as the file reads.");
  return {};
}

Finding Prechecks::unreadable(const std::string& name) {
  auto& dos = engine_.core().dos();
  const int code = dos.last_error() != 0 ? dos.last_error() : err::invalid_data_file;
  return {code, dos.qualify(name)};
}

Finding Prechecks::listed_by_a_key(const std::string& name, const files::FileDecl& decl, std::uint32_t first,
                                   std::uint32_t last, bool& listed) {
  listed = false;
  auto& dos = engine_.core().dos();
  const auto comps = parts(decl, name);
  std::size_t k = 0;
  for (const auto& key : decl.keys) {
    const std::size_t at = ++k;  // components: the data file, then the keys in order
    if (key.is_index() || at >= comps.size()) continue;
    RawFile f(dos, comps[at].path);
    if (!f.is_open()) return unreadable(comps[at].path);
    files::NodeBuffer block{};
    if (f.read_at(0, block.data(), files::KeyHeader::size) != static_cast<long>(files::KeyHeader::size)) continue;
    const files::KeyHeader h = files::KeyHeader::decode(block);
    const std::size_t es = h.entry_size;
    if (es <= 4 || es > files::node_room) continue;
    auto read_node = [&](std::uint32_t n) {
      return n != 0 && f.read_at(static_cast<std::uint64_t>(n) * files::key_block_size, block.data(), block.size()) ==
                           static_cast<long>(block.size()) &&
             files::node::count_fits(block, es);
    };
    // Down the first entries to the first leaf, then along the leaves.
    std::uint32_t node = h.root;
    bool ok = true;
    for (std::uint16_t level = 1; level < h.depth && ok; ++level) {
      ok = read_node(node) && files::node::count(block) > 0;
      if (ok) node = files::node::entry_number(block, 0, es);
    }
    for (std::uint64_t steps = 0; ok && node != 0 && steps <= h.node_count; ++steps) {
      if (!read_node(node)) break;
      for (std::size_t i = 0; i < files::node::count(block); ++i) {
        const std::uint32_t r = files::node::entry_number(block, i, es);
        if (r >= first && r <= last) {
          listed = true;
          return {};
        }
      }
      node = files::node::next(block);
    }
  }
  return {};
}

Finding Prechecks::memos_of(const WorkItem& item, const FileState& state) {
  auto& dos = engine_.core().dos();
  if ((item.old_decl->attributes & files::fattr::memo) == 0) return {};
  const std::string own = data_name(item), temp = temporary_of(item);
  const bool from_own = state.step == Step::convert;
  const std::string source = from_own ? own : temp;
  std::string memo = files::names::replace_extension(source, ".MEM");
  // A stopped move may have left the memo file under the own name.
  if (!from_own && !dos.find_first(memo, 0)) memo = files::names::replace_extension(own, ".MEM");
  return memos(source, memo, from_own ? state.own_seen : state.temporary_seen, *item.old_decl);
}

Finding Prechecks::memos(const std::string& source, const std::string& memo_name,
                         const std::optional<HeaderSeen>& seen, const files::FileDecl& decl) {
  auto& dos = engine_.core().dos();
  if (!seen || !decl.memo_length) return {};
  const files::DataHeader& hdr = seen->header;
  if (!files::fits_declaration(hdr, decl) || hdr.record_length < files::record::prefix_size) return {};
  RawFile data(dos, source);
  if (!data.is_open()) return unreadable(source);
  RawFile memo(dos, memo_name);
  if (!memo.is_open()) return unreadable(memo_name);
  const std::int64_t memo_size = dos.seek(memo.handle(), 0, platform::SeekOrigin::end);
  std::vector<std::uint8_t> text(*decl.memo_length);
  const std::size_t per_chunk = std::max<std::size_t>(1, (64u << 10) / hdr.record_length);
  std::vector<std::uint8_t> chunk(per_chunk * hdr.record_length);
  for (std::uint32_t r = 1; r <= hdr.record_count;) {
    const std::size_t n = std::min<std::uint64_t>(per_chunk, hdr.record_count - r + 1u);
    const std::uint64_t at = hdr.data_offset + static_cast<std::uint64_t>(r - 1u) * hdr.record_length;
    const long got = data.read_at(at, chunk.data(), n * hdr.record_length);
    if (got < 0) return unreadable(source);
    if (got < static_cast<long>(n * hdr.record_length)) return {};  // the length check speaks for the data file
    for (std::size_t i = 0; i < n; ++i, ++r) {
      const std::uint8_t* slot = chunk.data() + i * hdr.record_length;
      const std::uint8_t status = slot[files::record::off_status];
      const std::uint32_t link = le::get32(std::span<const std::uint8_t>(slot, files::record::prefix_size),
                                           files::record::off_link);
      const int code = files::read_memo(dos, memo.handle(), status, link, text);
      if (code == 0) continue;
      const std::string memo_path = dos.qualify(memo_name);
      if (code != files::memo_invalid) return {dos.last_error(), memo_path};
      const std::int64_t blocks =
          memo_size > static_cast<std::int64_t>(files::memo_header_size)
              ? (memo_size - static_cast<std::int64_t>(files::memo_header_size)) /
                    static_cast<std::int64_t>(files::memo_block_size)
              : 0;
      return {files::memo_invalid, memo_path,
              "the remarks of record " + std::to_string(r) + " of " + last_of(dos.qualify(source)) +
                  " (from block " + std::to_string(link) + " on) run past the end of " + last_of(memo_path) +
                  ", which holds " + std::to_string(blocks) + " whole blocks: it is cut short or damaged"};
    }
  }
  return {};
}

Finding Prechecks::stray_log(const WorkItem& item, const FileState&) {
  auto& dos = engine_.core().dos();
  for (const std::string& name : {data_name(item), temporary_of(item)})
    for (const StrayLog& s : stray_logs_)
      if (dos.same_path(s.data, name)) return {err::logout_already_active, s.log, s.cause};
  return {};
}

// The move aside takes the old file's components away from the own name;
// CREATE then makes the new layout's there. A name the new layout has and
// the old has not must be free: an entry there (a stray file, a symbolic
// link, one that leads nowhere) would be replaced, or stop the run once the
// old file is moved aside.
Finding Prechecks::new_names_free(const WorkItem& item) {
  auto& dos = engine_.core().dos();
  const std::string own = data_name(item);
  const auto olds = parts(*item.old_decl, own);
  const auto news = parts(*item.new_decl, own);
  for (std::size_t i = 1; i < news.size(); ++i) {
    const files::Component& c = news[i];
    if (c.index) continue;
    const bool moved = std::any_of(olds.begin(), olds.end(), [&](const files::Component& o) {
      return platform::detail::equal_ignoring_case(o.path, c.path);
    });
    if (moved) continue;
    const platform::detail::ResolvedName r = platform::detail::resolve_dos_name(c.path, platform::detail::NameUse::lookup);
    if (r.error != 0 || !r.exists) continue;
    struct stat st {};
    const bool link = ::lstat(r.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    return {err::access_denied, r.path,
            last_of(r.path) + " is there already (" + (link ? "a symbolic link" : "a file") + "), though the old " +
                last_of(dos.qualify(own)) + " has no such file: the conversion would create the new " +
                (c.memo ? "memo file" : "key file") + " at that name; move it out of the way and run again"};
  }
  return {};
}

// RENAME replaces whatever is under the temporary name; what it cannot
// replace halts the run after the guard, naming the file.
Finding Prechecks::replaceable(const std::string& temporary, const files::FileDecl& decl, const std::string& owner) {
  auto& dos = engine_.core().dos();
  for (const auto& c : parts(decl, temporary)) {
    if (!dos.find_first(c.path, platform::attr::directory)) continue;
    if (dos.is_directory(c.path) || !dos.writable(c.path)) return {err::access_denied, dos.qualify(owner)};
  }
  return {};
}

Finding Prechecks::directory(const OrderOfWork& order) {
  auto& dos = engine_.core().dos();
  const std::string dir = platform::detail::parent_directory(dos.qualify(data_name(order[0])));
  if (!dos.directory_writable(dir)) return {err::access_denied, dir};
  return {};
}

// The largest file the run will still write, with its memo file, key files
// and the rebuild's run files, must fit in the free space; what the run
// replaces on the way (a partial new file begun before) counts as free.
Finding Prechecks::space(const OrderOfWork& order, const RunState& state) {
  auto& dos = engine_.core().dos();
  auto size_of = [&](const std::string& name) -> std::uint64_t {
    RawFile f(dos, name);
    const std::int64_t n = f.is_open() ? dos.seek(f.handle(), 0, platform::SeekOrigin::end) : 0;
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
  };
  std::uint64_t largest = 0;
  std::string largest_name;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Step step = state.files[i].step;
    if (step != Step::convert && step != Step::finish_rename && step != Step::convert_again) continue;
    const WorkItem& item = order[i];
    const bool own = step == Step::convert;
    const std::optional<HeaderSeen>& seen = own ? state.files[i].own_seen : state.files[i].temporary_seen;
    if (!seen) continue;
    const std::string source = own ? data_name(item) : temporary_of(item);
    const files::DataHeader& hdr = seen->header;
    const std::uint64_t live = hdr.record_count >= hdr.deleted_count ? hdr.record_count - hdr.deleted_count : 0;
    const files::FileDecl& nd = *item.new_decl;
    std::uint64_t need = files::data_offset_of(nd) + live * nd.record_length();
    if ((nd.attributes & files::fattr::memo) != 0) {
      if ((item.old_decl->attributes & files::fattr::memo) != 0) {
        // The remarks are copied: the new memo file is at most the old one.
        need += size_of(files::names::replace_extension(source, ".MEM"));
      } else {
        // A memo file the new layout adds: at most one chain of blocks for
        // each record, beside its header.
        const std::uint64_t length = nd.memo_length.value_or(0);
        const std::uint64_t blocks = (length + files::memo_text_size - 1) / files::memo_text_size;
        need += files::memo_header_size + live * blocks * files::memo_block_size;
      }
    }
    for (const auto& key : nd.keys) {
      if (key.is_index()) continue;
      const std::uint64_t per_node = std::max<std::uint64_t>(2, files::KeyHeader::capacity_for(key.length()));
      const std::uint64_t leaves = live / (per_node - 1) + 1;
      need += (3 + leaves + leaves / (per_node - 1) + 1) * files::key_block_size;  // header, leaves, branches
      need += live * (key.length() + 4u);                                            // its share of the run files
    }
    // A new file begun before is created again over itself.
    if (step == Step::convert_again) {
      std::uint64_t replaced = 0;
      for (const auto& c : parts(nd, data_name(item))) replaced += size_of(c.path);
      need = need > replaced ? need - replaced : 0;
    }
    if (need > largest) {
      largest = need;
      largest_name = data_name(item);
    }
  }
  if (largest == 0) return {};
  const auto free = platform::free_bytes(platform::detail::parent_directory(dos.qualify(data_name(order[0]))));
  if (free && *free < largest) {
    dos.note_failure(ENOSPC, dos.qualify(largest_name));
    return {err::access_denied, dos.qualify(largest_name)};
  }
  return {};
}

}  // namespace kt::converters
