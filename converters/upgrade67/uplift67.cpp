/*
 * Takes one installation through a fixed sequence: a question screen, the profile, the list of
 * census files, and then the census files that the new list names. Each file goes through
 * move_aside_and_create, which either leaves the old data under a temporary name with a new file
 * created in its place, or returns false so that the caller skips it. The callers then copy
 * records from the old buffer to the new one, close both files and remove the old one. Item
 * numbers hold this together: 0 and 1 are the fixed files, census files count up from 2, and a
 * file must keep its number in every call to `safe`. ABORT_FLAG carries the answer from DO_IT to
 * UPLIFT67, and halt_context_ describes the census file in hand for tell_end.
 */
#include "converters/upgrade67/uplift67.h"

#include <string>

#include "converters/common/control_patterns.h"
#include "converters/common/declarations_census.h"
#include "converters/common/declarations_profile.h"
#include "converters/common/first_look.h"
#include "files/file_name.h"
#include "runtime/screens/key_codes.h"
#include "runtime/values/copy_plan.h"
#include "runtime/values/declare.h"
#include "runtime/values/picture.h"
#include "runtime/values/statements.h"

namespace kt::upgrade67 {

namespace {

// PROFILE.DAT and DATAPRO.DAT come first in the order of work.
constexpr std::size_t fixed_files = 2;

using control::Flow;
using control::when;
using values::VarType;
using values::global_module;

}  // namespace

// progress_screen() fills `progress` with element indexes while the screen is built, and declare()
// uses them to index PROGRESS_SCREEN.
Uplift67::Uplift67(platform::Platform& platform)
    : Program(platform, ProgramInfo::uplift67()),
      control(core, port),
      safe(engine, "uplift67"),
      CEN(converters::CEN()),
      CNW(converters::CNW()),
      PFS(converters::PFS()),
      PFD(converters::PFD()),
      PRS(converters::PRS()),
      PRD(converters::PRD()),
      OPENING_SCREEN(opening_screen()),
      PROGRESS_SCREEN(progress_screen(progress)),
      globals_(values, global_module) {
  // declare() has to run first: bind_buffers() passes on the record and name handles that it
  // creates.
  declare();
  bind_buffers();
  converters::show_progress(core, builder, run_progress);
  const std::string converted_before = "already version 7: it has been converted before";
  // Pairs a file layout with the words that describe a file found in it. CONV_DATA replaces
  // halt_context_ for each census file and has to carry this list over.
  halt_context_.layouts = {{converters::CNW(), converted_before},
                           {converters::PFD(), converted_before},
                           {converters::PRD(), converted_before},
                           {converters::KTO(), "older than version 6: run uplift60 first, then uplift67"},
                           {converters::CEN(), "version 6, not converted yet"},
                           {converters::PFS(), "version 6, not converted yet"},
                           {converters::PRS(), "version 6, not converted yet"}};
}

// The global table: the procedures first, then the globals, the record
// buffers, the progress screen's fields and the literal texts.
void Uplift67::declare() {
  using procs::ProcedureTableHeader;
  procs::begin_global_table(values);
  auto proc = [&](const char* name, void (Uplift67::*code)()) {
    // The stored code captures `this`, so the object must stay at its address for as long as the
    // procedures can be called.
    return procs::declare_procedure(values, procs, name, ProcedureTableHeader::procedure_kind, 0,
                                    [this, code] { (this->*code)(); });
  };
  uplift67_ = proc("UPLIFT67", &Uplift67::UPLIFT67);
  do_it_ = proc("DO_IT", &Uplift67::DO_IT);
  conv_data_ = proc("CONV_DATA", &Uplift67::CONV_DATA);
  conv_profile_ = proc("CONV_PROFILE", &Uplift67::CONV_PROFILE);
  conv_datapro_ = proc("CONV_DATAPRO", &Uplift67::CONV_DATAPRO);
  procs::set_main_procedure(values, uplift67_.handle);

  auto& g = globals_;
  ABORT_FLAG = g.variable(VarType::byte());
  steps_.emplace(core, engine, values, g);  // its scratch text is declared here
  // The width 25 appears again in bind_buffers() for these same variables, so the two must change
  // together.
  for (Handle* h : {&CEN_FILE_NAME, &CNW_FILE_NAME, &PFS_FILE_NAME, &PFD_FILE_NAME, &PRS_FILE_NAME, &PRD_FILE_NAME})
    *h = g.variable(VarType::string(25));
  CEN_REC = converters::declare_record(g, CEN);
  CNW_REC = converters::declare_record(g, CNW);
  PFS_REC = converters::declare_record(g, PFS);
  PFD_REC = converters::declare_record(g, PFD);
  PRS_REC = converters::declare_record(g, PRS);
  PRD_REC = converters::declare_record(g, PRD);

  const Handle counter = g.picture_constant(values::counter_picture(9));
  // Attribute, position and width come from the screen element, so moving a field on the screen
  // needs no change here.
  auto text_field = [&](int element) {
    const auto& e = PROGRESS_SCREEN.elements[static_cast<std::size_t>(element)];
    return g.screen_field({e.attr, static_cast<std::uint8_t>(e.row), static_cast<std::uint8_t>(e.col),
                           static_cast<std::uint8_t>(e.width), values::handle::invalid, values::handle::invalid});
  };
  auto number_field = [&](int element) {
    const auto& e = PROGRESS_SCREEN.elements[static_cast<std::size_t>(element)];
    return g.screen_picture_field({e.attr, static_cast<std::uint8_t>(e.row), static_cast<std::uint8_t>(e.col),
                                   0, counter, values::handle::invalid});
  };
  STATUS_TEXT = text_field(progress.status_text);
  FILE_DESC = text_field(progress.file_desc);
  RECORD_COUNT = number_field(progress.record_count);
  RECORD_TOTAL = number_field(progress.record_total);
  auto bind = [&](int element, Handle h) {
    screens::bind_entry(PROGRESS_SCREEN.elements[static_cast<std::size_t>(element)], global_module, h);
  };
  bind(progress.status_text, STATUS_TEXT);
  bind(progress.file_desc, FILE_DESC);
  bind(progress.record_count, RECORD_COUNT);
  bind(progress.record_total, RECORD_TOTAL);

  // plan_run() spells these file names out again as plain strings. Both places must agree, because
  // the plan decides what happens to a file and these texts are the names it is then moved and
  // created under.
  texts_.profile = text("PROFILE.DAT");
  texts_.oldpro = text("OLDPRO.DAT");
  texts_.datapro = text("DATAPRO.DAT");
  texts_.datpold = text("DATPOLD.DAT");
  texts_.olddata = text("OLDDATA.DAT");
  texts_.converting_profile = text("CONVERTING PROFILE.DAT");
  texts_.converting_datapro = text("CONVERTING DATAPRO.DAT");
  texts_.converting_data = text("CONVERTING DATA FILES TO VERSION 7");
  texts_.building_keys = text("BUILDING NEW KEY FILES");
}

// The file statements read and write the record buffers, memo buffers and
// name variables where the globals keep them.
void Uplift67::bind_buffers() {
  auto bind = [&](files::FileVar& file, const RecordVars& rec, Handle name) {
    converters::bind_record(values, globals_, file, rec, name, 25);
  };
  bind(CEN, CEN_REC, CEN_FILE_NAME);
  bind(CNW, CNW_REC, CNW_FILE_NAME);
  bind(PFS, PFS_REC, PFS_FILE_NAME);
  bind(PFD, PFD_REC, PFD_FILE_NAME);
  bind(PRS, PRS_REC, PRS_FILE_NAME);
  bind(PRD, PRD_REC, PRD_FILE_NAME);
}

Handle Uplift67::text(std::string_view literal) { return globals_.string_constant(literal); }

Handle Uplift67::field(const files::FileVar& file, const RecordVars& rec, std::string_view label) const {
  return converters::field_of(file, rec, label);
}

void Uplift67::show_status(Handle text) {
  values::assign(values, text, STATUS_TEXT);
  core.present(true);
}

// Leaves 1 or 0 on the value stack as the loop condition for loop_over_file in CONV_DATA.
void Uplift67::push_eof(files::FileVar& file) { values.push_long(engine.END_OF_FILE(file) ? 1 : 0); }

void Uplift67::UPLIFT67() {
  layer.colours.SET_COLOURS(7, 1, std::nullopt);
  layer.screens.CLEAR_AREA();
  procs.CALL(procs::CallKind::procedure, do_it_.handle);
  const Flow f = control::two_way(
      control, [&] { values::test(values, ABORT_FLAG); },
      [&] {
        procs.RETURN();
        return Flow::returned;
      },
      [&] {
        procs.CALL(procs::CallKind::procedure, conv_data_.handle);
        return Flow::next;
      });
  // The abort branch has already executed RETURN, so this path must leave without reaching the
  // second one below.
  if (f == Flow::returned) return;
  procs.RETURN();
}

// Reads the list in its old layout (PRS), since nothing has been converted when the question is
// shown. The text is only a hint: DO_IT accepts Enter even when it says there is nothing to
// convert, and the plan then decides.
std::string Uplift67::where_and_what() {
  const auto listed = converters::listed_census(core.platform().files, "DATAPRO.DAT", PRS.decl(), CEN.decl());
  if (!listed) return converters::where_line("nothing to convert here; Esc leaves");
  return converters::where_line(converters::census_text(*listed) + "; Enter converts, Esc leaves");
}

void Uplift67::DO_IT() {
  layer.screens.OPEN_SCREEN(OPENING_SCREEN);
  layer.screens.SHOW_FIELDS();
  // The note lasts as long as this object, so it goes away when DO_IT returns.
  const platform::ScopedNote where(core.platform().renderer.get(), where_and_what());
  control::forever([&] {
    layer.keyboard.ASK();
    // Enter stores 0 in ABORT_FLAG and Esc stores 1, and both leave the loop. Another key sounds
    // and the question is asked again.
    return control::select(
        control, [&] { values.push_long(layer.keyboard.LAST_KEY()); },
        [&] { layer.sound.SOUND(); },
        when(screens::key::enter,
             [&] {
               run_report.start();
               values::assign_immediate(values, 0, ABORT_FLAG);
               procs.RETURN();
               return Flow::returned;
             }),
        when(screens::key::esc, [&] {
          values::assign_immediate(values, 1, ABORT_FLAG);
          procs.RETURN();
          return Flow::returned;
        }));
  });
}

void Uplift67::CONV_DATA() {
  // The plan comes before the progress screen and before any conversion step, because
  // move_aside_and_create asks it what to do with each item.
  plan_run();
  if (safe.nothing_to_do()) {
    procs.RETURN();
    return;
  }
  layer.screens.OPEN_SCREEN(PROGRESS_SCREEN);
  layer.screens.SHOW_FIELDS();
  run_progress.single_file("PROFILE.DAT", "the profile");
  run_report.begin("PROFILE.DAT");
  show_status(texts_.converting_profile);
  procs.CALL(procs::CallKind::procedure, conv_profile_.handle);
  run_progress.single_file("DATAPRO.DAT", "the list of census files");
  run_report.begin("DATAPRO.DAT");
  show_status(texts_.converting_datapro);
  // This must precede the loop below, which reads its census names from the new DATAPRO.DAT
  // through PRD.
  procs.CALL(procs::CallKind::procedure, conv_datapro_.handle);

  // The data-file phase: every census file the new DATAPRO.DAT lists.
  engine.SET(PRD);
  std::size_t item = fixed_files;  // the census files follow in the order of work
  // With three census files the order of work has five entries, so the count is 3 and the items
  // are 2, 3 and 4. The subtraction is unsigned and relies on both fixed files being in the order.
  const std::size_t census_count = safe.current().order.size() - fixed_files;
  run_report.set_census_count(census_count);
  control::loop_over_file(control, [&] { push_eof(PRD); }, [&] {
    show_status(texts_.converting_data);
    engine.NEXT(PRD);
    // A NEXT that finds no record ends the phase: no file is converted twice.
    if (core.error_code() == err::record_not_available) return Flow::leave;
    values::assign(values, field(PRD, PRD_REC, "DESC"), FILE_DESC);
    const std::string name = steps_->text_of(field(PRD, PRD_REC, "DATA_FILE"));
    // The temporary name stays empty until the file has really been moved aside. The layouts are
    // moved out of the old value and back in with the new one; without that, they would be lost
    // after the first census file.
    halt_context_ = {true, name, steps_->text_of(field(PRD, PRD_REC, "DESC")), "", std::move(halt_context_.layouts)};
    run_progress.census_file(++census_number_, census_count, files::names::with_default_extension(name));
    run_report.begin(files::names::with_default_extension(name));
    run_report.census_started();
    // The context is filled before this check, so a halt here can already name the file.
    steps_->check_bare_name(field(PRD, PRD_REC, "DATA_FILE"));
    // The number advances for skipped files too. Items and NEXT move in step, so the plan must
    // list census files in the order PRD delivers them.
    const std::size_t this_item = item++;
    if (!move_aside_and_create(this_item, CEN, CEN_FILE_NAME, CNW, CNW_FILE_NAME, field(PRD, PRD_REC, "DATA_FILE"),
                               texts_.olddata)) {
      run_progress.census_skipped();
      converters::skip_file(run_report, safe, this_item);
      return Flow::next;
    }
    halt_context_.temporary = "OLDDATA.DAT";
    engine.OPEN(CEN);
    engine.OPEN(CNW);
    // The running number restarts for each census file and is kept in PRD's record buffer.
    // convert_records raises it before use, so three records get 1, 2 and 3.
    values::assign_immediate(values, 0, field(PRD, PRD_REC, "SEQUENCE"));
    const Flow f = control::local_routine([&] { return convert_records(); });
    // Comes after convert_records has closed the new file and removed the old one, so an item is
    // not marked finished while that work is still open.
    safe.end_file(this_item);
    return f;
  });
  // convert_records clears this as well, but a skipped file leaves it set, and the last file may
  // be a skipped one.
  halt_context_.census_in_hand = false;
  safe.end_run();
  run_progress.finish();
  procs.RETURN();
}

Flow Uplift67::convert_records() {
  engine.SET(CEN);
  values.push_long(static_cast<std::int32_t>(engine.RECORDS(CEN)));
  values::assign_from_long_top(values, RECORD_TOTAL);
  values::assign_immediate(values, 0, RECORD_COUNT);
  // Deleted records are left out of the progress total: 120 records with 20 deleted give 100.
  run_progress.set_total(CEN.fcb.hdr.record_count - CEN.fcb.hdr.deleted_count);
  std::uint64_t copied = 0;
  const Handle prd_sequence = field(PRD, PRD_REC, "SEQUENCE");
  const Handle cnw_sequence = field(CNW, CNW_REC, "SEQUENCE");
  const auto& cen_fields = CEN.decl().fields;
  std::vector<std::pair<Handle, Handle>> mapping;
  // Source fields are taken by position and targets by label, so the new layout may order its
  // fields differently but must have every label of the old one. CEN_REC.fields must run parallel
  // to the declared fields.
  for (std::size_t i = 0; i < cen_fields.size(); ++i)
    mapping.emplace_back(CEN_REC.fields[i], field(CNW, CNW_REC, cen_fields[i].label));
  mapping.emplace_back(CEN_REC.memo, CNW_REC.memo);
  // The record buffers stay where they are for the whole loop: the field
  // assignments are decoded once.
  values::CopyPlan copy(std::move(mapping));
  // Every live record is copied once: NEXT runs until it finds no record.
  control::copy_records(
      control,
      [&] {
        engine.NEXT(CEN);
        return core.error_code();
      },
      [&] {
        values::increment(values, RECORD_COUNT);
        run_progress.record();
        ++copied;
        copy.run(values);
        // Done after the field copy, so the new running number is what ends up in SEQUENCE
        // whatever the copy put there.
        values::increment(values, prd_sequence);
        values::assign(values, prd_sequence, cnw_sequence);
        engine.APPEND(CNW);
      });
  // The disk can take the new records while the keys are built.
  engine.start_writeback(CNW);
  show_status(texts_.building_keys);
  // A duplicate key does not stop the run. The records stay in the new file and the report is
  // given a .BLD name, for example CENSUS1.BLD for CENSUS1.
  const bool duplicates = builder.BUILD(CNW) == err::duplicate_key;
  // The new file is closed before the old one is removed, so the old data stays available until
  // the new file is complete.
  engine.CLOSE(CNW);
  engine.CLOSE(CEN);
  engine.REMOVE(CEN);
  const std::string name = halt_context_.census_name;
  // The outcome of REMOVE is read from `core`, so no other file statement should come between the
  // two. Braced values are evaluated left to right, which puts removal_failure before
  // old_data_gone.
  run_report.done({files::names::with_default_extension(name), halt_context_.census_desc, copied, 0, "", converters::key_files_of(CNW.decl()),
                   duplicates ? name + ".BLD" : "", converters::removal_failure(core),
                   converters::old_data_gone(core, "OLDDATA.DAT")});
  halt_context_.census_in_hand = false;
  return Flow::next;
}

// On true, the old data is under the temporary name, old_name says so, and new_file has been
// created under the real name. On false there is nothing to copy, and the caller must skip the
// file.
bool Uplift67::move_aside_and_create(std::size_t item, files::FileVar& old_file, Handle old_name,
                                     files::FileVar& new_file, Handle new_name, Handle name, Handle temporary) {
  switch (safe.step(item)) {
    // Here only the removal of the old data was still to be done; after that the file counts as
    // converted, hence the fall through.
    case converters::Step::finish_removal: safe.finish_removal(item); [[fallthrough]];
    case converters::Step::converted:
    case converters::Step::skip:
    case converters::Step::missing:
      // What comes after reads the file under its own name.
      values::assign(values, name, new_name);
      // CONV_DATA reads the list through PRD even when DATAPRO.DAT needed no conversion, so the
      // new name has to be set on this path too.
      return false;
    case converters::Step::convert: {
      safe.changing();
      // old_name holds the real name only for the check and the rename; it is switched to the
      // temporary name after the switch.
      values::assign(values, name, old_name);
      const bool was_there = steps_->guard_before_rename(old_file);
      // In all three working cases begin_file comes before the step that moves or restarts the
      // file, so the item is marked as begun before its files change.
      safe.begin_file(item);
      steps_->move_aside(old_file, was_there, steps_->text_of(temporary));
      break;
    }
    // This case and the next resume a file that a stopped run left part way, so they go through
    // `safe` and not through a fresh rename.
    case converters::Step::finish_rename:
      safe.begin_file(item);
      safe.finish_rename(item);
      break;
    case converters::Step::convert_again:
      safe.begin_file(item);
      safe.begin_again(item);
      break;
  }
  // For a census file CENSUS1, CEN now refers to OLDDATA.DAT and CNW to CENSUS1. The resumed cases
  // need this as well, since they set neither name.
  values::assign(values, temporary, old_name);
  values::assign(values, name, new_name);
  engine.CREATE(new_file);
  return true;
}

void Uplift67::plan_run() {
  using converters::ListedFiles;
  converters::RunSpec spec;
  // The position in this list is the item number that CONV_PROFILE (0) and CONV_DATAPRO (1) pass
  // on; `fixed_files` must equal its length.
  spec.fixed = {{"PROFILE.DAT", "OLDPRO.DAT", &PFS.decl(), &PFD.decl()},
                {"DATAPRO.DAT", "DATPOLD.DAT", &PRS.decl(), &PRD.decl()}};
  // All census files share one temporary name, so the old data of one must be gone before the next
  // is moved aside.
  spec.listed = ListedFiles{1, {}, &PRS.decl(), &PRD.decl(), true, "OLDDATA.DAT", &CEN.decl(), &CNW.decl()};
  // A census file with one of these names would collide with a fixed file or a temporary one.
  // KTTEMP is the temporary name UPLIFT60 uses.
  spec.options.reserved = {"PROFILE", "DATAPRO", "OLDPRO", "DATPOLD", "OLDDATA", "KTTEMP"};
  spec.options.skip_missing = skip_missing;
  spec.options.roll_back = true;
  spec.owner = {"uplift67", "-"};
  safe.plan(spec);
}

void Uplift67::CONV_PROFILE() {
  if (!move_aside_and_create(0, PFS, PFS_FILE_NAME, PFD, PFD_FILE_NAME, texts_.profile, texts_.oldpro)) {
    converters::skip_file(run_report, safe, 0);
    procs.RETURN();
    return;
  }
  engine.SET(PFS);
  // Taken while PFS is still open. Three live records report two as left out; one or none reports
  // zero, and the test below keeps the unsigned subtraction from wrapping.
  const std::uint64_t old_records = PFS.fcb.hdr.record_count - PFS.fcb.hdr.deleted_count;
  engine.NEXT(PFS);
  values::assign(values, field(PFS, PFS_REC, "DATA_PATH"), field(PFD, PFD_REC, "DATA_PATH"));
  engine.ADD(PFD);
  engine.CLOSE(PFD);
  engine.CLOSE(PFS);
  engine.REMOVE(PFS);
  run_report.done({"PROFILE.DAT", "", 1, old_records > 1 ? old_records - 1 : 0,
                   "the profile keeps only the first record of the old one", 0, "", converters::removal_failure(core),
                   converters::old_data_gone(core, "OLDPRO.DAT")});
  safe.end_file(0);
  procs.RETURN();
}

void Uplift67::CONV_DATAPRO() {
  if (!move_aside_and_create(1, PRS, PRS_FILE_NAME, PRD, PRD_FILE_NAME, texts_.datapro, texts_.datpold)) {
    converters::skip_file(run_report, safe, 1);
    procs.RETURN();
    return;
  }
  engine.SET(PRS);
  const Handle prs_data_file = field(PRS, PRS_REC, "DATA_FILE"), prd_data_file = field(PRD, PRD_REC, "DATA_FILE");
  const Handle prs_desc = field(PRS, PRS_REC, "DESC"), prd_desc = field(PRD, PRD_REC, "DESC");
  std::uint64_t added = 0, left_out = 0;
  // Every live record is copied once: NEXT runs until it finds no record,
  // whatever the header's last record number makes EOF say.
  control::copy_records(
      control,
      [&] {
        engine.NEXT(PRS);
        return core.error_code();
      },
      [&] {
        values::assign(values, prs_data_file, prd_data_file);
        values::assign(values, prs_desc, prd_desc);
        // ADD reports a duplicate key record by record, which the count below needs; the census
        // copy uses APPEND and learns of duplicates once, from BUILD.
        engine.ADD(PRD);
        // The conditional yields one of the two counters itself, and that one is raised. Five
        // entries with one duplicate give 4 added and 1 left out, and CONV_DATA later meets only
        // the four.
        ++(core.error_code() == err::duplicate_key ? left_out : added);
      });
  engine.CLOSE(PRD);
  engine.CLOSE(PRS);
  engine.REMOVE(PRS);
  run_report.done({"DATAPRO.DAT", "", added, left_out,
                   "each names the same census file or description as an earlier entry (letter case aside)", 0, "",
                   converters::removal_failure(core), converters::old_data_gone(core, "DATPOLD.DAT")});
  safe.end_file(1);
  procs.RETURN();
}

// Keeps how the program ended, because tell_end needs it later to report the cause.
void Uplift67::ended(const ProgramExit& end, int) { end_ = end; }

void Uplift67::tell_end(int exit_code, std::ostream& out, std::ostream& err) {
  converters::tell_end(core, end_, exit_code, run_report, halt_context_, safe, quiet, "uplift67", out, err);
}

}  // namespace kt::upgrade67
