#include "runtime/startup/startup.h"

#include "platform/signals.h"
#include "runtime/startup/handle_table.h"

namespace kt::startup {

StartUp::~StartUp() {
  // The file services must not call into a prompt that is gone.
  if (started_) core_.dos().set_critical_error_handler({});
}

std::optional<std::string> StartUp::run(const std::vector<std::string>& dos_arguments, const Environment& env) {
  started_ = true;
  auto& platform = core_.platform();
  // 2. The national-language file.
  national_file = load_options(core_.dos(), env, core_.national());
  // 6. The DOS version.
  if (platform.machine.dos_major < 2) return std::string(dos_version_failure);
  // 8. The handle table.
  if (!enlarge_handle_table()) return std::string(file_table_failure);
  // 9. The work-memory pools; the swap-file numbers start from the time of day.
  const auto now = platform.clock->now();
  const auto seed = static_cast<std::uint32_t>(((now.hour * 60 + now.minute) * 60 + now.second) * 100 + now.hundredths);
  work_memory.create(core_.dos(), env, seed);
  const PoolFigures f = work_memory.figures();
  core_.set_work_memory({f.ram_largest, f.ram_total, f.disk_largest, f.disk_total});
  // 10. The critical-error handler.
  core_.dos().set_critical_error_handler([this](const platform::CriticalError& e) { return critical.ask(e); });
  // 12. The command line.
  const auto parsed = parse_command_line(split_command_tail(command_tail(dos_arguments)));
  if (!parsed) return std::string(too_many_arguments);
  command_line = *parsed;
  // 13. The run-time options; a Ctrl-Break pressed before now is forgotten.
  options = read_run_time_options(command_line, env);
  apply_options();
  platform::signal_flags().ctrl_break = 0;
  return std::nullopt;
}

void StartUp::apply_options() {
  layer_.keyboard.set_blanking_minutes(options.blank_minutes);
  core_.platform().sound_on = options.sound;
  layer_.halt_window.pause = options.halt_pause;
  layer_.stop_prompt.disabled = options.no_break_stop;
}

void StartUp::finish() {
  auto& d = core_.platform().display;
  d.set_cursor(platform::display_rows - 1, 0);
  work_memory.release();
  core_.dos().set_critical_error_handler({});
}

}  // namespace kt::startup
