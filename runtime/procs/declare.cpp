/*
 * Builds the tables and records through which a procedure can be called. declare_procedure creates
 * its module with an empty parameter list and appends its entries and records to the global table
 * and data. set_parameters fills the list afterwards, because the parameters' entries can only be
 * made once the module exists. set_main_procedure stores the handle that run_main calls.
 */
#include "runtime/procs/declare.h"

#include <algorithm>
#include <stdexcept>

#include "runtime/procs/layout.h"
#include "runtime/core/little_endian.h"

namespace kt::procs {


namespace {

template <std::size_t N>
std::uint32_t append(std::vector<std::uint8_t>& to, const std::array<std::uint8_t, N>& bytes) {
  auto at = static_cast<std::uint32_t>(to.size());
  to.insert(to.end(), bytes.begin(), bytes.end());
  return at;
}

Handle global_handle(std::uint32_t offset) { return static_cast<Handle>(offset | values::handle::global_bit); }

}  // namespace

void begin_global_table(values::Values& values) {
  auto& table = values.global().table;
  // An existing table is left alone, so each declaration can call this. Until set_main_procedure
  // runs, the invalid handle makes run_main halt.
  if (table.empty()) append(table, GlobalTableHeader{values::handle::invalid}.encode());
}

void set_main_procedure(values::Values& values, Handle main) {
  begin_global_table(values);
  le::put16(&values.global().table[GlobalTableHeader::main_procedure], main);
}

DeclaredProcedure declare_procedure(values::Values& values, Procs& procs, std::string_view name,
                                    std::uint8_t table_kind, std::size_t parameters, std::function<void()> code) {
  begin_global_table(values);
  DeclaredProcedure d;
  // The header holds the count in one byte, hence the cap.
  d.parameter_room = std::min<std::size_t>(parameters, 255);
  d.module = values.add_module();
  ProcedureTableHeader header;
  header.table_kind = table_kind;
  // Placeholders reserve two bytes per parameter, so that set_parameters can write the handles in
  // place.
  header.parameter_handles.assign(d.parameter_room, values::handle::invalid);
  auto& own = values.module(d.module);
  own.table = header.encode();
  le::put_offset3(&own.table[ProcedureTableHeader::flags], no_offset);
  own.table[ProcedureTableHeader::count] = 0;  // until set_parameters names them
  d.code_module = procs.add_module(CodeModule{d.module, std::move(code)});

  auto& global = values.global();
  auto source_record = append(global.data, SourceModuleRecord{name}.encode());
  // The source entry comes first because the procedure entry stores its handle. After a bare
  // 3-byte header the two land at offsets 3 and 11.
  auto source_entry = append(global.table, SourceModuleEntry{1, source_record}.encode());
  auto record = append(global.data, ProcedureRecord{name, 0, d.code_module}.encode());
  d.handle = global_handle(append(global.table, ProcedureEntry{record, global_handle(source_entry)}.encode()));
  le::put16(&own.table[ProcedureTableHeader::own_entry], d.handle);
  return d;
}

void set_parameters(values::Values& values, const DeclaredProcedure& procedure, std::span<const Handle> parameters) {
  auto& own = values.module(procedure.module);
  if (parameters.size() > procedure.parameter_room) throw std::logic_error("more parameters than declared");
  std::size_t n = parameters.size();
  // The flags go at the current end of the data: with 10 bytes there and 3 parameters, they take
  // bytes 10 to 12.
  auto flags = static_cast<std::uint32_t>(own.data.size());
  own.data.resize(own.data.size() + n, 0);
  own.table[ProcedureTableHeader::count] = static_cast<std::uint8_t>(n);
  le::put_offset3(&own.table[ProcedureTableHeader::flags], n == 0 ? no_offset : flags);
  for (std::size_t i = 0; i < n; ++i) le::put16(&own.table[ProcedureTableHeader::parameters + 2 * i], parameters[i]);
}

}  // namespace kt::procs
