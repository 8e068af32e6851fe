// Descriptors that do not fit their file: a field beyond the record, a key
// component beyond it or naming no field, components longer together than
// a key can be. ktfile refuses such a file as the programs' open does (36
// for a field, 38 for a key descriptor) before it sizes a record buffer
// from it, and an export leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/tools/ktfile_fixture.h"

namespace kt::ktfile::testing {
namespace {

constexpr std::size_t field_at(std::size_t i) { return 85 + 27 * i; }  // field descriptor i, from 0
constexpr std::size_t key_at = field_at(Fixture::fields);
constexpr std::size_t component_at = key_at + 19;

struct Damage {
  const char* name;
  std::function<void(Bytes&)> apply;
  const char* refusal;
};

const Damage damages[] = {
    // Offset plus length past 65,535: a record length computed from it wraps.
    {"FieldWrapsTheRecordLength",
     [](Bytes& b) {
       put16(b, field_at(0) + 17, 0xFFFF);
       put16(b, field_at(0) + 19, 0xFFF0);
     },
     "INVALID DATA FILE (error 36): field descriptor 1 (TST:NAME)"},
    {"FieldOneBytePastTheRecord", [](Bytes& b) { put16(b, field_at(5) + 17, Fixture::data_length); },
     "INVALID DATA FILE (error 36): field descriptor 6 (TST:FLAG)"},
    {"ComponentPastTheRecord", [](Bytes& b) { put16(b, component_at + 3, Fixture::data_length - 4); },
     "INVALID KEY FILE (error 38): key descriptor 1 (TST:NAME_KEY)"},
    {"ComponentOfFieldZero", [](Bytes& b) { put16(b, component_at + 1, 0); },
     "INVALID KEY FILE (error 38): key descriptor 1"},
    {"ComponentOfAFieldBeyondTheLast", [](Bytes& b) { put16(b, component_at + 1, Fixture::fields + 1); },
     "INVALID KEY FILE (error 38): key descriptor 1"},
    // 32 components of 8 bytes on a record of 26: each within it, but a key of
    // 256 bytes is more than the 8-bit key length holds.
    {"ComponentsTooLongForAKey",
     [](Bytes& b) {
       b[key_at] = 32;
       Bytes one(b.begin() + component_at, b.begin() + component_at + 6);
       Bytes more;
       for (int i = 0; i < 32; ++i) more.insert(more.end(), one.begin(), one.end());
       b.erase(b.begin() + component_at, b.begin() + component_at + 6);
       b.insert(b.begin() + component_at, more.begin(), more.end());
     },
     "INVALID KEY FILE (error 38): key descriptor 1 (TST:NAME_KEY) has components of 256 bytes"},
};

class Refused : public ::testing::TestWithParam<Damage> {};

TEST_P(Refused, ByEveryCommandThatReadsTheRecordsAndNoExportLeftBehind) {
  Fixture fx;
  GetParam().apply(fx.data);
  fx.write();
  for (const char* command : {"records", "keys"}) {
    Result r = ktfile({command, fx.path("TEST.DAT")});
    EXPECT_EQ(r.code, exit_fault) << command;
    EXPECT_NE(r.err.find(fx.path("TEST.DAT") + ": " + GetParam().refusal), std::string::npos) << command << r.err;
  }
  Result s = ktfile({"schema", fx.path("TEST.DAT")});  // shown as it stands, then refused
  EXPECT_EQ(s.code, exit_fault);
  EXPECT_NE(s.out.find("Fields (6)"), std::string::npos);
  EXPECT_NE(s.err.find(GetParam().refusal), std::string::npos) << s.err;
  const std::string out = fx.path("OUT");
  std::filesystem::create_directory(out);
  Result e = ktfile({"export", fx.dir, "--sqlite", out + "/OUT.db"});
  EXPECT_EQ(e.code, exit_fault);
  EXPECT_NE(e.err.find(GetParam().refusal), std::string::npos) << e.err;
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

INSTANTIATE_TEST_SUITE_P(All, Refused, ::testing::ValuesIn(damages),
                         [](const auto& p) { return std::string(p.param.name); });

Bytes from_base64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes out;
  unsigned bits = 0, count = 0;
  for (char c : text) {
    const auto v = digits.find(c);
    if (v == std::string::npos) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// The profile that made records, keys and export write past the record
// buffer ("malloc(): corrupted top size"): a field at offset 65,535 of
// 65,520 bytes in a record of 27 data bytes.
TEST(KtfileRegression, TheProfileWhoseFieldWrappedTheRecordLengthIsRefused) {
  Fixture fx;
  write_file(fx.path("PROFILE.DAT"),
             from_base64("QzOAAAABAAAAAAAAAAIAAAAAACAAiwAAAAEAAAABAAAAAAAAAFJFQ09SRCAgICAgIFJFTUFSS1MgICAgIFBGUyAgIAAA"
                         "AAAAAAAA0MtJAHZCAQAAAANQRlM6REFUQV9QQVRIICAg///w/wAAAAAAAANQRlM6U1RBVEUgICAgICAgGQACAAAA"
                         "AAAAAAEAAAAAQzpcS0lOVEFMTFlcREFUQSAgICAgICAgIFBB"));
  for (const char* command : {"records", "keys"}) {
    Result r = ktfile({command, fx.path("PROFILE.DAT")});
    EXPECT_EQ(r.code, exit_fault) << command;
    EXPECT_NE(r.err.find("INVALID DATA FILE (error 36): field descriptor 1 (PFS:DATA_PATH) at offset 65535, 65520 "
                         "bytes long, does not fit the record's 27 data bytes"),
              std::string::npos)
        << r.err;
  }
  std::filesystem::remove(fx.path("TEST.DAT"));
  Result e = ktfile({"export", fx.dir, "--sqlite", fx.path("OUT.db")});
  EXPECT_EQ(e.code, exit_fault);
  for (const auto& entry : std::filesystem::directory_iterator(fx.dir))
    EXPECT_EQ(entry.path().filename().string().find("OUT"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace kt::ktfile::testing
