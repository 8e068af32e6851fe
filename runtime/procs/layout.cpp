/*
 * Turns the procedure structures into bytes and back at the offsets declared in layout.h. Each
 * encode starts from zeroed bytes, so what it does not write stays 0. The decode functions and
 * ProcedureTableView::of check the length before they read and return nothing when it falls short,
 * which resolve, run_main and bind turn into an invalid-handle halt.
 */
#include "runtime/procs/layout.h"

#include <algorithm>

#include "runtime/core/little_endian.h"

namespace kt::procs {


namespace {

// The target must already be zeroed, as no terminator is written. A name of 15 characters keeps
// its first 12, and the 13th byte stays zero.
void put_name(std::uint8_t* p, std::string_view name) {
  std::size_t n = std::min(name.size(), name_field_size - 1);
  std::copy_n(name.begin(), n, p);
}

}  // namespace

std::array<std::uint8_t, ProcedureEntry::size> ProcedureEntry::encode() const {
  std::array<std::uint8_t, size> b{};
  b[type] = values::code::procedure;
  le::put16(&b[reserved], 0xFFFF);
  le::put_offset3(&b[record], record_offset);
  le::put16(&b[module], source_module);
  return b;
}

std::optional<ProcedureEntry> ProcedureEntry::decode(std::span<const std::uint8_t> bytes) {
  // Longer input is accepted, since resolve passes everything from the entry to the end of the
  // table.
  if (bytes.size() < size || bytes[type] != values::code::procedure) return std::nullopt;
  ProcedureEntry e;
  e.record_offset = le::get_offset3(&bytes[record]);
  e.source_module = le::get16(&bytes[module]);
  return e;
}

std::array<std::uint8_t, SourceModuleEntry::size> SourceModuleEntry::encode() const {
  std::array<std::uint8_t, size> b{};
  b[type] = values::code::source_module;
  b[count] = procedures;
  le::put_offset3(&b[record], record_offset);
  le::put16(&b[reserved], 0xFFFF);
  return b;
}

std::optional<SourceModuleEntry> SourceModuleEntry::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < size || bytes[type] != values::code::source_module) return std::nullopt;
  SourceModuleEntry e;
  e.procedures = bytes[count];
  e.record_offset = le::get_offset3(&bytes[record]);
  return e;
}

std::array<std::uint8_t, SourceModuleRecord::size> SourceModuleRecord::encode() const {
  std::array<std::uint8_t, size> b{};
  put_name(&b[name], file_name);
  return b;
}

std::array<std::uint8_t, ProcedureRecord::size> ProcedureRecord::encode() const {
  std::array<std::uint8_t, size> b{};
  put_name(&b[name], procedure_name);
  b[flags] = flag_bits;
  le::put32(&b[code_module], module_number);
  return b;
}

// The name is not decoded, so procedure_name stays empty in the result.
std::optional<ProcedureRecord> ProcedureRecord::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < size) return std::nullopt;
  ProcedureRecord r;
  r.flag_bits = bytes[flags];
  r.module_number = le::get32(&bytes[code_module]);
  return r;
}

std::vector<std::uint8_t> ProcedureTableHeader::encode() const {
  std::vector<std::uint8_t> b(size());
  b[kind] = table_kind;
  le::put16(&b[own_entry], own_handle);
  // The count is cut to one byte, so there must be no more than 255 handles; declare_procedure
  // keeps to that.
  b[count] = static_cast<std::uint8_t>(parameter_handles.size());
  le::put_offset3(&b[flags], parameter_handles.empty() ? no_offset : flags_offset);
  for (std::size_t i = 0; i < parameter_handles.size(); ++i) {
    // Two handles make an 11-byte header, with the handles at bytes 7 and 9.
    le::put16(&b[parameters + 2 * i], parameter_handles[i]);
  }
  return b;
}

std::optional<ProcedureTableView> ProcedureTableView::of(std::span<const std::uint8_t> table) {
  using H = ProcedureTableHeader;
  // This test comes first so that the count byte can be read for the next one. A count of 3 then
  // needs 7 + 6 = 13 bytes.
  if (table.size() < H::parameters) return std::nullopt;
  if (table.size() < H::parameters + 2 * std::size_t{table[H::count]}) return std::nullopt;
  // The view keeps the span, not a copy, so the table must stay in place while the view is used.
  return ProcedureTableView(table);
}

Handle ProcedureTableView::own_handle() const { return le::get16(&table_[ProcedureTableHeader::own_entry]); }

std::uint32_t ProcedureTableView::flags_offset() const {
  return le::get_offset3(&table_[ProcedureTableHeader::flags]);
}

// j must lie between 1 and parameter_count() and is not checked here; j = 1 reads bytes 7 and 8.
Handle ProcedureTableView::parameter(std::size_t j) const {
  return le::get16(&table_[ProcedureTableHeader::parameters + 2 * (j - 1)]);
}

std::array<std::uint8_t, GlobalTableHeader::size> GlobalTableHeader::encode() const {
  std::array<std::uint8_t, size> b{};
  b[marker] = 0;
  le::put16(&b[main_procedure], main_handle);
  return b;
}

std::optional<GlobalTableHeader> GlobalTableHeader::decode(std::span<const std::uint8_t> table) {
  if (table.size() < size || table[marker] != 0) return std::nullopt;
  GlobalTableHeader h;
  h.main_handle = le::get16(&table[main_procedure]);
  return h;
}

}  // namespace kt::procs
