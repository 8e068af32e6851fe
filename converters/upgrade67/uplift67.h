// UPLIFT67: converts a KINTALLY installation from file version 6.x to 7.x.
//
// The run time it runs on (Program), its globals and the record buffers of
// its six file declarations as typed variables named by handles, and its
// five procedures UPLIFT67, DO_IT, CONV_DATA, CONV_PROFILE and CONV_DATAPRO,
// which communicate only through those globals and record buffers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converters/common/control.h"
#include "converters/common/control_patterns.h"
#include "converters/common/conversion_steps.h"
#include "converters/common/record_vars.h"
#include "converters/common/safe_run.h"
#include "converters/common/telling.h"
#include "converters/upgrade67/screens67.h"
#include "files/file_var.h"
#include "platform/platform.h"
#include "runtime/procs/declare.h"
#include "runtime/procs/layout.h"
#include "runtime/program/program.h"
#include "runtime/values/declare.h"

namespace kt::upgrade67 {

using values::Handle;

using converters::RecordVars;

// Run it with Program::run(): start-up, then UPLIFT67, then the exit path.
class Uplift67 : public Program {
 public:
  explicit Uplift67(platform::Platform& platform);

  control::Control control;
  // The run made safe: planned and checked before the first file changes,
  // finishing what a stopped run left.
  converters::SafeRun safe;
  // Convert an installation whose data profile lists files that are gone.
  bool skip_missing = false;

  files::FileVar CEN, CNW, PFS, PFD, PRS, PRD;
  screens::ScreenStructure OPENING_SCREEN;
  ProgressFields progress;
  screens::ScreenStructure PROGRESS_SCREEN;

  // Globals.
  Handle ABORT_FLAG{};
  Handle CEN_FILE_NAME{}, CNW_FILE_NAME{}, PFS_FILE_NAME{}, PFD_FILE_NAME{}, PRS_FILE_NAME{}, PRD_FILE_NAME{};
  RecordVars CEN_REC, CNW_REC, PFS_REC, PFD_REC, PRS_REC, PRD_REC;
  // The progress screen's fields.
  Handle STATUS_TEXT{}, FILE_DESC{}, RECORD_COUNT{}, RECORD_TOTAL{};

  // What the user is told beside the product's screens: the progress line,
  // and after the run what it did (none of it with `quiet` but errors).
  converters::RunProgress run_progress;
  converters::RunReport run_report{"uplift67"};
  bool quiet = false;
  // After the run: the cause of a halt, the state of the files and what the
  // run did (converters/common/telling.h).
  void tell_end(int exit_code, std::ostream& out, std::ostream& err);

 protected:
  void ended(const ProgramExit& end, int exit_code) override;

 private:
  // The procedures' code.
  void UPLIFT67();
  void DO_IT();
  // The line below the opening screen: where the program is and what Enter
  // would convert there.
  std::string where_and_what();
  void CONV_DATA();
  void CONV_PROFILE();
  void CONV_DATAPRO();
  // CONV_DATA's local routine: the records of one census file.
  control::Flow convert_records();

  void declare();
  void bind_buffers();
  Handle text(std::string_view literal);
  Handle field(const files::FileVar& file, const RecordVars& rec, std::string_view label) const;

  // The first steps of every conversion of file `item` of the plan: the old
  // file's name variable := `name`; the guard, then RENAME of the old file to
  // `temporary`, which halts when a file the guard found cannot be moved (or,
  // finishing a stopped run, what the plan says instead); the old name
  // variable := `temporary`; the new file's name variable := `name`; CREATE
  // the new file. Returns false, doing nothing more, for a file the run
  // leaves as it is (converted, or skipped).
  bool move_aside_and_create(std::size_t item, files::FileVar& old_file, Handle old_name, files::FileVar& new_file,
                             Handle new_name, Handle name, Handle temporary);
  // The plan of the run, made before the first file is touched.
  void plan_run();
  // STATUS_TEXT := text, shown at once: a new phase begins.
  void show_status(Handle text);
  // EOF(file) onto the LONG stack.
  void push_eof(files::FileVar& file);

  // The census file in hand, for the cause of a halt.
  converters::HaltContext halt_context_;
  std::size_t census_number_ = 0;
  std::optional<ProgramExit> end_;  // how the program ended

  values::Declarations globals_;
  // The guard, the move aside and the name check; made where its scratch
  // text takes its place among the globals.
  std::optional<converters::ConversionSteps> steps_;
  procs::DeclaredProcedure uplift67_{}, do_it_{}, conv_data_{}, conv_profile_{}, conv_datapro_{};
  struct Texts {
    Handle profile, oldpro, datapro, datpold, olddata;
    Handle converting_profile, converting_datapro, converting_data, building_keys;
  } texts_{};
};

}  // namespace kt::upgrade67
