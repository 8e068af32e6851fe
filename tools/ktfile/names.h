// How ktfile names the parts of a data file to the user.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/declaration.h"
#include "tools/ktfile/cells.h"
#include "tools/ktfile/schema.h"

namespace kt::ktfile {

// `s` padded with blanks to `width` columns.
std::string pad(const std::string& s, std::size_t width);
// "STRING", "LONG", ... or "type N".
std::string type_name(std::uint8_t type_code);
// The attributes word's set bits in words: "create, reclaim, memo".
std::string attribute_words(std::uint16_t attributes);
// The key attribute byte in words: "key, duplicates, upper-case".
std::string key_flag_words(std::uint8_t attr);
// A component's field: its stored name, or "field N" when out of range.
std::string component_name(const Schema& s, const files::KeyComponent& c);
// The memo column's name: the prefix and the header's memo label.
std::string memo_column(const Schema& s);
// The key file's path of key k (K01 ... or I01 ...).
std::string key_path(const Schema& s, std::size_t k);
// The components of a key value, each decoded by its field's type (digits
// and places from the field the component names).
std::vector<Cell> component_values(const Schema& s, const files::KeyDecl& key, std::span<const std::uint8_t> value);
// Finds a key by its stored name, its label or its number from 1; -1 if none.
int find_key(const Schema& s, const std::string& which);

}  // namespace kt::ktfile
