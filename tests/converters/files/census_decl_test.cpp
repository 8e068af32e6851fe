// The census declarations against the published layouts: every field's
// number, type, offset and length, every key's attribute byte, length and
// components, and the figures the file header carries.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "converters/common/declarations_census.h"
#include "tests/files/harness.h"

namespace kt::converters {
namespace {

using files::FileDecl;

// "LABEL:type:offset:length" for every field, in field order.
const char* const kKtoFields =
    "STATE:3:0:2 COUNTY:3:2:10 TOWN:3:12:15 CENSUS_DATE:8:27:3 PAGE_NUMBER:3:30:5 FAMILY_NUM:3:35:5 "
    "REEL:3:40:7 HOUSE_HOLD:3:47:5 LAST_NAME:3:52:15 FIRST_NAME:3:67:15 AGE:3:82:3 SEX:3:85:1 "
    "BIRTH_YEAR:3:86:4 BIRTH_MONTH:3:90:3 RACE:3:93:2 RELATIONSHIP:3:95:15 OCCUPATION:3:110:15 "
    "MAR_STATUS:3:125:2 MAR_MONTH:3:127:3 YRS_MARRIED:5:130:1 NUM_CHILDREN:5:131:1 NUM_LIVING:5:132:1 "
    "PROPERTY:1:133:4 PERSONAL:1:137:4 BIRTHPLACE:3:141:20 FATHER_BORN:3:161:20 MOTHER_BORN:3:181:20 "
    "IMM_YEAR:8:201:3 NATURALIZED:3:204:1 LANGUAGE:3:205:10 MARR_1:3:215:1 FATHER_FB:3:216:1 "
    "MOTHER_FB:3:217:1 A:3:218:2 A1:3:220:2 B:3:222:2 B1:3:224:2 C:3:226:2 C1:3:228:2 D:3:230:2 "
    "D1:3:232:2 E:3:234:2 E1:3:236:2 F:3:238:2 F1:3:240:2 G:3:242:2 G1:3:244:2 H:3:246:2 H1:3:248:2 "
    "I:3:250:2 I1:3:252:2 J:3:254:2 J1:3:256:2 K:3:258:2 K1:3:260:2 L:3:262:2 L1:3:264:2 M:3:266:2 "
    "M1:3:268:2 CW_VET:3:270:1 REMARKS:3:271:40";

// Against the KTO table, SOUNDEX (5 bytes) and AGE_MONTHS (2 bytes) are inserted, so AGE moves
// from 82 to 87 and SEX from 85 to 92, and later offsets stay 7 higher. REMARKS is gone from the
// end. The fields stop at 277 + 1 = 278.
const char* const kCenFields =
    "STATE:3:0:2 COUNTY:3:2:10 TOWN:3:12:15 CENSUS_DATE:8:27:3 PAGE_NUMBER:3:30:5 FAMILY_NUM:3:35:5 "
    "REEL:3:40:7 HOUSE_HOLD:3:47:5 LAST_NAME:3:52:15 FIRST_NAME:3:67:15 SOUNDEX:3:82:5 AGE:3:87:3 "
    "AGE_MONTHS:3:90:2 SEX:3:92:1 BIRTH_YEAR:3:93:4 BIRTH_MONTH:3:97:3 RACE:3:100:2 "
    "RELATIONSHIP:3:102:15 OCCUPATION:3:117:15 MAR_STATUS:3:132:2 MAR_MONTH:3:134:3 "
    "YRS_MARRIED:5:137:1 NUM_CHILDREN:5:138:1 NUM_LIVING:5:139:1 PROPERTY:1:140:4 PERSONAL:1:144:4 "
    "BIRTHPLACE:3:148:20 FATHER_BORN:3:168:20 MOTHER_BORN:3:188:20 IMM_YEAR:8:208:3 "
    "NATURALIZED:3:211:1 LANGUAGE:3:212:10 MARR_1:3:222:1 FATHER_FB:3:223:1 MOTHER_FB:3:224:1 "
    "A:3:225:2 A1:3:227:2 B:3:229:2 B1:3:231:2 C:3:233:2 C1:3:235:2 D:3:237:2 D1:3:239:2 E:3:241:2 "
    "E1:3:243:2 F:3:245:2 F1:3:247:2 G:3:249:2 G1:3:251:2 H:3:253:2 H1:3:255:2 I:3:257:2 I1:3:259:2 "
    "J:3:261:2 J1:3:263:2 K:3:265:2 K1:3:267:2 L:3:269:2 L1:3:271:2 M:3:273:2 M1:3:275:2 CW_VET:3:277:1";

// SEQUENCE comes first here, which moves STATE to offset 8 and raises the field numbers that the
// key tables refer to. Nine labels are new against the CEN table (62 + 9 = 71 fields), and
// OCCUPATION grows from 15 to 20 bytes.
const char* const kCnwFields =
    "SEQUENCE:2:0:8 STATE:3:8:2 COUNTY:3:10:10 TOWN:3:20:15 STREET:3:35:15 HOUSE_NUM:3:50:10 "
    "CENSUS_DATE:8:60:3 PAGE_NUMBER:3:63:5 ENUM_DIST:3:68:15 FAMILY_NUM:3:83:5 REEL:3:88:7 "
    "HOUSE_HOLD:3:95:5 LAST_NAME:3:100:15 FIRST_NAME:3:115:15 SOUNDEX:3:130:5 AGE:3:135:3 "
    "AGE_MONTHS:3:138:2 SEX:3:140:1 BIRTH_YEAR:3:141:4 BIRTH_MONTH:3:145:3 RACE:3:148:2 "
    "RELATIONSHIP:3:150:15 OCCUPATION:3:165:20 MAR_STATUS:3:185:2 MAR_MONTH:3:187:3 "
    "YRS_MARRIED:5:190:1 NUM_CHILDREN:5:191:1 NUM_LIVING:5:192:1 PROPERTY:1:193:4 PERSONAL:1:197:4 "
    "BIRTHPLACE:3:201:20 FATHER_BORN:3:221:20 FATHER_LANG:3:241:10 MOTHER_BORN:3:251:20 "
    "MOTHER_LANG:3:271:10 IMM_YEAR:8:281:3 NATURALIZED:3:284:1 YEAR_NATUR:8:285:3 LANGUAGE:3:288:10 "
    "MARR_1:3:298:1 FATHER_FB:3:299:1 MOTHER_FB:3:300:1 A:3:301:2 A1:3:303:2 B:3:305:2 B1:3:307:2 "
    "C:3:309:2 C1:3:311:2 D:3:313:2 D1:3:315:2 E:3:317:2 E1:3:319:2 F:3:321:2 F1:3:323:2 G:3:325:2 "
    "G1:3:327:2 H:3:329:2 H1:3:331:2 I:3:333:2 I1:3:335:2 J:3:337:2 J1:3:339:2 K:3:341:2 K1:3:343:2 "
    "L:3:345:2 L1:3:347:2 M:3:349:2 M1:3:351:2 CW_VET:3:353:1 WORK_PLACE:3:354:20 TYPE_WORKER:3:374:20";

// "LABEL attr length type:field:offset:length ..." per key, keys separated by ';'.
const char* const kOldKeys =
    "NAME_KEY 0x70 43 3:9:52:15 3:10:67:15 3:2:2:10 8:4:27:3;"
    "COUNTY_KEY 0x30 43 3:2:2:10 3:9:52:15 3:10:67:15 8:4:27:3;"
    "PAGE_KEY 0x30 38 3:5:30:5 3:9:52:15 3:10:67:15 8:4:27:3;"
    "REEL_KEY 0x30 40 3:7:40:7 3:9:52:15 3:10:67:15 8:4:27:3;"
    "HH_KEY 0x30 38 8:4:27:3 3:2:2:10 3:3:12:15 3:8:47:5 3:6:35:5";
// The leading semicolon matters: this text is appended to kOldKeys, whose last key has no
// separator after it. The five shared keys can serve both layouts because they use fields 1 to 10,
// which lie at the same offsets in KTO and CEN; field 11 is where the two part.
const char* const kCenSdxKey = ";SDX_KEY 0x50 35 3:11:82:5 3:9:52:15 3:10:67:15";
// Field numbers count from 1 and follow kCnwFields, so LAST_NAME is 13 here and 9 in the older
// layouts. The length is the sum of the component lengths: 15 + 15 + 10 + 3 = 43 for NAME_KEY.
const char* const kCnwKeys =
    "NAME_KEY 0x70 43 3:13:100:15 3:14:115:15 3:3:10:10 8:7:60:3;"
    "COUNTY_KEY 0x30 43 3:3:10:10 3:13:100:15 3:14:115:15 8:7:60:3;"
    "SEQ_KEY 0x40 8 2:1:0:8;"
    "HH_KEY 0x30 38 8:7:60:3 3:3:10:10 3:4:20:15 3:12:95:5 3:10:83:5;"
    "SDX_KEY 0x50 35 3:15:130:5 3:13:100:15 3:14:115:15";

// Empty parts are dropped, so a doubled, leading or trailing separator adds no row. "A;;B" gives
// two parts, which lets the tables be joined from several literals without care for stray
// separators.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep))
    if (!part.empty()) out.push_back(part);
  return out;
}

// Compares by position, so a field that is right but out of order fails. The table rows carry
// label, type, offset and length; the remaining members are held to fixed values in the loop.
void expect_fields(const FileDecl& d, const char* table) {
  auto rows = split(table, ' ');
  // Guards the indexing below. A failed ASSERT leaves this helper but not the test that called it,
  // so the key checks still run.
  ASSERT_EQ(d.fields.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto cols = split(rows[i], ':');
    const auto& f = d.fields[i];
    SCOPED_TRACE(d.prefix + ":" + cols[0]);
    EXPECT_EQ(f.label, cols[0]);
    EXPECT_EQ(f.type, std::stoi(cols[1]));
    EXPECT_EQ(f.offset, std::stoi(cols[2]));
    EXPECT_EQ(f.length, std::stoi(cols[3]));
    // The tables have no column for digits: a decimal field must have five, and other types must
    // have 0.
    EXPECT_EQ(f.digits, f.type == files::ftype::decimal ? 5 : 0);
    EXPECT_EQ(f.places, 0);
    EXPECT_EQ(f.carried1, 0);
    EXPECT_EQ(f.carried2, 0);
  }
}

// A key row splits twice: by spaces into label, attribute, length and components, then each
// component by colons into type, field number, offset and length.
void expect_keys(const FileDecl& d, const std::string& table) {
  auto keys = split(table, ';');
  ASSERT_EQ(d.keys.size(), keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    auto cols = split(keys[k], ' ');
    const auto& key = d.keys[k];
    SCOPED_TRACE(d.prefix + ":" + cols[0]);
    EXPECT_EQ(key.label, cols[0]);
    // Base 16 lets stoi accept the 0x prefix written in the tables.
    EXPECT_EQ(key.attr, std::stoi(cols[1], nullptr, 16));
    EXPECT_FALSE(key.is_index());
    EXPECT_EQ(key.length(), std::stoi(cols[2]));
    // Three columns precede the components. The NAME_KEY row has 7 columns, hence 4 components;
    // equality here also keeps cols[c + 3] in range below.
    ASSERT_EQ(key.components.size(), cols.size() - 3);
    for (std::size_t c = 0; c < key.components.size(); ++c) {
      auto parts = split(cols[c + 3], ':');
      EXPECT_EQ(key.components[c].type, std::stoi(parts[0]));
      EXPECT_EQ(key.components[c].field, std::stoi(parts[1]));
      EXPECT_EQ(key.components[c].offset, std::stoi(parts[2]));
      EXPECT_EQ(key.components[c].length, std::stoi(parts[3]));
    }
  }
}

// The descriptor area: 27 bytes a field, 19 a key and 6 a component.
std::size_t descriptor_length(const FileDecl& d) {
  // Worked out from the counts rather than from encoded bytes. For KTO: 27 * 61 = 1647 for fields,
  // 19 * 5 = 95 for keys and 6 * 21 = 126 for components, together 1868.
  std::size_t n = 27 * d.fields.size();
  for (const auto& k : d.keys) n += 19 + 6 * k.components.size();
  return n;
}

// The expected figures of one declaration. The declaration itself is held as a function, so it is
// built inside the test body; keys is a std::string because CEN's list is joined from two
// literals.
struct Figures {
  const char* name;
  FileDecl (*make)();
  const char* fields;
  std::string keys;
  std::uint16_t attributes;
  std::size_t field_count, key_count, record_length, descriptor, data_offset;
  std::uint16_t memo;  // 0: no memo declaration
};

// GoogleTest finds this overload by argument lookup and shows the layout's name for the parameter
// instead of a dump of its bytes.
void PrintTo(const Figures& f, std::ostream* os) { *os << f.name; }

class CensusDeclaration : public ::testing::TestWithParam<Figures> {};

// Checks the totals first and then the tables row by row, so a wrong total and the row that causes
// it are both reported.
TEST_P(CensusDeclaration, MatchesItsLayout) {
  const auto& want = GetParam();
  FileDecl d = want.make();
  EXPECT_EQ(d.prefix, want.name);
  EXPECT_EQ(d.attributes, want.attributes);
  EXPECT_EQ(d.record_label, "RECORD");
  EXPECT_EQ(d.memo_label, "REMARKS");
  EXPECT_EQ(d.further, "   ");
  EXPECT_EQ(d.memo_width, 0);
  EXPECT_TRUE(d.text_entries.empty());
  EXPECT_TRUE(d.dimension_entries.empty());
  EXPECT_EQ(d.fields.size(), want.field_count);
  EXPECT_EQ(d.keys.size(), want.key_count);
  EXPECT_EQ(d.record_length(), want.record_length);
  EXPECT_EQ(descriptor_length(d), want.descriptor);
  // The descriptors follow an 85-byte header, and record data starts behind them: 85 + 1868 = 1953
  // for KTO.
  EXPECT_EQ(85 + descriptor_length(d), want.data_offset);
  // The memo length and the memo attribute bit must agree: both present or both absent. The
  // attribute words 0x00A0 and 0x00A8 in the instances differ in the bit 0x08 alone.
  if (want.memo == 0) {
    EXPECT_FALSE(d.memo_length.has_value());
    EXPECT_EQ(d.attributes & files::fattr::memo, 0);
  } else {
    // Must be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(d.memo_length.has_value());
    EXPECT_EQ(*d.memo_length, want.memo);
    EXPECT_NE(d.attributes & files::fattr::memo, 0);
  }
  expect_fields(d, want.fields);
  expect_keys(d, want.keys);
}

// KTT is held to KTO's tables and figures and differs in its prefix. The record length is 5 more
// than the end of the last field: 271 + 40 + 5 = 316 for KTO, 278 + 5 = 283 for CEN.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CensusDeclaration,
    ::testing::Values(Figures{"KTO", &KTO, kKtoFields, kOldKeys, 0x00A0, 61, 5, 316, 1868, 1953, 0},
                      Figures{"KTT", &KTT, kKtoFields, kOldKeys, 0x00A0, 61, 5, 316, 1868, 1953, 0},
                      Figures{"CEN", &CEN, kCenFields, std::string(kOldKeys) + kCenSdxKey, 0x00A8, 62, 6,
                              283, 1932, 2017, 200},
                      Figures{"CNW", &CNW, kCnwFields, kCnwKeys, 0x00A8, 71, 5, 399, 2114, 2199, 200}),
    [](const auto& p) { return std::string(p.param.name); });

// What CREATE should leave on disk for a layout: the size of the empty data file, the number of
// key files and whether a memo file appears.
struct Companions {
  const char* name;
  FileDecl (*make)();
  std::size_t data_offset;
  int keys;
  bool memo;
};

void PrintTo(const Companions& c, std::ostream* os) { *os << c.name; }

class CensusCreate : public ::testing::TestWithParam<Companions> {};

TEST_P(CensusCreate, MakesTheDataFileWithItsKeyFilesAndMemoFile) {
  const auto& want = GetParam();
  files::testing::Harness h;
  files::FileVar* f = h.file(want.make(), "CENSUS");
  h.engine->CREATE(*f);
  ASSERT_EQ(h.core->error_code(), 0);
  // No record has been added, so the file is header and descriptors and ends exactly where the
  // first record would start.
  EXPECT_EQ(files::testing::read_bytes(h.path("CENSUS.DAT")).size(), want.data_offset);
  // Runs to 7, one past the largest key count (6 for CEN), so a surplus key file is caught as well
  // as a missing one. For KTO, K01 to K05 must exist and K06 and K07 must not.
  for (int k = 1; k <= 7; ++k) {
    std::string key = h.path("CENSUS.K0" + std::to_string(k));
    EXPECT_EQ(files::testing::exists(key), k <= want.keys) << key;
    if (k <= want.keys) {
      // A key file without entries already takes 1024 bytes, whatever the key's length.
      EXPECT_EQ(files::testing::read_bytes(key).size(), 1024u);
    }
  }
  EXPECT_EQ(files::testing::exists(h.path("CENSUS.MEM")), want.memo);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CensusCreate,
                         ::testing::Values(Companions{"KTO", &KTO, 1953, 5, false},
                                           Companions{"CEN", &CEN, 2017, 6, true},
                                           Companions{"CNW", &CNW, 2199, 5, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kt::converters
