#include "converters/common/run_state.h"

#include <algorithm>
#include <array>

#include "files/components.h"
#include "files/data_format.h"
#include "files/file_name.h"
#include "files/key_file.h"
#include "keys/rebuild.h"
#include "platform/dos_files_names.h"
#include "runtime/core/error_table.h"

namespace kt::converters {

namespace {

using platform::detail::equal_ignoring_case;

constexpr int code_invalid_record_declaration = 47;

// "OLDPRO" and "oldpro.dat" count as the same file.
bool same_name(const std::string& a, const std::string& b) {
  return equal_ignoring_case(files::names::with_default_extension(a), files::names::with_default_extension(b));
}

bool exists(platform::DosFiles& dos, const std::string& name) { return dos.find_first(name, 0); }

// Whether any component of the item, other than its data file, is under `base`.
bool has_companion(platform::DosFiles& dos, const WorkItem& item, const std::string& base) {
  auto parts = files::components_of(*item.old_decl, files::names::with_default_extension(base));
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (exists(dos, parts[i].path)) return true;
  return false;
}

std::string display(const std::string& name) { return files::names::with_default_extension(name); }

// Three names give "A, B and C", two give "A and B", and an empty list gives an empty string.
std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

// The data of the first live record of a data file whose header the look
// read, or nothing when it holds none (or cannot be read).
std::optional<std::vector<std::uint8_t>> first_live_record(platform::DosFiles& dos, const std::string& name,
                                                           const HeaderSeen& seen) {
  const auto& h = seen.header;
  if (h.record_length <= files::record::prefix_size) return std::nullopt;
  int fd = dos.open(name, platform::mode::read | platform::mode::deny_none);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> out;
  std::vector<std::uint8_t> slot(h.record_length);
  // A few slots are enough: a file whose first slots are all deleted is rare.
  for (std::uint32_t n = 0; n < h.record_count && n < 64; ++n) {
    const std::int64_t at = static_cast<std::int64_t>(h.data_offset) + static_cast<std::int64_t>(n) * h.record_length;
    if (dos.seek(fd, at, platform::SeekOrigin::start) != at) break;
    if (dos.read(fd, slot.data(), slot.size()) != static_cast<long>(slot.size())) break;
    if (files::record::is_deleted(slot[files::record::off_status])) continue;
    out.emplace(slot.begin() + files::record::prefix_size, slot.end());
    break;
  }
  dos.close(fd);
  return out;
}

// Whether the first record of the converted file `own` was made from the
// first live record of the old file `old`: every field the two layouts
// share, by label, type and length, holds the same bytes. Nothing when
// either file holds no record to compare.
std::optional<bool> made_from(platform::DosFiles& dos, const WorkItem& item, const std::string& own,
                              const HeaderSeen& own_seen, const std::string& old, const HeaderSeen& old_seen) {
  const auto mine = first_live_record(dos, own, own_seen);
  const auto theirs = first_live_record(dos, old, old_seen);
  if (!mine || !theirs) return std::nullopt;
  for (const auto& nf : item.new_decl->fields)
    for (const auto& of : item.old_decl->fields)
      if (nf.label == of.label && nf.type == of.type && nf.length == of.length &&
          nf.offset + nf.length <= mine->size() && of.offset + of.length <= theirs->size() &&
          !std::equal(mine->begin() + nf.offset, mine->begin() + nf.offset + nf.length, theirs->begin() + of.offset))
        return false;
  return true;
}

}  // namespace

std::uint64_t first_record_digest(platform::DosFiles& dos, const std::string& name, const HeaderSeen& seen) {
  const auto data = first_live_record(dos, name, seen);
  if (!data) return 0;
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (std::uint8_t b : *data) h = (h ^ b) * 1099511628211ull;
  return h;
}

namespace {

std::uint32_t live_count(const HeaderSeen& seen) {
  return seen.header.record_count - std::min(seen.header.deleted_count, seen.header.record_count);
}

bool same_content(const HeaderSeen& a, const HeaderSeen& b) {
  return a.size == b.size && a.header.record_count == b.header.record_count &&
         a.header.deleted_count == b.header.deleted_count && a.header.record_length == b.header.record_length &&
         a.header.change_date == b.header.change_date && a.header.change_time == b.header.change_time;
}

}  // namespace

std::string data_name(const WorkItem& item) { return files::names::with_default_extension(item.name); }

Look look_at(platform::DosFiles& dos, const std::string& data_name, const WorkItem& item) {
  Look l;
  if (!exists(dos, data_name)) return l;
  // Set in advance, so that each early return below reports a file that is there but does not
  // read.
  l.layout = Layout::unreadable;
  int h = dos.open(data_name, platform::mode::read | platform::mode::deny_none);
  if (h < 0) {
    l.dos_error = dos.last_error();
    return l;
  }
  std::array<std::uint8_t, files::DataHeader::size> raw{};
  constexpr auto whole = static_cast<long>(files::DataHeader::size);
  const long got = dos.read(h, raw.data(), raw.size());
  const std::int64_t size = got >= 0 ? dos.seek(h, 0, platform::SeekOrigin::end) : -1;
  // Taken before the close, so that the close cannot put another error in its place.
  if (got < 0 || size < 0) l.dos_error = dos.last_error();
  dos.close(h);
  if (got < 0 || size < 0) return l;
  // A read that came back short is a file shorter than a header, or a read
  // cut short: the file's length tells which.
  if (got < whole) {
    // An empty file reads 0 bytes and has length 0, so it is `other`; a long file that gave too
    // few bytes stays unreadable with a DOS error of 0.
    if (size < whole) l.layout = Layout::other;
    return l;
  }
  l.seen = HeaderSeen{files::DataHeader::decode(raw), static_cast<std::uint64_t>(size)};
  const files::DataHeader& hdr = l.seen->header;
  // The old declaration is tried first, so a header that fits both counts as not converted yet.
  l.layout = files::fits_declaration(hdr, *item.old_decl)   ? Layout::old_layout
             : files::fits_declaration(hdr, *item.new_decl) ? Layout::new_layout
                                                            : Layout::other;
  return l;
}

// A file at finish_removal passes, because its records are already complete in the new layout. The
// refused and unreadable tests are needed as well, since those states are returned before the
// steps are all worked out.
bool RunState::all_converted() const {
  for (const FileState& f : files)
    if (f.step != Step::converted && f.step != Step::finish_removal && f.step != Step::skip) return false;
  return !refused() && !unreadable();
}

RunState work_out_state(platform::DosFiles& dos, const OrderOfWork& order, bool skip_missing,
                        std::size_t skip_from) {
  RunState st;
  st.files.resize(order.size());
  // The first file that does not read stops the state there.
  auto look = [&](const std::string& name, const WorkItem& item, Layout& layout, std::optional<HeaderSeen>& seen) {
    Look l = look_at(dos, name, item);
    layout = l.layout;
    seen = std::move(l.seen);
    if (layout != Layout::unreadable) return false;
    st.unreadable_code = l.dos_error != 0 ? l.dos_error : err::invalid_data_file;
    st.unreadable_path = dos.qualify(name);
    dos.set_last_error(static_cast<std::uint16_t>(l.dos_error));  // what the halt that follows shows
    return true;
  };
  for (std::size_t i = 0; i < order.size(); ++i) {
    FileState& f = st.files[i];
    if (look(data_name(order[i]), order[i], f.own, f.own_seen) ||
        look(display(order[i].temporary), order[i], f.temporary, f.temporary_seen))
      return st;
  }
  auto gone = [&](std::size_t i) { return st.files[i].own == Layout::absent && st.files[i].temporary == Layout::absent; };
  auto refuse = [&](std::vector<std::string> names, std::string reason, bool explains = false) {
    st.refusal_code = code_invalid_record_declaration;
    st.refusal_names = join(names);
    st.refusal_reason = std::move(reason);
    st.refusal_explains = explains;
    return st;
  };
  auto own_temporary = [&](std::size_t i) {
    for (std::size_t j = 0; j < order.size(); ++j)
      if (j != i && same_name(order[j].temporary, order[i].temporary)) return false;
    return true;
  };
  auto gone_step = [&](std::size_t i) { return skip_missing && i >= skip_from ? Step::skip : Step::missing; };

  // The file in progress: the last one past the old layout under its own name.
  std::optional<std::size_t> p;
  for (std::size_t i = order.size(); i-- > 0;)
    if (st.files[i].own != Layout::old_layout && !gone(i)) {
      p = i;
      break;
    }
  if (!p) {
    for (std::size_t i = 0; i < order.size(); ++i) st.files[i].step = gone(i) ? gone_step(i) : Step::convert;
    return st;
  }
  st.in_progress = p;
  const WorkItem& item = order[*p];
  FileState& f = st.files[*p];
  // The last file is converted and nothing waits under its temporary name:
  // the run went to its end, so a listed file before it in the old layout is
  // one it left out (gone then, with --skip-missing) or one put back whole.
  const bool nothing_waits = *p + 1 == order.size() && f.own == Layout::new_layout && f.temporary == Layout::absent;

  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i == *p) continue;
    FileState& g = st.files[i];
    if (gone(i)) {
      g.step = gone_step(i);
      continue;
    }
    if (i < *p) {
      // Moved aside under a temporary name of its own: its records are
      // there, and no other file can have left them.
      if (g.own == Layout::absent && g.temporary == Layout::old_layout && own_temporary(i)) {
        g.step = Step::finish_rename;
        continue;
      }
      if (g.own == Layout::old_layout && nothing_waits && i >= skip_from &&
          (g.temporary == Layout::absent || same_name(order[i].temporary, item.temporary))) {
        g.step = Step::convert;
        continue;
      }
      if (g.own != Layout::new_layout)
        return refuse({data_name(order[i]), data_name(item)},
                      data_name(order[i]) + " is not converted, but a file after it is");
      if (!same_name(order[i].temporary, item.temporary) && g.temporary != Layout::absent) {
        // Its old file, left by a removal that failed: deleted when its
        // content is what the converted file was made from.
        const bool complete = g.temporary == Layout::old_layout && g.own_seen && g.temporary_seen &&
                              made_from(dos, order[i], data_name(order[i]), *g.own_seen,
                                        display(order[i].temporary), *g.temporary_seen)
                                      .value_or(false);
        if (!complete)
          return refuse({data_name(order[i]), display(order[i].temporary)},
                        data_name(order[i]) + " is converted, but " + display(order[i].temporary) + " is still there");
        g.step = Step::finish_removal;
        continue;
      }
      g.step = same_name(order[i].temporary, item.temporary) || !has_leftovers(dos, order[i]) ? Step::converted
                                                                                              : Step::finish_removal;
    } else {
      g.step = Step::convert;  // old under its own name: the loop above found none other after p
    }
  }

  // The temporary file holds the same records as a file under its own name
  // in the old layout: one of the two is a copy put back by hand. (Two files
  // without records are alike, and nothing of them can be lost.)
  if (f.temporary_seen)
    for (std::size_t j = 0; j < order.size(); ++j)
      if (j != *p && st.files[j].own == Layout::old_layout && st.files[j].own_seen &&
          same_name(order[j].temporary, item.temporary) && same_content(*st.files[j].own_seen, *f.temporary_seen) &&
          live_count(*f.temporary_seen) > 0 &&
          first_record_digest(dos, data_name(order[j]), *st.files[j].own_seen) ==
              first_record_digest(dos, display(item.temporary), *f.temporary_seen))
        return refuse({data_name(order[j]), display(item.temporary)},
                      display(item.temporary) + " holds the same records as " + data_name(order[j]) +
                          ", which is in the old layout under its own name: one of the two is a copy put back by "
                          "hand. Keep the one you want converted: move the other, with its key and memo files, out "
                          "of this directory",
                      true);
  if (f.own == Layout::absent) {
    // Its data file was moved aside. When the file before it shares the
    // temporary name and is converted, a file gone from the start could look
    // the same: the temporary file could belong to either.
    if (skip_missing && !has_companion(dos, item, item.name)) {
      for (std::size_t i = *p; i-- > 0;) {
        if (gone(i)) continue;
        if (same_name(order[i].temporary, item.temporary))
          return refuse({data_name(order[i]), data_name(item), display(item.temporary)},
                        display(item.temporary) + " may hold the old " + data_name(order[i]) + " or " +
                            data_name(item) + ": rename it to the file it belongs to");
        break;
      }
    }
    if (f.temporary != Layout::old_layout)
      return refuse({display(item.temporary)}, display(item.temporary) + " is not in the layout " +
                                                   data_name(item) + " is converted from");
    f.step = Step::finish_rename;
    return st;
  }
  if (f.temporary == Layout::old_layout) {
    // The new file begun must have been made from the temporary file: no
    // more records than it, and its first record from the old first one.
    if (f.own_seen && f.temporary_seen && f.own == Layout::new_layout) {
      const bool more = f.own_seen->header.record_count > live_count(*f.temporary_seen);
      const auto from = made_from(dos, item, data_name(item), *f.own_seen, display(item.temporary), *f.temporary_seen);
      if (more || (from && !*from))
        return refuse({data_name(item), display(item.temporary)},
                      data_name(item) + " holds records that were not made from " + display(item.temporary) +
                          ": " + display(item.temporary) + " is another file's; move it, with its key and memo "
                          "files, out of this directory",
                      true);
    }
    f.step = Step::convert_again;
    return st;
  }
  if (f.temporary != Layout::absent)
    return refuse({data_name(item), display(item.temporary)},
                  display(item.temporary) + " is not in the layout " + data_name(item) + " is converted from");
  if (f.own != Layout::new_layout)
    return refuse({data_name(item)}, data_name(item) + " is in neither the old nor the new layout");
  f.step = Step::finish_removal;
  return st;
}

// Both lists come from the same declaration, so entry i of one pairs with entry i of the other;
// entry 0, the data file, was moved already. Call this before the new file is created: after that,
// companions under the own name would be the new ones and would replace the old ones.
int finish_rename(platform::DosFiles& dos, const WorkItem& item) {
  auto own = files::components_of(*item.old_decl, data_name(item));
  auto temp = files::components_of(*item.old_decl, display(item.temporary));
  for (std::size_t i = 1; i < own.size(); ++i)
    if (exists(dos, own[i].path) && dos.rename_replacing(own[i].path, temp[i].path) != 0) return dos.last_error();
  return 0;
}

int begin_again(platform::DosFiles& dos, const WorkItem& item) {
  auto own = files::components_of(*item.new_decl, data_name(item));
  for (std::size_t i = own.size(); i-- > 1;)
    if (exists(dos, own[i].path) && dos.remove(own[i].path) != 0) return dos.last_error();
  return 0;
}

namespace {
std::vector<std::string> leftovers(const WorkItem& item) {
  auto temp = files::components_of(*item.old_decl, display(item.temporary));
  std::vector<std::string> names;
  // The temporary data file, entry 0, is left out: while it exists the step is convert_again, and
  // deleting it would lose the records to convert from.
  for (std::size_t i = 1; i < temp.size(); ++i) names.push_back(temp[i].path);
  // The key rebuild's run files, one beside each key file of the new layout;
  // and the one run file an earlier release of the programs used.
  const std::string own = data_name(item);
  for (std::size_t k = 0; k < item.new_decl->keys.size(); ++k)
    names.push_back(keys::run_file_path(files::KeyFiles::path_for(own, *item.new_decl, k)));
  names.push_back(files::names::replace_extension(own, ".KTP"));
  return names;
}
}  // namespace

bool has_leftovers(platform::DosFiles& dos, const WorkItem& item) {
  for (const std::string& n : leftovers(item))
    if (exists(dos, n)) return true;
  return false;
}

// Stops at the first failure; names deleted before it stay deleted.
int finish_removal(platform::DosFiles& dos, const WorkItem& item) {
  for (const std::string& n : leftovers(item))
    if (exists(dos, n) && dos.remove(n) != 0) return dos.last_error();
  return 0;
}

// The unreadable and refused cases are answered before the steps are read, because their steps may
// be unfinished.
std::string state_line(const RunState& state, const OrderOfWork& order, std::string_view program, bool changed) {
  if (!changed) return "State: Nothing was changed.";
  if (state.unreadable())
    return "State: " + state.unreadable_path + " could not be read, so the stage of the conversion is not known; "
           "nothing more was changed.";
  if (state.refused())
    return "State: the files do not fit any stage of a conversion (" + state.refusal_reason +
           "); nothing more was changed.";
  std::vector<std::string> done, waiting, todo;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string name = data_name(order[i]);
    switch (state.files[i].step) {
      case Step::converted:
      case Step::finish_removal: done.push_back(name); break;
      case Step::finish_rename:
      case Step::convert_again: waiting.push_back(name + " waits under the temporary name " + display(order[i].temporary)); break;
      case Step::convert: todo.push_back(name); break;
      case Step::skip:
      case Step::missing: break;
    }
  }
  std::string line = "State: ";
  if (!done.empty()) line += join(done) + (done.size() == 1 ? " is" : " are") + " converted";
  // Reached when the steps are all `skip` or `missing`, which are not named in the line.
  if (done.empty() && todo.empty() && waiting.empty()) line += "no file is converted";
  // 7 is the length of "State: ", so a longer line already holds a part and needs the "; " before
  // the next.
  for (const std::string& w : waiting) line += (line.size() > 7 ? "; " : "") + w;
  if (!todo.empty())
    line += (line.size() > 7 ? "; " : "") + join(todo) + (todo.size() == 1 ? " is" : " are") + " not converted yet";
  line += ".";
  // finish_removal counts as converted above but still asks for another run: "State: KINGS.DAT is
  // converted. Run uplift67 again to finish."
  bool finished = state.all_converted();
  for (const FileState& f : state.files)
    if (f.step == Step::finish_removal) finished = false;
  if (!finished) line += " Run " + std::string(program) + " again to finish.";
  return line;
}

}  // namespace kt::converters
