/*
 * Converts the old census files of an installation to the CEN layout, from a question screen and
 * then a conversion screen. The constructor declares the global variables and binds the file
 * buffers to them; UPLIFT60 then asks its question until Esc ends the program or Ctrl+Enter starts
 * convert_installation. That plans the run through safe and hands the census files one by one to
 * convert_one_file, which gets the old data under the temporary name, copies its records into a
 * new file, builds the keys and removes the old data. Operands and conditions pass over the stacks
 * of values and control, so the order of statements matters. tell_end reports at the end from the
 * state the run left.
 */
#include "converters/upgrade60/uplift60.h"

#include "converters/common/declarations_census.h"
#include "converters/common/declarations_profile.h"
#include "converters/common/first_look.h"
#include "files/file_name.h"
#include "runtime/procs/layout.h"
#include "runtime/screens/key_codes.h"
#include "runtime/values/copy_plan.h"
#include "runtime/values/picture.h"
#include "runtime/values/statements.h"

namespace kt::upgrade60 {

namespace {

using control::Flow;
using control::when;
using converters::field_of;
using values::global_module;
using values::VarType;

constexpr int data_file_name_length = 12;
// Room for YES; store_answer fills up the shorter NO with a blank.
constexpr int answer_length = 3;
constexpr int count_width = 6;

}  // namespace

// The question screen and the progress hooks keep references into this object, so it must stay at
// its address while they are in use.
Uplift60::Uplift60(platform::Platform& platform)
    : Program(platform, ProgramInfo::uplift60()),
      control(core, port),
      safe(engine, "uplift60"),
      KTO(converters::KTO(), data_file_name_length),
      KTT(converters::KTT()),
      CEN(converters::CEN(), data_file_name_length),
      PRD(converters::PRD60()),
      QUESTION_SCREEN(question_screen({[this] { return answer_text(); }, [this](std::string_view v) { store_answer(v); }})),
      CONVERSION_SCREEN(conversion_screen(conversion)),
      globals_(values, global_module, procs::GlobalTableHeader::size),
      steps_(core, engine, values, globals_) {
  // declare comes first, since bind_buffers needs the record and name entries it creates.
  declare();
  bind_buffers();
  converters::show_progress(core, builder, run_progress);
  const std::string converted_later = "already version 7: it has been converted by uplift67 before";
  // Set once here; convert_one_file moves this list on into the context of each file it converts.
  halt_context_.layouts = {{converters::CNW(), converted_later},
                           {converters::PRD(), converted_later},
                           {converters::CEN(), "already version 6: it has been converted before; run uplift67 to "
                                               "take it on to version 7"},
                           {converters::KTO(), "from before version 6, not converted yet"}};
}

// The global table: the procedures first, then the globals, the record
// buffers, the conversion screen's fields and the literal texts.
void Uplift60::declare() {
  procs::begin_global_table(values);
  uplift60_ = procs::declare_procedure(values, procs, "UPLIFT60", procs::ProcedureTableHeader::procedure_kind, 0,
                                       [this] { UPLIFT60(); });
  soundex_ = converters::declare_soundex(values, procs, control);
  procs::set_main_procedure(values, uplift60_.handle);

  auto& g = globals_;
  DATA_FILE_NAME = g.variable(VarType::string(data_file_name_length));
  ANSWER = g.variable(VarType::string(answer_length));
  KTO_REC = converters::declare_record(g, KTO);
  KTT_REC = converters::declare_record(g, KTT);
  CEN_REC = converters::declare_record(g, CEN);
  PRD_REC = converters::declare_record(g, PRD);

  const Handle counter = g.picture_constant(values::counter_picture(count_width));
  STATUS_TEXT = converters::declare_screen_field(g, CONVERSION_SCREEN, conversion.status_text);
  FILE_DESC = converters::declare_screen_field(g, CONVERSION_SCREEN, conversion.file_desc);
  RECORD_COUNT = converters::declare_screen_field(g, CONVERSION_SCREEN, conversion.record_count, counter);
  RECORD_TOTAL = converters::declare_screen_field(g, CONVERSION_SCREEN, conversion.record_total, counter);

  texts_.ktt = text("KTT");
  texts_.no = text("NO");
  texts_.converting = text("CONVERTING RECORDS TO NEW FORMAT");
  texts_.census_data_file = text("CENSUS DATA FILE");
  texts_.building_keys = text("     BUILDING NEW KEY FILES");
  texts_.empty = text("");

  // The record copy's mapping: every KTT field into the CEN field of the same
  // name, in order; the Soundex code goes between FIRST_NAME and AGE, the
  // remarks into the memo, and AGE_MONTHS is never assigned.
  auto* part = &names_part_;
  for (const auto& f : KTT.decl().fields) {
    // The switch comes before the pair is stored, so AGE itself is the first field of the second
    // part.
    if (f.label == "AGE") part = &rest_part_;
    // Left for copy_records, which pairs the remarks with the memo buffer.
    if (f.label == "REMARKS") continue;
    part->emplace_back(field_of(KTT, KTT_REC, f.label), field_of(CEN, CEN_REC, f.label));
  }
  ktt_last_name_ = field_of(KTT, KTT_REC, "LAST_NAME");
  ktt_remarks_ = field_of(KTT, KTT_REC, "REMARKS");
  cen_soundex_ = field_of(CEN, CEN_REC, "SOUNDEX");
}

// The file statements read and write the record buffers, memo buffers and
// name variables where the globals keep them. KTO and CEN share
// DATA_FILE_NAME, so the new file gets the old file's name.
void Uplift60::bind_buffers() {
  converters::bind_record(values, globals_, KTO, KTO_REC, DATA_FILE_NAME, data_file_name_length);
  converters::bind_record(values, globals_, CEN, CEN_REC, DATA_FILE_NAME, data_file_name_length);
  // KTT has a fixed name: it reads the old data where the move aside put it, while CEN is written
  // under the name the old file had.
  converters::bind_record(values, KTT, KTT_REC, temporary_name);
  converters::bind_record(values, PRD, PRD_REC, "DATAPRO.DAT");
}

Handle Uplift60::text(std::string_view literal) { return globals_.string_constant(literal); }

void Uplift60::show_status(Handle text) {
  values::assign(values, text, STATUS_TEXT);
  core.present(true);
}

// Leaves the result as a condition on the control stack, where the two_way that asked for it picks
// it up.
void Uplift60::last_key_is(std::int16_t key) {
  values.push_long(layer.keyboard.LAST_KEY());
  values::compare_immediate(values, values::handle::long_top, key);
  control.PUSH_EQUAL();
}

// A view into the global table and not a copy, so what store_answer writes is what answer_is_no
// compares.
std::span<std::uint8_t> Uplift60::answer_bytes() {
  return values.bytes(global_module, globals_.data_offset(ANSWER), answer_length);
}

std::string Uplift60::answer_text() {
  const auto b = answer_bytes();
  return std::string(b.begin(), b.end());
}

// Fills all three bytes: "NO" is stored as "NO" and a blank, and anything past the third character
// is dropped.
void Uplift60::store_answer(std::string_view item) {
  auto b = answer_bytes();
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i < item.size() ? item[i] : ' ');
}

// plan_run treats every answer other than NO as YES.
bool Uplift60::answer_is_no() {
  values::compare(values, ANSWER, texts_.no);
  control.PUSH_EQUAL();
  return control.IF();
}

// Says that there is nothing to convert only when both ways are closed: no list, or a list without
// files, and no KTT.DAT that could be read. Otherwise both answers are described, so the user sees
// what each would convert.
std::string Uplift60::where_and_what() {
  auto& files = core.platform().files;
  const auto listed = converters::listed_census(files, "DATAPRO.DAT", PRD.decl(), KTO.decl());
  const auto single = converters::live_records(files, "KTT.DAT", KTO.decl());
  if ((!listed || listed->files == 0) && !single) return converters::where_line("nothing to convert here; Esc leaves");
  const std::string yes = listed ? converters::census_text(*listed) : "no DATAPRO.DAT";
  const std::string no = single ? "KTT.DAT, " + converters::grouped(*single) + (*single == 1 ? " record" : " records")
                                : "no KTT.DAT";
  return converters::where_line("YES: " + yes + "; NO: " + no + "; Esc leaves");
}

std::string Uplift60::ctrl_enter_hint() {
  return core.platform().keys->tells_ctrl_enter() ? std::string() : "Ctrl+Enter: press Ctrl+J in this terminal";
}

void Uplift60::UPLIFT60() {
  // The question: ACCEPT returns each time a field is completed.
  layer.screens.OPEN_SCREEN(QUESTION_SCREEN);
  layer.screens.SHOW_FIELDS();
  where_.emplace(core.platform().renderer.get(), where_and_what());
  layer.screens.prompt_note = [this] { return ctrl_enter_hint(); };
  // Clears the line and the note however the question is left, so that neither outlasts it.
  // convert_installation clears them earlier; doing it a second time changes nothing.
  struct Done {
    Uplift60& u;
    ~Done() {
      u.where_.reset();
      u.layer.screens.prompt_note = nullptr;
    }
  } done{*this};
  // Flow::again goes back to ACCEPT; Flow::returned, from Esc or after a conversion, ends the
  // loop.
  control::forever([&] {
    layer.screens.ACCEPT();
    return control::select(
        control, [&] { values.push_long(layer.screens.CURRENT_FIELD()); }, [] { return Flow::again; },
        when(question_field::entry_stop,
             [&] {
               // Esc: the program ends, no file touched.
               return control::two_way(
                   control, [&] { last_key_is(screens::key::esc); },
                   [&] {
                     procs.RETURN();
                     return Flow::returned;
                   },
                   [] { return Flow::again; });
             }),
        when(question_field::choice, [] { return Flow::again; }),
        when(question_field::prompt, [&] {
          // Any key but Ctrl+Enter that completes the prompt only sounds and sends the user back
          // to the entry stop.
          return control::two_way(
              control, [&] { last_key_is(screens::key::ctrl_enter); },
              [&] { return control::local_routine([&] { return convert_installation(); }); },
              [&] {
                layer.sound.SOUND();
                layer.screens.SELECT_FIELD(question_field::entry_stop);
                return Flow::again;
              });
        }));
  });
}

Flow Uplift60::convert_installation() {
  where_.reset();
  layer.screens.prompt_note = nullptr;
  run_report.start();
  layer.screens.CLOSE_SCREEN(QUESTION_SCREEN);
  // Planned before the conversion screen opens, so a run that is refused or has nothing to do
  // never shows it.
  plan_run();
  if (safe.nothing_to_do()) {
    procs.RETURN();
    return Flow::returned;
  }
  layer.screens.OPEN_SCREEN(CONVERSION_SCREEN);
  layer.screens.SHOW_FIELDS();
  // Counts the files as they are handed over. safe looks up its steps by this number, so the files
  // must come in the order of the plan.
  std::size_t item = 0;
  for_each_census_file([&](Handle name, Handle description) { convert_one_file(item++, name, description); });
  safe.end_run();
  run_progress.finish();
  procs.RETURN();
  return Flow::returned;
}

// YES takes the files from the list in DATAPRO.DAT, NO the single file KTT. Both use the same
// temporary name and the same old and new layouts, so the rest of the run needs no distinction.
void Uplift60::plan_run() {
  converters::RunSpec spec;
  if (answer_is_no()) {
    spec.fixed = {{"KTT", std::string(temporary_name), &KTO.decl(), &CEN.decl()}};
  } else {
    spec.listed = converters::ListedFiles{std::nullopt, "DATAPRO.DAT", &PRD.decl(), nullptr, false,
                                          std::string(temporary_name), &KTO.decl(), &CEN.decl()};
  }
  spec.options.reserved = {"PROFILE", "DATAPRO", "OLDPRO", "DATPOLD", "OLDDATA", "KTTEMP"};
  spec.options.skip_missing = skip_missing;
  spec.options.roll_back = true;
  // The answer is part of the owner given to the run record, which sets a NO run apart from a YES
  // run.
  spec.owner = {"uplift60", answer_is_no() ? "NO" : "YES"};
  safe.plan(spec);
}

// Three steps lead to a conversion: a fresh one, a rename to finish and a copy to begin again.
// They differ only in how the old data comes to its temporary name; from there all share the same
// copy, key build and removal. A file at any other step is counted as skipped.
void Uplift60::convert_one_file(std::size_t item, Handle name, Handle description) {
  using converters::Step;
  const Step step = safe.step(item);
  // The files of the order of work: those DATAPRO.DAT lists, or the one file KTT.
  const std::size_t count = safe.current().order.size();
  const std::string file_name = steps_.text_of(name);
  run_report.set_census_count(count);
  run_progress.census_file(++census_number_, count, files::names::with_default_extension(file_name));
  run_report.begin(files::names::with_default_extension(file_name));
  run_report.census_started();
  // Only deletes what is left of the old files. The file is converted already, so the test below
  // then skips it.
  if (step == Step::finish_removal) safe.finish_removal(item);
  if (step != Step::convert && step != Step::finish_rename && step != Step::convert_again) {
    run_progress.census_skipped();
    converters::skip_file(run_report, safe, item);
    return;
  }
  show_status(texts_.converting);
  values::assign(values, texts_.empty, RECORD_COUNT);
  values::assign(values, texts_.empty, RECORD_TOTAL);
  // Both KTO and CEN take their file name from this variable, so it must be set before the first
  // statement on either.
  values::assign(values, name, DATA_FILE_NAME);
  values::assign(values, description, FILE_DESC);
  // The temporary name stays empty until the old data is known to be there; it is filled in after
  // the branches below.
  halt_context_ = {true, file_name, steps_.text_of(description), "", std::move(halt_context_.layouts)};
  steps_.check_bare_name(DATA_FILE_NAME);
  if (step == Step::convert) {
    // The old data file and its five key files move to KTTEMP, replacing any
    // files of that name.
    safe.changing();
    // The order is fixed: the guard first, then the record with the identity of the file as it
    // will be moved, then the move. A run stopped during the move thus finds the file marked
    // begun.
    const bool was_there = steps_.guard_before_rename(KTO);
    safe.begin_file(item);
    steps_.move_aside(KTO, was_there, temporary_name);
  } else if (step == Step::finish_rename) {
    safe.begin_file(item);
    safe.finish_rename(item);
  } else {
    safe.begin_file(item);
    safe.begin_again(item);
  }
  halt_context_.temporary = std::string(temporary_name);
  const std::uint32_t total = engine.RECORDS(KTT);
  values.push_long(static_cast<std::int32_t>(total));
  values::assign_from_long_top(values, RECORD_TOTAL);
  run_progress.set_total(total);
  // Possible only now, because CEN has the name the old file held until it was moved aside.
  engine.CREATE(CEN);
  copy_records();
  // The old file goes only when the new one is complete on disk: its records,
  // memo file and key files.
  engine.CLOSE(CEN);
  show_status(texts_.building_keys);
  // Duplicate keys do not stop the conversion. They are passed to the report as a file name, for
  // KTT as KTT.BLD.
  const bool duplicates = builder.BUILD(CEN) == err::duplicate_key;
  engine.CLOSE(CEN);
  engine.CLOSE(KTT);
  engine.REMOVE(KTT);
  // removal_failure and old_data_gone read the error that REMOVE left, so no other file statement
  // may come in between.
  run_report.done({files::names::with_default_extension(file_name), halt_context_.census_desc, copied_, 0, "", converters::key_files_of(CEN.decl()),
                   duplicates ? file_name + ".BLD" : "", converters::removal_failure(core),
                   converters::old_data_gone(core, std::string(temporary_name))});
  // Comes after REMOVE, since it records whether old data is still on disk.
  safe.end_file(item);
  halt_context_.census_in_hand = false;
}

void Uplift60::copy_records() {
  copied_ = 0;
  engine.SET(KTT);
  // The record buffers stay where they are for the whole loop: the field
  // assignments on either side of the Soundex code are decoded once.
  values::CopyPlan names(names_part_);
  // A copy, because this method runs once for each converted file and adding to the member would
  // pile up another remarks pair each time.
  std::vector<std::pair<Handle, Handle>> rest = rest_part_;
  // The 40 characters of the old remarks, then 160 blanks.
  rest.emplace_back(ktt_remarks_, CEN_REC.memo);
  values::CopyPlan rest_and_remarks(std::move(rest));
  // Every live record is copied once: NEXT runs until it finds no record,
  // whatever the header's last record number makes EOF say.
  control::copy_records(
      control,
      [&] {
        engine.NEXT(KTT);
        return core.error_code();
      },
      [&] {
        values::increment(values, RECORD_COUNT);
        run_progress.record();
        ++copied_;
        names.run(values);
        procs.CALL(procs::CallKind::string_function, soundex_.procedure.handle, {ktt_last_name_});
        values::assign_from_string_top(values, cen_soundex_);
        rest_and_remarks.run(values);
        engine.APPEND(CEN);
      });
}

// Kept for tell_end; without it no end-of-run lines are printed.
void Uplift60::ended(const ProgramExit& end, int) { end_ = end; }

void Uplift60::tell_end(int exit_code, std::ostream& out, std::ostream& err) {
  converters::tell_end(core, end_, exit_code, run_report, halt_context_, safe, quiet, "uplift60", out, err);
}

}  // namespace kt::upgrade60
