// Declaring a program's procedures: the global table's header naming the
// main procedure, and for each procedure its source-module entry and record,
// its procedure entry and record, its own module (a variable table starting
// with the procedure table header, and a data area) and its code module.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "runtime/procs/procs.h"
#include "runtime/values/values.h"

namespace kt::procs {

struct DeclaredProcedure {
  Handle handle = values::handle::invalid;  // its entry in the global table
  values::ModuleId module = values::no_module;
  ModuleNumber code_module = main_module;
  std::size_t parameter_room = 0;  // parameter handles the header has room for
};

// Writes the global table's header at the start of an empty global table
// (call it before any global entry is made), with the main procedure still
// unset.
void begin_global_table(values::Values& values);
void set_main_procedure(values::Values& values, Handle main);

// Declares a procedure (table kind 4) or function (5) in a source module of
// its own; its table keeps room for `parameters` parameter handles, which
// `set_parameters` fills once their entries exist in the procedure's table.
DeclaredProcedure declare_procedure(values::Values& values, Procs& procs, std::string_view name,
                                    std::uint8_t table_kind, std::size_t parameters, std::function<void()> code);

// Names the procedure's parameters (entries of its own table, first first)
// and gives their argument-given flags a place in its data area. More
// parameters than the declared room is a fault of the declaration
// (std::logic_error).
void set_parameters(values::Values& values, const DeclaredProcedure& procedure, std::span<const Handle> parameters);

}  // namespace kt::procs
