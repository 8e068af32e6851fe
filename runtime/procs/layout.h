// The layouts that describe procedures: the procedure and source-module
// entries of the global variable table, the records they point to in the
// global data area, the header of a procedure variable table and the header
// of the global variable table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/values/types.h"

namespace kt::procs {

using values::Handle;

// A 3-byte data offset of all ones: none.
inline constexpr std::uint32_t no_offset = 0xFFFFFF;

// Procedure entry (type code 7), in the global variable table.
struct ProcedureEntry {
  static constexpr std::size_t size = 8;
  static constexpr std::size_t type = 0;
  static constexpr std::size_t reserved = 1;  // 16-bit, 0xFFFF
  static constexpr std::size_t record = 3;    // 3-byte offset of the procedure record
  static constexpr std::size_t module = 6;    // 16-bit handle of the source-module entry

  std::uint32_t record_offset = 0;
  Handle source_module = 0;

  std::array<std::uint8_t, size> encode() const;
  // Empty when the bytes are not a procedure entry.
  static std::optional<ProcedureEntry> decode(std::span<const std::uint8_t> bytes);
};

// Source-module entry (type code 1), in the global variable table.
struct SourceModuleEntry {
  static constexpr std::size_t size = 8;
  static constexpr std::size_t type = 0;
  static constexpr std::size_t count = 1;     // procedures in the source module
  static constexpr std::size_t record = 2;    // 3-byte offset of the source-module record
  static constexpr std::size_t reserved = 5;  // 16-bit, 0xFFFF; byte 7 is 0

  std::uint8_t procedures = 0;
  std::uint32_t record_offset = 0;

  std::array<std::uint8_t, size> encode() const;
  static std::optional<SourceModuleEntry> decode(std::span<const std::uint8_t> bytes);
};

// A name of at most 12 characters, zero-filled to 13 bytes.
inline constexpr std::size_t name_field_size = 13;

// Source-module record: the source module's file name, then 4 zero bytes.
struct SourceModuleRecord {
  static constexpr std::size_t size = 17;
  static constexpr std::size_t name = 0;

  std::string_view file_name;

  std::array<std::uint8_t, size> encode() const;
};

// Procedure record, in the global data area: the name, a flags field (0:
// the code is linked in), the reference to the procedure's code module (its
// number among the program's code modules), then zero bytes.
struct ProcedureRecord {
  static constexpr std::size_t size = 22;
  static constexpr std::size_t name = 0;
  static constexpr std::size_t flags = 13;
  static constexpr std::size_t code_module = 14;  // 32-bit module number

  std::string_view procedure_name;
  std::uint8_t flag_bits = 0;
  std::uint32_t module_number = 0;

  std::array<std::uint8_t, size> encode() const;
  // Only the fields that the call needs; empty when the bytes are too short.
  static std::optional<ProcedureRecord> decode(std::span<const std::uint8_t> bytes);
};

// Header of a procedure variable table.
struct ProcedureTableHeader {
  static constexpr std::size_t kind = 0;        // 4 procedure, 5 function
  static constexpr std::size_t own_entry = 1;   // 16-bit handle of its global entry
  static constexpr std::size_t count = 3;       // number of parameters n
  static constexpr std::size_t flags = 4;       // 3-byte offset of n argument-given flags
  static constexpr std::size_t parameters = 7;  // n 16-bit parameter handles
  static constexpr std::uint8_t procedure_kind = 4;
  static constexpr std::uint8_t function_kind = 5;

  std::uint8_t table_kind = procedure_kind;
  Handle own_handle = 0;
  std::uint32_t flags_offset = no_offset;  // FF FF FF when there are no parameters
  std::vector<Handle> parameter_handles;

  std::size_t size() const { return parameters + 2 * parameter_handles.size(); }
  std::vector<std::uint8_t> encode() const;
};

// Reads the header of a procedure variable table in place.
class ProcedureTableView {
 public:
  // Empty when the table is too short for the header it announces.
  static std::optional<ProcedureTableView> of(std::span<const std::uint8_t> table);

  std::uint8_t table_kind() const { return table_[ProcedureTableHeader::kind]; }
  Handle own_handle() const;
  std::size_t parameter_count() const { return table_[ProcedureTableHeader::count]; }
  std::uint32_t flags_offset() const;
  // Parameter j, counted from 1.
  Handle parameter(std::size_t j) const;

 private:
  explicit ProcedureTableView(std::span<const std::uint8_t> table) : table_(table) {}
  std::span<const std::uint8_t> table_;
};

// Header of the global variable table: byte 0 is 0, then the handle of the
// main procedure; further bytes that the call does not use follow.
struct GlobalTableHeader {
  static constexpr std::size_t marker = 0;
  static constexpr std::size_t main_procedure = 1;
  static constexpr std::size_t size = 3;

  Handle main_handle = 0;

  std::array<std::uint8_t, size> encode() const;
  static std::optional<GlobalTableHeader> decode(std::span<const std::uint8_t> table);
};

}  // namespace kt::procs
