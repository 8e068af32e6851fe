#include "converters/common/prechecks.h"

#include "converters/common/name_checks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include "files/components.h"
#include "files/data_format.h"
#include "files/file_name.h"
#include "files/key_format.h"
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

}  // namespace

std::vector<ListedFile> read_listed_files(files::Engine& engine, const files::FileDecl& decl,
                                          const std::string& name, bool drops_repeats, Finding& finding) {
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
  std::vector<ListedFile> list;
  std::vector<std::vector<std::vector<std::uint8_t>>> seen(decl.keys.size());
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
        for (std::size_t j = 0; j < seen[k].size(); ++j)
          if (seen[k][j] == values[k]) {
            entry.repeats = j;
            entry.same_file = key_names_file(decl, key);
            break;
          }
      }
      if (!entry.repeats)
        for (std::size_t k = 0; k < decl.keys.size(); ++k) seen[k].push_back(values[k]);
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

Finding Prechecks::files(const OrderOfWork& order, const RunState& state, const CheckOptions& options) {
  notes_.clear();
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
      return replaceable(item.temporary, *item.old_decl, own);
    case Step::missing: return {err::file_not_found, dos.qualify(own)};
    case Step::finish_rename:
      if (Finding f = companions_present(item)) return f;
      return length(temporary_of(item), state.temporary_seen, *item.old_decl);
    case Step::convert_again:
      if (Finding f = look(temporary_of(item), *item.old_decl)) return f;
      if (Finding f = length(temporary_of(item), state.temporary_seen, *item.old_decl)) return f;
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
  if (beyond >= 2) return {err::invalid_data_file, path};
  if (beyond == 1)
    notes_.push_back(path + " held one record beyond the count in its header (an addition that a stop cut "
                            "short, never counted); it was converted without it, as the file reads.");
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

// The largest file the run will write, with its memo file, key files and the
// rebuild's run files, must fit in the free space.
Finding Prechecks::space(const OrderOfWork& order, const RunState& state) {
  auto& dos = engine_.core().dos();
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
      // The remarks are copied: the new memo file is at most the old one.
      int m = dos.open(files::names::replace_extension(source, ".MEM"), platform::mode::read | platform::mode::deny_none);
      if (m >= 0) {
        const std::int64_t memo = dos.seek(m, 0, platform::SeekOrigin::end);
        dos.close(m);
        if (memo > 0) need += static_cast<std::uint64_t>(memo);
      }
    }
    for (const auto& key : nd.keys) {
      if (key.is_index()) continue;
      const std::uint64_t per_node = std::max<std::uint64_t>(2, files::KeyHeader::capacity_for(key.length()));
      const std::uint64_t leaves = live / (per_node - 1) + 1;
      need += (3 + leaves + leaves / (per_node - 1) + 1) * files::key_block_size;  // header, leaves, branches
      need += live * (key.length() + 4u);                                            // its share of the run files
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
