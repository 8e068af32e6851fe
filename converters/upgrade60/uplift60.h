// UPLIFT60: converts the census data files of a KINTALLY installation older
// than version 6.0 into the version-6 census layout, computing a Soundex code
// for every surname on the way.
//
// The run time it runs on (Program), its globals and the record buffers of its four
// file declarations (KTO, the old file as found; KTT, the old file moved
// aside as KTTEMP.DAT; CEN, the new version-6 file; PRD, the data profile in
// its version-6 layout) as typed variables named by handles, and its two
// procedures: UPLIFT60, which holds the whole flow, and the function SOUNDEX.
#pragma once

#include <span>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converters/common/control.h"
#include "converters/common/control_patterns.h"
#include "converters/common/conversion_steps.h"
#include "converters/common/record_vars.h"
#include "converters/common/safe_run.h"
#include "converters/common/soundex.h"
#include "converters/common/telling.h"
#include "converters/upgrade60/screens60.h"
#include "files/file_var.h"
#include "platform/platform.h"
#include "runtime/procs/declare.h"
#include "runtime/program/program.h"
#include "runtime/values/declare.h"

namespace kt::upgrade60 {

using values::Handle;

// The one temporary name every old census file is moved aside under.
inline constexpr std::string_view temporary_name = "KTTEMP.DAT";

// Run it with Program::run(): start-up, then UPLIFT60, then the exit path.
class Uplift60 : public Program {
 public:
  explicit Uplift60(platform::Platform& platform);

  control::Control control;
  // The run made safe: planned and checked before the first file changes,
  // finishing what a stopped run left.
  converters::SafeRun safe;
  // Convert an installation whose data profile lists files that are gone.
  bool skip_missing = false;

  files::FileVar KTO, KTT, CEN, PRD;
  screens::ScreenStructure QUESTION_SCREEN;
  ConversionFields conversion;
  screens::ScreenStructure CONVERSION_SCREEN;

  // Globals.
  Handle DATA_FILE_NAME{};  // STRING(12): the name of both KTO and CEN
  Handle ANSWER{};          // STRING(3): the question's YES or NO
  converters::RecordVars KTO_REC, KTT_REC, CEN_REC, PRD_REC;
  // The conversion screen's fields.
  Handle STATUS_TEXT{}, FILE_DESC{}, RECORD_COUNT{}, RECORD_TOTAL{};

  // The run's order of work, in one place: for each census file it
  // converts, in order, `each(name, description)` with the two operands the
  // file's name and description are taken from. Every file is moved aside
  // as `temporary_name` and converted under its own name. ANSWER "NO": the
  // single file "KTT", described as "CENSUS DATA FILE"; otherwise every file
  // DATAPRO.DAT lists, in its record order, each taken once (a NEXT that
  // finds no record ends the list).
  template <class Each>
  void for_each_census_file(Each&& each);

  // What the user is told beside the product's screens: the progress line,
  // and after the run what it did (none of it with `quiet` but errors).
  converters::RunProgress run_progress;
  converters::RunReport run_report{"uplift60"};
  bool quiet = false;
  // After the run: the cause of a halt, the state of the files and what the
  // run did (converters/common/telling.h).
  void tell_end(int exit_code, std::ostream& out, std::ostream& err);

 protected:
  void ended(const ProgramExit& end, int exit_code) override;

 private:
  // The procedures' code.
  void UPLIFT60();
  // The line below the question screen: where the program is and what each
  // answer would convert there; and the hint for Ctrl+Enter where the
  // terminal cannot tell it from Enter.
  std::string where_and_what();
  std::string ctrl_enter_hint();
  std::optional<platform::ScopedNote> where_;
  // UPLIFT60's local routines: the conversion once the operator confirmed,
  // one census file, and the records of one census file.
  control::Flow convert_installation();
  // File `item` of the plan's order of work.
  void convert_one_file(std::size_t item, Handle name, Handle description);
  // The plan of the run, made before the first file is touched.
  void plan_run();
  void copy_records();

  void declare();
  void bind_buffers();
  Handle text(std::string_view literal);
  // STATUS_TEXT := text, shown at once: a new phase begins.
  void show_status(Handle text);
  // LAST_KEY compared with a key code, the outcome on the truth stack.
  void last_key_is(std::int16_t key);
  bool answer_is_no();
  // The choice field's variable ANSWER, read and stored as its text.
  std::span<std::uint8_t> answer_bytes();
  std::string answer_text();
  void store_answer(std::string_view item);

  // The census file in hand, for the cause of a halt.
  converters::HaltContext halt_context_;
  std::size_t census_number_ = 0;
  std::optional<ProgramExit> end_;  // how the program ended
  std::uint64_t copied_ = 0;  // records of the file in hand copied

  values::Declarations globals_;
  converters::ConversionSteps steps_;
  converters::Soundex soundex_;
  procs::DeclaredProcedure uplift60_{};
  // The record copy: KTT field into CEN field, in the mapping's order, the
  // Soundex code between the two parts.
  std::vector<std::pair<Handle, Handle>> names_part_, rest_part_;
  Handle ktt_last_name_{}, cen_soundex_{}, ktt_remarks_{};
  struct Texts {
    Handle ktt, no, converting, census_data_file, building_keys, empty;
  } texts_{};
};

template <class Each>
void Uplift60::for_each_census_file(Each&& each) {
  if (answer_is_no()) {
    each(texts_.ktt, texts_.census_data_file);
    return;
  }
  engine.OPEN(PRD);
  engine.SET(PRD);
  const Handle data_file = converters::field_of(PRD, PRD_REC, "DATA_FILE");
  const Handle desc = converters::field_of(PRD, PRD_REC, "DESC");
  control::copy_records(
      control,
      [&] {
        engine.NEXT(PRD);
        return core.error_code();
      },
      [&] { each(data_file, desc); });
}

}  // namespace kt::upgrade60
