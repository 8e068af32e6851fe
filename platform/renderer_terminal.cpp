// placeholder
#include "platform/display.h"
namespace kt::platform {
std::unique_ptr<Renderer> make_terminal_renderer() { return std::make_unique<HeadlessRenderer>(); }
}  // namespace kt::platform
