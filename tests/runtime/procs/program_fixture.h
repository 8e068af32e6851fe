// A small program for the tests: the composed run time on a headless
// platform with the control statements, and helpers that lay out variable
// tables, data areas and procedures byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "converters/common/control.h"
#include "runtime/core/core.h"
#include "runtime/procs/layout.h"
#include "runtime/core/little_endian.h"
#include "tests/support/test_program.h"

namespace kt::testing {

using procs::Handle;

// Bytes appended to a module's table or data area; handles are offsets.
class ModuleWriter {
 public:
  ModuleWriter(values::Module& m, bool global) : m_(m), global_(global) {}

  Handle entry(std::vector<std::uint8_t> bytes) {
    auto at = m_.table.size();
    m_.table.insert(m_.table.end(), bytes.begin(), bytes.end());
    return handle(at);
  }
  std::uint32_t data(std::size_t n, std::uint8_t fill = 0) {
    auto at = m_.data.size();
    m_.data.resize(at + n, fill);
    return static_cast<std::uint32_t>(at);
  }
  Handle string_var(std::uint8_t length) {
    auto at = data(length, ' ');
    return entry({values::code::string_var, off_hi(at), off_lo(at), off_mid(at), length});
  }
  Handle long_var(std::int32_t initial = 0) {
    auto at = data(4);
    le::put32(&m_.data[at], static_cast<std::uint32_t>(initial));
    return entry({values::code::long_var, off_hi(at), off_lo(at), off_mid(at)});
  }
  Handle byte_var(std::uint8_t initial = 0) {
    auto at = data(1, initial);
    return entry({values::code::byte_var, off_hi(at), off_lo(at), off_mid(at)});
  }
  Handle real_var(double initial) {
    auto at = data(8);
    le::put_real(&m_.data[at], initial);
    return entry({values::code::real_var, off_hi(at), off_lo(at), off_mid(at)});
  }
  Handle long_constant(std::int32_t v) {
    std::vector<std::uint8_t> e{values::code::long_constant, 0, 0, 0, 0};
    le::put32(&e[1], static_cast<std::uint32_t>(v));
    return entry(e);
  }
  Handle real_constant(double v, std::uint8_t code = values::code::real_constant) {
    std::vector<std::uint8_t> e(9);
    e[0] = code;
    le::put_real(&e[1], v);
    return entry(e);
  }
  Handle string_constant(std::string_view text) {
    std::vector<std::uint8_t> e{values::code::string_constant, static_cast<std::uint8_t>(text.size())};
    e.insert(e.end(), text.begin(), text.end());
    return entry(e);
  }
  // A parameter slot with its 16-byte argument record.
  Handle parameter_slot(std::uint8_t required = 0) {
    auto at = data(16, 0xEE);
    return entry({values::code::parameter_slot, required, off_hi(at), off_lo(at), off_mid(at)});
  }
  Handle file_declaration() { return entry({values::code::file, 0, 0, 0, 0, 0, 0, 0}); }

  std::string text_at(Handle h) const {
    auto at = h & values::handle::offset_mask;
    auto off = le::get_offset3(&m_.table[at + 1]);
    return std::string(m_.data.begin() + off, m_.data.begin() + off + m_.table[at + 4]);
  }
  std::int32_t long_at(Handle h) const {
    auto at = h & values::handle::offset_mask;
    return le::get_i32(&m_.data[le::get_offset3(&m_.table[at + 1])]);
  }
  std::uint8_t byte_at(Handle h) const {
    auto at = h & values::handle::offset_mask;
    return m_.data[le::get_offset3(&m_.table[at + 1])];
  }
  double real_at(Handle h) const {
    auto at = h & values::handle::offset_mask;
    return le::get_real(&m_.data[le::get_offset3(&m_.table[at + 1])]);
  }

  values::Module& module() { return m_; }

 private:
  static std::uint8_t off_hi(std::uint32_t v) { return static_cast<std::uint8_t>(v >> 16); }
  static std::uint8_t off_lo(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
  static std::uint8_t off_mid(std::uint32_t v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
  Handle handle(std::size_t at) const {
    return static_cast<Handle>(global_ ? (at | values::handle::global_bit) : at);
  }

  values::Module& m_;
  bool global_;
};

// A procedure being declared: its module, with the table header written
// once the parameters are known.
struct ProcedureDecl {
  values::ModuleId id;
  ModuleWriter writer;
  Handle handle;  // its entry in the global table
  std::function<void()> code;
};

class ProgramRig {
 public:
  // `keys`: what the keyboard reads (the end of them is Esc).
  explicit ProgramRig(const std::string& keys = {})
      : program(ProgramInfo::uplift67(), keys),
        core(program.program.core),
        values(program.program.values),
        port(program.program.port),
        procs(program.program.procs),
        layer(program.program.layer),
        control(core, port),
        globals(values.global(), true) {
    procs::GlobalTableHeader h;
    auto b = h.encode();
    values.global().table.assign(b.begin(), b.end());
  }

  // Declares a procedure: a source module with one procedure, its entry and
  // record, and its own module whose table starts with the header. The
  // parameters are made by `params` in the procedure's table.
  ProcedureDecl& declare(std::string_view name, std::uint8_t table_kind,
                         const std::function<std::vector<Handle>(ModuleWriter&)>& params = {}) {
    auto id = values.add_module();
    auto& m = values.module(id);
    // Room for the header; the parameters' entries follow it.
    m.table.resize(procs::ProcedureTableHeader::parameters + 2 * 8, 0);
    decls_.push_back(std::make_unique<ProcedureDecl>(ProcedureDecl{id, ModuleWriter(m, false), 0, {}}));
    auto& d = *decls_.back();
    std::vector<Handle> ps = params ? params(d.writer) : std::vector<Handle>{};
    procs::ProcedureTableHeader header;
    header.table_kind = table_kind;
    header.parameter_handles = ps;
    if (!ps.empty()) header.flags_offset = d.writer.data(ps.size(), 0xEE);
    auto hb = header.encode();
    std::copy(hb.begin(), hb.end(), m.table.begin());

    auto number = procs.add_module({id, [&d] { run(d); }});
    procs::SourceModuleRecord src{name};
    auto src_at = put_global_data(src.encode());
    auto module_entry = globals.entry(to_vec(procs::SourceModuleEntry{1, src_at}.encode()));
    procs::ProcedureRecord rec{name, 0, number};
    auto rec_at = put_global_data(rec.encode());
    d.handle = globals.entry(to_vec(procs::ProcedureEntry{rec_at, module_entry}.encode()));
    le::put16(&m.table[procs::ProcedureTableHeader::own_entry], d.handle);
    return d;
  }

  void set_main(Handle h) { le::put16(&values.global().table[procs::GlobalTableHeader::main_procedure], h); }
  // Pads every table so that the last entry can be read whole.
  void finish() {
    for (std::size_t i = 0; i < values.module_count(); ++i) {
      auto& table = values.module(static_cast<values::ModuleId>(i)).table;
      table.resize(table.size() + 8, 0);
    }
  }
  std::uint8_t given_flag(const ProcedureDecl& d, std::size_t j) {
    auto& m = values.module(d.id);
    auto off = le::get_offset3(&m.table[procs::ProcedureTableHeader::flags]);
    return m.data[off + j - 1];
  }
  std::string string_top() {
    auto e = values.strings().top();
    return std::string(e.begin() + 1, e.begin() + 1 + e[0]);
  }

  TestProgram program;
  Core& core;
  values::Values& values;
  procs::ValuesPort& port;
  procs::Procs& procs;
  screens::ScreenLayer& layer;
  control::Control control;
  ModuleWriter globals;

 private:
  template <std::size_t N>
  static std::vector<std::uint8_t> to_vec(const std::array<std::uint8_t, N>& a) {
    return {a.begin(), a.end()};
  }
  template <std::size_t N>
  std::uint32_t put_global_data(const std::array<std::uint8_t, N>& a) {
    auto at = globals.data(N);
    std::copy(a.begin(), a.end(), values.global().data.begin() + at);
    return at;
  }
  static void run(ProcedureDecl& d) {
    if (d.code) d.code();
  }
  std::vector<std::unique_ptr<ProcedureDecl>> decls_;
};

// Runs `f` and gives the exit it ended with.
inline ProgramExit expect_exit(const std::function<void()>& f) {
  try {
    f();
  } catch (const ProgramExit& e) {
    return e;
  }
  ADD_FAILURE() << "no halt";
  return ProgramExit(-1, -1, "", "");
}

}  // namespace kt::testing
