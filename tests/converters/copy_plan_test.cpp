// The copy plan of a record loop gives what ASSIGN gives, pair by pair: for
// every field of each converter's source layouts into every field of its
// destination layouts, for values of every kind, on the first run (which
// plans) and on the runs after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "converters/common/declarations_census.h"
#include "converters/common/declarations_profile.h"
#include "runtime/values/copy_plan.h"
#include "runtime/values/declare.h"
#include "runtime/values/statements.h"
#include "tests/support/test_program.h"

namespace kt::values {
namespace {

struct Layout {
  const char* name;
  files::FileDecl from, to;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

// Two record buffers of the layouts, each field a variable.
struct Records {
  Records(Values& v, const files::FileDecl& from, const files::FileDecl& to) : g(v, global_module, 16) {
    source = declare(from, source_offset);
    destination = declare(to, destination_offset);
    source_length = from.data_length();
    destination_length = to.data_length();
  }
  std::vector<Handle> declare(const files::FileDecl& d, std::uint32_t& offset) {
    RecordBuffer rb(g, d.data_length());
    offset = rb.offset();
    std::vector<Handle> out;
    for (const auto& f : d.fields) out.push_back(rb.field(VarType::of_field(f.type, f.length, f.digits, f.places), f.offset));
    return out;
  }

  Declarations g;
  std::vector<Handle> source, destination;
  std::uint32_t source_offset = 0, destination_offset = 0;
  std::size_t source_length = 0, destination_length = 0;
};

// Source records of every kind: text, digits, zeros, bytes of every value.
std::vector<std::vector<std::uint8_t>> samples(std::size_t length) {
  std::vector<std::vector<std::uint8_t>> out;
  out.emplace_back(length, ' ');
  out.emplace_back(length, 0);
  std::vector<std::uint8_t> digits(length), any(length), text(length);
  std::uint32_t state = 7;
  for (std::size_t i = 0; i < length; ++i) {
    digits[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0x12 : '0' + i % 10);
    state = state * 1103515245u + 12345u;
    any[i] = static_cast<std::uint8_t>(state >> 16);
    text[i] = static_cast<std::uint8_t>("Kings County 1880 -12.5 "[i % 24]);
  }
  out.push_back(digits);
  out.push_back(any);
  out.push_back(text);
  return out;
}

// The destination record after the assignments, and the halt code if one
// ended them (-1 for none).
struct Outcome {
  std::vector<std::uint8_t> record;
  int halt = -1;
  int error = 0;
  bool operator==(const Outcome&) const = default;
};

class CopyPlanTest : public ::testing::TestWithParam<Layout> {};

TEST_P(CopyPlanTest, AgreesWithAssignOnEveryFieldPair) {
  const Layout& layout = GetParam();
  kt::testing::TestProgram run;
  Values& v = run.program.values;
  Records r(v, layout.from, layout.to);
  auto source = v.bytes(global_module, r.source_offset, r.source_length);
  auto destination = v.bytes(global_module, r.destination_offset, r.destination_length);
  const std::vector<std::uint8_t> filler(r.destination_length, 0xA5);

  auto outcome = [&](const std::vector<std::uint8_t>& in, auto assignments) {
    std::copy(in.begin(), in.end(), source.begin());
    std::copy(filler.begin(), filler.end(), destination.begin());
    run.program.core.clear_error();
    Outcome o;
    try {
      assignments();
    } catch (const ProgramExit& e) {
      o.halt = e.error_code;
    }
    o.error = run.program.core.error_code();
    o.record.assign(destination.begin(), destination.end());
    return o;
  };

  std::size_t pairs = 0;
  for (Handle from : r.source) {
    for (Handle to : r.destination) {
      CopyPlan plan({{from, to}});
      for (const auto& in : samples(r.source_length)) {
        SCOPED_TRACE(::testing::Message() << layout.name << ": source " << from << " into " << to);
        Outcome general = outcome(in, [&] { assign(v, from, to); });
        Outcome planned = outcome(in, [&] { plan.run(v); });  // the first run plans, the next use the plan
        Outcome again = outcome(in, [&] { plan.run(v); });
        ASSERT_EQ(planned, general);
        ASSERT_EQ(again, general);
      }
      ++pairs;
    }
  }
  EXPECT_EQ(pairs, layout.from.fields.size() * layout.to.fields.size());
}

// The converter's own mapping, field by label, in one plan: blocks of
// neighbouring fields copied at once give the same record.
TEST_P(CopyPlanTest, TheConvertersMappingInOnePlan) {
  const Layout& layout = GetParam();
  kt::testing::TestProgram run;
  Values& v = run.program.values;
  Records r(v, layout.from, layout.to);
  std::vector<std::pair<Handle, Handle>> mapping;
  for (std::size_t i = 0; i < layout.from.fields.size(); ++i)
    for (std::size_t j = 0; j < layout.to.fields.size(); ++j)
      if (layout.from.fields[i].label == layout.to.fields[j].label) mapping.emplace_back(r.source[i], r.destination[j]);
  ASSERT_FALSE(mapping.empty());
  CopyPlan plan(mapping);
  auto source = v.bytes(global_module, r.source_offset, r.source_length);
  auto destination = v.bytes(global_module, r.destination_offset, r.destination_length);
  for (int round = 0; round < 2; ++round) {
    for (const auto& in : samples(r.source_length)) {
      std::copy(in.begin(), in.end(), source.begin());
      std::fill(destination.begin(), destination.end(), std::uint8_t{0x5A});
      for (const auto& [from, to] : mapping) assign(v, from, to);
      std::vector<std::uint8_t> want(destination.begin(), destination.end());
      std::fill(destination.begin(), destination.end(), std::uint8_t{0x5A});
      plan.run(v);
      EXPECT_EQ(std::vector<std::uint8_t>(destination.begin(), destination.end()), want);
    }
  }
  CopyPlan::Shape shape = plan.shape();
  EXPECT_EQ(shape.copied + shape.converted, mapping.size());
  if (shape.copied > 1) {
    EXPECT_LT(shape.blocks, shape.copied);  // neighbours copied together
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CopyPlanTest,
                         ::testing::Values(Layout{"CEN_to_CNW", converters::CEN(), converters::CNW()},
                                           Layout{"KTO_to_CEN", converters::KTO(), converters::CEN()},
                                           Layout{"PFS_to_PFD", converters::PFS(), converters::PFD()},
                                           Layout{"PRS_to_PRD", converters::PRS(), converters::PRD()}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kt::values
