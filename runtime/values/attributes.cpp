/*
 * Answers what kind of data a type code stands for and whether it may be read or written. The
 * answers come from a constant table whose row position is the type code, so a row that is moved
 * or inserted changes the meaning of the codes after it. A row's second byte joins the access bits
 * with a family number, which Attribute's methods take apart again. Codes past the end share one
 * separate entry. Nothing here changes at run time, so lookups need no set-up.
 */
#include "runtime/values/attributes.h"

namespace kt::values {

namespace {

// Access: may be read, may be written.
constexpr std::uint8_t none = 0;
// Joined with a family number by OR: a byte constant gets 0x80 | 2 = 0x82, from which readable()
// gives true, writable() false and family() 2.
constexpr std::uint8_t read = access_read;
// Both bits give 0xC0, so a byte variable's access is 0xC0 | 3 = 0xC3.
constexpr std::uint8_t read_write = access_read | access_write;

// Families: the low six bits of the access flags group the codes.
namespace family {
// A family number has to stay below 64, since 64 is the write bit and 128 the read bit. With
// family 0 and no access, the whole byte for codes 0 to 8 is 0.
constexpr std::uint8_t declaration = 0;
// Covers codes 9 to 12, of which 9 has no access and the other three can be read and written.
constexpr std::uint8_t screen_item = 1;
// Codes 13 to 19 are the rows that can be read but not written. Their kinds run from byte to
// picture in the same order as variables 22 to 28, so adding 9 to a constant's code gives the
// variable of that kind.
constexpr std::uint8_t constant = 2;
constexpr std::uint8_t variable = 3;  // the parameter slot and the variables
// Codes 29 to 36 repeat the kinds of 21 to 28 in the same order, so an array's code is 8 above
// that of the variable of its kind: 24 is a long variable and 32 a long array. Reordering one run
// breaks this match.
constexpr std::uint8_t array = 4;
// Access is mixed within codes 37 to 43: 41 and 43 can be read and written, the rest neither. The
// family number therefore does not tell whether a value can be accessed.
constexpr std::uint8_t file_item = 5;
// In codes 44 to 48 the report itself has no access, while the four items after it can be read and
// written.
constexpr std::uint8_t report_item = 6;
// Code 56 is the one readable and writable row here; 49 to 55 have no access.
constexpr std::uint8_t screen_structure = 7;
}  // namespace family

// By type code: the data kind, and the access flags with the family.
constexpr std::array<Attribute, code::last + 1> table = {{
    {kind::other, none | family::declaration},            //  0
    {kind::other, none | family::declaration},            //  1 source_module
    {kind::other, none | family::declaration},            //  2
    {kind::other, none | family::declaration},            //  3
    {kind::other, none | family::declaration},            //  4
    {kind::other, none | family::declaration},            //  5
    {kind::other, none | family::declaration},            //  6
    {kind::other, none | family::declaration},            //  7 procedure
    {kind::other, none | family::declaration},            //  8
    {kind::other, none | family::screen_item},            //  9
    {kind::other, read_write | family::screen_item},      // 10 screen_field_other
    {kind::string, read_write | family::screen_item},     // 11 screen_field
    {kind::picture, read_write | family::screen_item},    // 12 screen_picture_field
    {kind::byte, read | family::constant},                // 13 byte_constant
    {kind::short_, read | family::constant},              // 14 short_constant
    {kind::long_, read | family::constant},               // 15 long_constant
    {kind::real, read | family::constant},                // 16 real_constant
    {kind::decimal, read | family::constant},             // 17 decimal_constant
    {kind::string, read | family::constant},              // 18 string_constant
    {kind::picture, read | family::constant},             // 19 picture_constant
    {kind::parameter, read_write | family::variable},     // 20 parameter_slot
    {kind::group, read_write | family::variable},         // 21 group
    {kind::byte, read_write | family::variable},          // 22 byte_var
    {kind::short_, read_write | family::variable},        // 23 short_var
    {kind::long_, read_write | family::variable},         // 24 long_var
    {kind::real, read_write | family::variable},          // 25 real_var
    {kind::decimal, read_write | family::variable},       // 26 decimal_var
    {kind::string, read_write | family::variable},        // 27 string_var
    {kind::picture, read_write | family::variable},       // 28 picture_var
    {kind::group, read_write | family::array},            // 29 first_array
    {kind::byte, read_write | family::array},             // 30 array
    {kind::short_, read_write | family::array},           // 31 array
    {kind::long_, read_write | family::array},            // 32 array
    {kind::real, read_write | family::array},             // 33 array
    {kind::decimal, read_write | family::array},          // 34 array
    {kind::string, read_write | family::array},           // 35 array
    {kind::picture, read_write | family::array},          // 36 last_array
    {kind::file, none | family::file_item},               // 37 file
    {kind::other, none | family::file_item},              // 38
    {kind::key, none | family::file_item},                // 39 key
    {kind::index, none | family::file_item},              // 40 index
    {kind::memo, read_write | family::file_item},         // 41 memo_field
    {kind::other, none | family::file_item},              // 42 dos_file
    {kind::other, read_write | family::file_item},        // 43 file_text
    {kind::other, none | family::report_item},            // 44 report
    {kind::other, read_write | family::report_item},      // 45 report_text
    {kind::byte, read_write | family::report_item},       // 46 report_byte
    {kind::string, read_write | family::report_item},     // 47 report_string
    {kind::picture, read_write | family::report_item},    // 48 report_picture
    {kind::other, none | family::screen_structure},       // 49 screen
    {kind::other, none | family::screen_structure},       // 50
    {kind::other, none | family::screen_structure},       // 51
    {kind::other, none | family::screen_structure},       // 52
    {kind::other, none | family::screen_structure},       // 53
    {kind::other, none | family::screen_structure},       // 54
    {kind::other, none | family::screen_structure},       // 55 multi_row_field
    {kind::other, read_write | family::screen_structure}, // 56 screen_picture_field2
}};

// Its family() is 0, the same as for declarations, so the kind 0xFF is what sets an unknown code
// apart.
constexpr Attribute unknown{0xFF, 0};

}  // namespace

// The reference points to constant static data, so callers may keep it. The bounds test matters
// because a type code can be as high as 255, far past the last row.
const Attribute& attribute(std::uint8_t type_code) {
  return type_code <= code::last ? table[type_code] : unknown;
}

// The array's size comes from code::last. Raising that without adding a row still compiles and
// leaves the new entry with kind 0 and no access, while a surplus row is a compile error.
const std::array<Attribute, code::last + 1>& attribute_table() { return table; }

}  // namespace kt::values
