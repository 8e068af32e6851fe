// Screen fields named by handles reach the open screen through this port:
// a field entry is shown only while the screen that declares it is open.
#pragma once

#include <optional>

#include "runtime/screens/screens.h"
#include "runtime/values/screen_host.h"
#include "runtime/values/types.h"

namespace kt::screens {

class ScreenFieldPort final : public values::ScreenFieldHost {
 public:
  explicit ScreenFieldPort(Screens& screens) : screens_(screens) {}
  std::optional<values::FieldPlacement> place_field(const values::FieldRef& field) override;
  platform::Display& display() override { return screens_.display(); }

 private:
  Screens& screens_;
};

// Ties a screen element to the field entry that handle `h` of module `m`
// names.
void bind_entry(ScreenElement& e, values::ModuleId m, values::Handle h);

}  // namespace kt::screens
