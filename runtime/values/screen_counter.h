// INCREMENT of a numeric field of the open screen, counted without being
// formatted: a record loop counts every record on the screen, and the
// picture need only be formatted when the display is read or drawn.
//
// After an INCREMENT has gone the general way (the field read from the
// display, one added, the sum formatted into the field), the counter follows
// the field when it shows a whole number that it reads back as. The next
// INCREMENTs of that handle then only add to the kept value, as long as the
// count keeps its number of digits (so the picture lays it out as it laid
// out the last one); the display writes the field out through the
// conversion matrix before anything reads, changes or draws it, which ends
// the following.
#pragma once

#include "platform/display.h"
#include "runtime/values/descriptor.h"
#include "runtime/values/types.h"

namespace kt::values {

class Values;

class ScreenCounter final : public platform::Display::Deferred {
 public:
  explicit ScreenCounter(Values& v) : v_(v) {}
  ~ScreenCounter();
  ScreenCounter(const ScreenCounter&) = delete;
  ScreenCounter& operator=(const ScreenCounter&) = delete;

  // INCREMENT of `h`: true when it was counted here, without formatting.
  bool increment(Handle h);
  // After INCREMENT of `h` went the general way into the field decoded as `d`.
  void follow(Handle h, const Descriptor& d);
  // The display writes the count out.
  void write_out() override;

 private:
  bool still_placed() const;

  Values& v_;
  platform::Display* display_ = nullptr;  // while following
  Handle handle_ = handle::invalid;
  ModuleId module_ = no_module;
  Descriptor field_{Descriptor::no_value};
  double value_ = 0;
  double limit_ = 0;  // the first count with one more digit
  bool pending_ = false;
};

}  // namespace kt::values
