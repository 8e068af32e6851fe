#include "converters/common/soundex.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "converters/common/control_patterns.h"
#include "runtime/procs/layout.h"
#include "runtime/values/declare.h"
#include "runtime/values/statements.h"

namespace kt::converters {

namespace {

using control::Flow;
using values::Handle;
using values::VarType;
namespace handle = values::handle;

// The digit of each letter, A to Z.
constexpr std::string_view code_table = "01230120022455012623010202";
constexpr int name_length = 30;
constexpr int code_length = 5;

struct Locals {
  Soundex s;
  Handle ONE{}, START_CODE{};
};

void subscript(values::Values& v, Handle array, Handle index) {
  const Handle subs[] = {index};
  values::subscript(v, array, subs);
}

void run(values::Values& v, procs::Procs& procs, control::Control& c, const Locals& l) {
  const Soundex& s = l.s;
  // 1. code := "A0000".
  values::assign(v, l.START_CODE, s.CODE);
  // 2. The name in upper case, through the letter lists.
  values::upper_text(v, s.NAME);
  values::assign_from_string_top(v, s.NAME);
  // 3. L := its length without trailing blanks.
  values::trimmed_length(v, s.NAME);
  values::assign_from_long_top(v, s.L);
  // 4. code[1] := name[1], whatever it is.
  subscript(v, s.CODE_CHARS, l.ONE);
  subscript(v, s.NAME_CHARS, l.ONE);
  values::assign(v, handle::argument_top, handle::argument_top);
  // 5. p := 2.
  values::assign_immediate(v, 2, s.P);
  // 6. For i from 2 to L.
  control::counted_loop(
      c, [&] { values::assign_immediate(v, 2, s.I); }, {s.I, s.L, std::nullopt}, [&] {
        // 6.1 Of a run of equal characters only the last is looked at.
        subscript(v, s.NAME_CHARS, s.I);
        values::assign_from_argument(v, s.C);
        values::assign(v, s.I, s.NEXT_I);
        values::increment(v, s.NEXT_I);
        subscript(v, s.NAME_CHARS, s.NEXT_I);
        Flow f = control::two_way(
            c,
            [&] {
              values::compare(v, s.C, handle::argument_top);
              c.PUSH_EQUAL();
            },
            [] { return Flow::again; });
        if (f != Flow::next) return f;
        // 6.2 k := code of c - 65 + 1; only A to Z go on.
        values::assign_to_long_top(v, s.C);
        values::subtract_from_long_top(v, 64);
        values::assign_from_long_top(v, s.K);
        f = control::two_way(
            c,
            [&] {
              values::compare_immediate(v, s.K, 1);
              c.PUSH_LESS();
              values::compare_immediate(v, s.K, 26);
              c.PUSH_GREATER();
              c.OR();
            },
            [] { return Flow::again; });
        if (f != Flow::next) return f;
        // 6.3 A digit other than "0" goes to the next position.
        subscript(v, s.TABLE_CHARS, s.K);
        values::assign_from_argument(v, s.D);
        control::two_way(
            c,
            [&] {
              values::compare_immediate(v, s.D, '0');
              c.PUSH_NOT_EQUAL();
            },
            [&] {
              subscript(v, s.CODE_CHARS, s.P);
              values::assign(v, s.D, handle::argument_top);
              values::increment(v, s.P);
            });
        // 6.4 Four digits: the code is complete.
        return control::two_way(
            c,
            [&] {
              values::compare_immediate(v, s.P, code_length + 1);
              c.PUSH_EQUAL();
            },
            [] { return Flow::leave; });
      });
  // 7. The code onto the STRING stack.
  procs.RETURN(false, s.CODE);
}

}  // namespace

Soundex declare_soundex(values::Values& values, procs::Procs& procs, control::Control& control) {
  auto locals = std::make_shared<Locals>();
  Soundex& s = locals->s;
  s.procedure = procs::declare_procedure(values, procs, "SOUNDEX", procs::ProcedureTableHeader::function_kind, 1,
                                         [&values, &procs, &control, locals] { run(values, procs, control, *locals); });
  values::Declarations own(values, s.procedure.module);
  s.NAME = own.variable(VarType::string(name_length));
  // The character after the name reads as a blank: the array runs one byte
  // past the parameter, into a blank that nothing writes.
  const Handle after_name = own.variable(VarType::string(1));
  if (own.data_offset(after_name) != own.data_offset(s.NAME) + name_length)
    throw std::logic_error("SOUNDEX: the blank after the name must follow it");
  const std::uint16_t name_bound[] = {name_length + 1};
  s.NAME_CHARS = own.array_at(VarType::byte(), name_bound, own.data_offset(s.NAME));
  s.CODE = own.variable(VarType::string(code_length));
  const std::uint16_t code_bound[] = {code_length};
  s.CODE_CHARS = own.array_at(VarType::byte(), code_bound, own.data_offset(s.CODE));
  const Handle table = own.variable(VarType::string(static_cast<int>(code_table.size())));
  auto table_bytes = values.bytes(s.procedure.module, own.data_offset(table), code_table.size());
  std::copy(code_table.begin(), code_table.end(), table_bytes.begin());
  const std::uint16_t table_bound[] = {static_cast<std::uint16_t>(code_table.size())};
  s.TABLE_CHARS = own.array_at(VarType::byte(), table_bound, own.data_offset(table));
  for (Handle* h : {&s.L, &s.P, &s.I, &s.NEXT_I, &s.K}) *h = own.variable(VarType::long_());
  s.C = own.variable(VarType::byte());
  s.D = own.variable(VarType::byte());
  locals->ONE = own.long_constant(1);
  locals->START_CODE = own.string_constant("A0000");
  const Handle parameters[] = {s.NAME};
  procs::set_parameters(values, s.procedure, parameters);
  return s;
}

}  // namespace kt::converters
