// ktfile schema FILE: what a data file says about itself.
#include <iomanip>
#include <sstream>

#include "tools/ktfile/cli.h"
#include "tools/ktfile/names.h"
#include "tools/ktfile/target.h"

namespace kt::ktfile {

namespace {

// The one-line form shown with a usage error; the longer text below is printed for a help request.
constexpr const char* schema_usage = "ktfile schema FILE";
constexpr const char* schema_help =
    "usage: ktfile schema FILE\n"
    "\n"
    "Shows what a data file says about itself: the header's fields (counts,\n"
    "record length, data offset, free chain, labels, memo, change stamp), the\n"
    "fields (name, type, offset, length, digits and places), the keys and\n"
    "indexes (name, key file, flags, length, components) and the record and\n"
    "deleted counts. Reads the file only.\n"
    "\n"
    "Exit status: 0 shown, 1 the file is no data file or cannot be read,\n"
    "2 usage error.\n";

// Prints from the schema alone and does no file reading of its own. It must cope with a schema
// that has a refusal, since run_schema prints before it looks at that.
void print_schema(const Schema& s, std::ostream& out) {
  const auto& h = s.header;
  out << "File            " << s.path << " (" << s.file_size << " bytes)\n";
  out << "Prefix          " << text_of_name(h.prefix)
      << "\n";
  // A separate stream keeps the hex base and zero fill away from `out`, where the decimal numbers
  // that follow would otherwise be printed in them.
  std::ostringstream attrs;
  attrs << "0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << h.attributes;
  out << "Attributes      " << attrs.str() << " (" << attribute_words(h.attributes) << ")\n";
  // The header's counts may contradict each other: 10 slots with 12 deleted shows 0 live instead
  // of a wrapped difference.
  out << "Records         " << h.record_count << " slots, " << h.deleted_count << " deleted, "
      << (h.record_count >= h.deleted_count ? h.record_count - h.deleted_count : 0) << " live\n";
  // A record length of 3 shows 0 data bytes, as parse also takes a too short record to have none.
  out << "Record length   " << h.record_length << " (" << (h.record_length >= 5 ? h.record_length - 5 : 0)
      << " data bytes)\n";
  out << "Data offset     " << h.data_offset << "\n";
  out << "Last record     " << h.last_record << "\n";
  out << "First record    " << h.first_record << "\n";
  out << "Free chain head " << h.free_head << "\n";
  out << "Counts          " << h.field_count << " fields, " << unsigned{h.key_count} << " keys and indexes, "
      << h.text_count << " text entries, " << h.dimension_count << " dimension entries\n";
  // The quotes make an empty label or one with trailing blanks visible.
  auto quoted = [](const std::string& t) { return "\"" + t + "\""; };
  out << "Labels          record " << quoted(h.record_label) << ", memo " << quoted(h.memo_label) << ", further "
      << quoted(h.further) << "\n";
  // Without a memo the header's length and width are still shown, taken from the header because
  // the declaration's memo_length is not filled in then.
  if (s.has_memo()) out << "Memo            " << h.memo_length << " bytes in " << memo_column(s) << " (width " << h.memo_width << ")\n";
  else out << "Memo            none (memo length " << h.memo_length << ", width " << h.memo_width << ")\n";
  out << "Recovery marker " << h.recovery << "\n";
  // An empty string means the stored number gave no date or time; the raw number is then printed,
  // so the value is not lost.
  std::string date = iso_date(static_cast<std::int32_t>(h.change_date)),
              time = iso_time(static_cast<std::int32_t>(h.change_time));
  out << "Changed         " << (date.empty() ? "(no date " + std::to_string(h.change_date) + ")" : date) << " "
      << (time.empty() ? "(no time " + std::to_string(h.change_time) + ")" : time) << "\n";
  out << "Checksum        " << h.checksum << "\n";

  out << "\nFields (" << s.decl.fields.size() << ")\n";
  out << "  No. Name             Type     Offset Length Digits Places\n";
  for (std::size_t i = 0; i < s.decl.fields.size(); ++i) {
    const auto& f = s.decl.fields[i];
    // The list counts from 1, as the refusal messages do, so "field descriptor 3" is the row
    // numbered 3. field_names runs parallel to decl.fields, which makes the shared index valid.
    out << std::setw(5) << i + 1 << " " << pad(text_of_name(s.field_names[i]),
                                                16)
        << " " << pad(type_name(f.type), 8) << " " << std::setw(6) << f.offset << " " << std::setw(6) << f.length;
    // Digits and places are printed for decimal fields only; other rows end after the length.
    if (f.type == files::ftype::decimal) out << " " << std::setw(6) << unsigned{f.digits} << " " << std::setw(6) << unsigned{f.places};
    out << "\n";
  }
  out << "\nKeys and indexes (" << s.decl.keys.size() << ")\n";
  for (std::size_t k = 0; k < s.decl.keys.size(); ++k) {
    const auto& key = s.decl.keys[k];
    std::string file = split_path(key_path(s, k)).name;
    // Shows just the extension of the key's file. If the name had no dot, npos + 1 would be 0 and
    // the whole name would be shown.
    auto ext = file.substr(file.find_last_of('.') + 1);
    // The base and the fill character stay set on the stream, so both are put back right after the
    // flag byte; otherwise the length and the next row's number would come out in hex with zero
    // fill. The width needs no reset, as it lasts for one item.
    out << std::setw(5) << k + 1 << " " << pad(s.key_names[k], 16) << " " << ext << "  " << key_flag_words(key.attr)
        << " (0x" << std::hex << std::uppercase << std::setw(2) << std::setfill('0') << unsigned{key.attr}
        << std::dec << std::setfill(' ') << "), length " << unsigned{key.length()} << "\n";
    for (const auto& c : key.components)
      out << "        " << pad(component_name(s, c), 16) << " " << pad(type_name(c.type), 8) << " offset "
          << c.offset << ", length " << unsigned{c.length} << "\n";
  }
}

}  // namespace

int run_schema(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  Args a(argv, {}, {});
  // The comma operator prints first and then yields the exit status, as in the other one-line
  // returns here. Help is answered before the argument checks, so it needs no file name.
  if (a.help()) return out << schema_help, exit_ok;
  if (!a.ok()) return usage_error(err, "schema", a.error(), schema_usage);
  if (a.plain().size() != 1) return usage_error(err, "schema", "name one data file", schema_usage);
  Target t = open_target(a.plain()[0]);
  // No schema means nothing can be shown; t.error already begins with the path, so only the
  // command name is added.
  if (!t.schema) return err << "ktfile schema: " << t.error << "\n", exit_fault;
  // Printed before the refusal is tested, so a file with a misfitting descriptor gives its full
  // listing on `out`, then the reason on `err` and exit_fault.
  print_schema(*t.schema, out);
  // Shown as the file describes itself; the programs would refuse it.
  if (!t.schema->refusal.empty()) return err << "ktfile schema: " << t.schema->path << ": " << t.schema->refusal << "\n", exit_fault;
  return exit_ok;
}

}  // namespace kt::ktfile
