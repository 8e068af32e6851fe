#include "runtime/values/screen_counter.h"

#include <algorithm>
#include <cmath>

#include "runtime/values/convert.h"
#include "runtime/values/picture.h"
#include "runtime/values/values.h"

namespace kt::values {

ScreenCounter::~ScreenCounter() {
  if (display_) display_->forget(*this);
}

bool ScreenCounter::increment(Handle h) {
  if (display_ == nullptr) return false;
  // Another operand goes the general way; should it read or write the
  // display, the display writes the count out first.
  if (h != handle_ || v_.module_of(h) != module_) return false;
  if (!still_placed()) {
    display_->settle();
    return false;
  }
  if (value_ + 1 >= limit_) {
    display_->settle();  // the general way formats the longer number
    return false;
  }
  value_ += 1;
  pending_ = true;
  display_->touch();
  return true;
}

// Whether the field is where it was: the open screen the same, the host too.
bool ScreenCounter::still_placed() const {
  ScreenFieldHost* host = v_.screen_host();
  if (host == nullptr || &host->display() != display_) return false;
  const std::uint16_t offset = static_cast<std::uint16_t>(handle_ & handle::offset_mask);
  const auto place = host->place_field(FieldRef{module_, offset, v_.module(module_).table.data() + offset});
  return place && std::clamp(place->row, 0, 255) == field_.row && std::clamp(place->col, 0, 255) == field_.col &&
         place->attr == field_.attr && std::clamp(place->rows, 1, 255) == field_.rows;
}

void ScreenCounter::follow(Handle h, const Descriptor& d) {
  ScreenFieldHost* host = v_.screen_host();
  if (d.cls != cls::screen_picture || d.picture == nullptr || !d.on_screen || host == nullptr) return;
  // The handle's own entry, not a parameter naming a field of another call.
  if (h >= handle::invalid_low || d.module != v_.module_of(h) || d.entry != (h & handle::offset_mask)) return;
  // What the next INCREMENT would read, and whether the field shows it as
  // the picture formats it.
  Descriptor field = d;
  Descriptor read = real_value(0);
  convert(v_, field, read);
  const double x = real_in(read);
  if (!(x >= 0 && x < 1e15 && x == std::floor(x))) return;
  const PictureView picture(d.picture);
  TextBuf want, shown;
  want.resize(picture.width());
  format_picture(picture, x, want.data());
  displayed_text(v_, d, shown);
  if (want.size() != shown.size() || !std::equal(want.data(), want.data() + want.size(), shown.view().data))
    return;
  handle_ = h;
  module_ = v_.module_of(h);
  field_ = d;
  value_ = x;
  limit_ = 10;
  while (limit_ <= x) limit_ *= 10;
  pending_ = false;
  display_ = &host->display();
  display_->defer(*this);
}

void ScreenCounter::write_out() {
  display_ = nullptr;
  if (!pending_) return;
  pending_ = false;
  // The last step of the general INCREMENT: the sum into the field.
  Descriptor sum = real_value(value_);
  convert(v_, sum, field_);
}

}  // namespace kt::values
