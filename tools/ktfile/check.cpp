// ktfile check [DIR]: what UPLIFT67 or UPLIFT60 would do in an installation,
// from the layouts of its files, changing nothing.
#include <iomanip>
#include <map>

#include "converters/common/declarations_census.h"
#include "converters/common/declarations_profile.h"
#include "converters/common/run_plan.h"
#include "converters/common/run_record.h"
#include "files/file_name.h"
#include "tools/ktfile/cells.h"
#include "tools/ktfile/cli.h"
#include "tools/ktfile/reader.h"
#include "tools/ktfile/target.h"

namespace kt::ktfile {

namespace {

// Reaches its verdict in two stages. run_check first takes a Look at the profile, the data profile
// and the census files, prints each one and folds them into a lowest and a highest version. It
// then picks a program, from a stopped run's record if there is one and otherwise from those
// versions, and gives that program's RunSpec to plan, which has the converters' own plan_run find
// the steps and the first halt. Looks point into the layout table and specs into the declaration
// cache, so both must outlive them.
constexpr const char* check_usage = "ktfile check [DIR]";
constexpr const char* check_help =
    "usage: ktfile check [DIR]\n"
    "\n"
    "Tells what UPLIFT67 or UPLIFT60 would do in the installation in DIR (the\n"
    "current directory by default), changing nothing: the layout of\n"
    "PROFILE.DAT, DATAPRO.DAT and every census file DATAPRO.DAT lists, with\n"
    "their record counts, and which program the installation needs; then, for\n"
    "that program, each file it would convert, or finish converting after a\n"
    "stopped run, and the first thing that would make it halt, found by the\n"
    "same checks the program makes before it changes a file.\n"
    "\n"
    "It holds the installation's lock shared, as every ktfile command: it\n"
    "refuses to run while a conversion runs there (exit 75; --wait SECONDS\n"
    "waits for it), and checks may run together.\n"
    "\n"
    "Exit status: 0 a run would go through (or nothing is left to convert),\n"
    "1 something would stop a run, 2 usage error, 75 a conversion is running.\n";

// The layouts the programs know. OPEN tells them apart by the record
// length, the key count and the attributes, not by the prefix: the data
// profile before version 6 (prefix PRD) is the version-6 one (PRS).
struct Known {
  // Printed as it stands in front of the record count, so it reads as a noun phrase.
  const char* what;
  int version;  // 5 before version 6, 6, 7
  files::FileDecl decl;
};

// Built once and never changed afterwards, because layout_of hands out pointers to its elements.
// The order counts only if two entries compare alike: the first one wins.
const std::vector<Known>& known_layouts() {
  static const std::vector<Known> all = {
      {"version-6 profile", 6, converters::PFS()},
      {"version-7 profile", 7, converters::PFD()},
      {"version-6 data profile", 6, converters::PRS()},
      {"version-7 data profile", 7, converters::PRD()},
      {"census file before version 6", 5, converters::KTO()},
      {"version-6 census file", 6, converters::CEN()},
      {"version-7 census file", 7, converters::CNW()},
  };
  return all;
}

// Compares the record length, the counts of keys and fields, and two attribute bits. Other
// attributes may differ without changing the answer, and a null result means that no entry agrees.
const Known* layout_of(const Schema& s) {
  constexpr std::uint16_t compared = files::fattr::memo | files::fattr::reclaim;
  for (const auto& k : known_layouts())
    if (s.header.record_length == k.decl.record_length() && s.header.key_count == k.decl.keys.size() &&
        s.decl.fields.size() == k.decl.fields.size() &&
        (s.header.attributes & compared) == (k.decl.attributes & compared))
      return &k;
  return nullptr;
}

// What was learnt of one file. A layout is set only when a schema is, so code that finds a layout
// may use the schema without testing it. A layout and a problem can stand together: the file is of
// a known kind but would not open.
struct Look {
  std::string name;
  std::optional<Schema> schema;
  const Known* layout = nullptr;
  std::string problem;
};

// Fills the Look in stages and stops at the first that fails: no readable schema, then no known
// layout, then a refusal to open. A missing file thus becomes a Look with a problem, not an
// exception from here.
Look look(Session& session, const std::string& name) {
  Look l;
  l.name = name;
  std::string why;
  l.schema = read_schema(session.dos(), name, why);
  if (!l.schema) {
    l.problem = why;
    return l;
  }
  l.layout = layout_of(*l.schema);
  if (!l.layout) l.problem = "of no layout the programs convert (prefix " + l.schema->header.prefix + ")";
  else if (std::string refusal = open_refusal(session.dos(), *l.schema); !refusal.empty()) l.problem = refusal;
  return l;
}

void show(const Look& l, std::ostream& out) {
  out << "  " << std::left << std::setw(14) << l.name << std::right;
  if (l.layout) {
    const auto& h = l.schema->header;
    // The deleted count is capped at the record count, since the subtraction is unsigned. Seven
    // slots with one deleted give 6 records; a damaged header claiming nine deleted of seven gives
    // 0 instead of wrapping round to 4294967294.
    const std::uint32_t live = h.record_count - std::min(h.deleted_count, h.record_count);
    out << l.layout->what << ", " << live << (live == 1 ? " record" : " records");
    if (h.deleted_count) out << " (" << h.deleted_count << " deleted slots)";
  }
  if (!l.problem.empty()) out << (l.layout ? "; " : "") << l.problem;
  out << "\n";
}

// The census files the data profile lists, in record order.
std::vector<std::string> listed_files(Session& session, const Schema& datapro, std::string& why) {
  // A failure is told through why, and the names gathered before it are still returned, so the
  // caller must look at why before it takes the list as complete. Blank names are passed over; a
  // name listed twice stays twice.
  std::vector<std::string> names;
  DataFile file(session, datapro);
  if (why = file.open(true); !why.empty()) return names;
  int field = datapro.field_index("DATA_FILE");
  if (field < 0) return names;
  why = file.for_each(false, [&](const Slot& slot) {
    std::string n = decode_field(datapro.decl.fields[static_cast<std::size_t>(field)], slot.data).text;
    if (!n.empty()) names.push_back(files::names::with_default_extension(n));
  });
  return names;
}

// What UPLIFT67 does with a file in each state.
std::string step_text(platform::DosFiles& dos, converters::Step step, const converters::WorkItem& item) {
  using converters::Step;
  switch (step) {
    case Step::convert: return "convert";
    case Step::finish_rename: return "finish a stopped run: move the rest of its files to " + item.temporary + " and convert from there";
    case Step::convert_again: return "finish a stopped run: convert again from " + item.temporary;
    case Step::finish_removal:
      // The same step has two wordings: only when something is still left under the temporary name
      // is there work to announce.
      return converters::has_leftovers(dos, item) ? "converted; remove what is left under " + item.temporary
                                                  : "converted";
    case Step::converted: return "converted";
    case Step::skip: return "skipped (gone)";
    case Step::missing: return "missing";
  }
  return "";
}

// The programs' runs as they plan them: their order of work and options,
// for the programs' own plan and checks.
const files::FileDecl& decl(files::FileDecl (*make)()) {
  // Keyed by the function that makes the declaration, so each is made once. The specs keep the
  // address of what is returned; that is sound because adding to a std::map does not move its
  // other elements.
  static std::map<files::FileDecl (*)(), files::FileDecl> made;
  auto it = made.find(make);
  if (it == made.end()) it = made.emplace(make, make()).first;
  return it->second;
}

// The base names of the two profiles and of the temporary files in the specs below; both specs
// carry the same list.
const std::vector<std::string> reserved = {"PROFILE", "DATAPRO", "OLDPRO", "DATPOLD", "OLDDATA", "KTTEMP"};

// UPLIFT67: PROFILE.DAT, DATAPRO.DAT, then each census file the list names.
converters::RunSpec uplift67_spec() {
  using namespace converters;
  RunSpec spec;
  // Each entry gives the present name, the temporary name, the old layout and the new one.
  // DATAPRO.DAT is itself converted here, while the UPLIFT60 spec only takes the list from it and
  // so has no new layout for it.
  spec.fixed = {{"PROFILE.DAT", "OLDPRO.DAT", &decl(PFS), &decl(PFD)},
                {"DATAPRO.DAT", "DATPOLD.DAT", &decl(PRS), &decl(PRD)}};
  spec.listed = ListedFiles{1, {}, &decl(PRS), &decl(PRD), true, "OLDDATA.DAT", &decl(CEN), &decl(CNW)};
  spec.options.reserved = reserved;
  spec.owner = {"uplift67", "-"};
  return spec;
}

// UPLIFT60 answered YES: each census file DATAPRO.DAT lists; answered NO:
// the one old census file KTT.
converters::RunSpec uplift60_spec(bool listed) {
  using namespace converters;
  // Exactly one of listed and fixed is filled. The temporary name and the two census layouts are
  // the same either way, so the answer changes only where the file names come from.
  RunSpec spec;
  if (listed)
    spec.listed = ListedFiles{std::nullopt, "DATAPRO.DAT", &decl(PRD60), nullptr, false, "KTTEMP.DAT", &decl(KTO), &decl(CEN)};
  else
    spec.fixed = {{"KTT", "KTTEMP.DAT", &decl(KTO), &decl(CEN)}};
  spec.options.reserved = reserved;
  // The program's name and its answer, the same two values that run_check reads back from a
  // stopped run's record.
  spec.owner = {"uplift60", listed ? "YES" : "NO"};
  return spec;
}

// Below a halt that ktfile repair can take away (a key file missing or
// damaged, a data file cut short): the command that mends it.
void repair_hint(const EngineFailure& f, std::ostream& out) {
  if (f.code != err::key_file_must_be_rebuilt && f.code != err::invalid_key_file && f.code != err::invalid_data_file)
    return;
  const std::string ext = files::names::extension_of(f.text);
  // The extension includes its dot, so four characters mean a dot and three more; testing the size
  // first also makes ext[1] valid to read. TEST.K01 passes and leads to a hint for TEST.DAT, while
  // TEST.MEM gets none.
  if (ext.size() != 4 || (ext != ".DAT" && ext[1] != 'K' && ext[1] != 'I')) return;
  const std::string data = files::names::replace_extension(f.text, ".DAT");
  out << "  ktfile repair " << data << " would mend it: it rebuilds the key files from the records and\n"
      << "  mends a header that disagrees with the file's length, keeping the old files.\n";
}

// Prints the plan and returns true only if nothing would stop the run. There are three ways to
// false, tested in this order: planning itself fails, the files fit no stage of a conversion, or
// the checks have a finding. The steps are printed before the last two, so the reader sees how far
// the work would go.
bool plan(Session& session, const std::string& program, const converters::RunSpec& spec, std::ostream& out) {
  converters::RunPlan plan;
  auto failure = session.guarded([&] { plan = converters::plan_run(session.engine(), spec); });
  if (failure) {
    out << program << " would halt at once: " << failure->describe() << "\n";
    repair_hint(*failure, out);
    return false;
  }
  out << "What " << program << " would do:\n";
  // Bounded by both lists, so that a step is asked only for an item that has a state.
  for (std::size_t i = 0; i < plan.order.size() && i < plan.state.files.size(); ++i) {
    const auto& item = plan.order[i];
    out << "  " << std::left << std::setw(14) << converters::data_name(item) << std::right
        << step_text(session.dos(), plan.step(i), item) << "\n";
  }
  for (const auto& note : plan.notes) out << "  " << note << "\n";
  if (plan.state.refused()) {
    out << program << " would halt, changing nothing: the files fit no stage of a conversion ("
        << plan.state.refusal_reason << ": " << plan.state.refusal_names << "), error " << plan.state.refusal_code
        << "\n";
    return false;
  }
  if (plan.finding) {
    // Put into the form of an engine failure so that it is worded like one and can go through
    // repair_hint.
    const EngineFailure finding{plan.finding.text, plan.finding.code};
    out << program << " would halt before it changes a file: " << finding.describe() << "\n";
    if (!plan.finding.cause.empty()) out << "  " << plan.finding.cause << ".\n";
    repair_hint(finding, out);
    return false;
  }
  if (plan.state.all_converted()) out << "Nothing is left for " << program << " to convert.\n";
  else out << program << "'s checks before it changes a file find nothing to stop it.\n";
  return true;
}

}  // namespace

int run_check(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  Args a(argv, {}, {});
  if (a.help()) return out << check_help, exit_ok;
  if (!a.ok()) return usage_error(err, "check", a.error(), check_usage);
  if (a.plain().size() > 1) return usage_error(err, "check", "name one installation directory", check_usage);
  const std::string dir = a.plain().empty() ? "." : a.plain()[0];
  if (!is_directory(dir)) return usage_error(err, "check", dir + " is not a directory", check_usage);

  try {
    Session session(absolute_path(dir));
    auto& dos = session.dos();
    out << "Installation " << dos.qualify(".") << "\n";
    // trouble is any problem seen and decides the exit status only where no plan is made.
    // unreadable means that the list of census files is incomplete, and it spoils even a plan that
    // finds nothing wrong.
    bool trouble = false, unreadable = false;
    // Starting values beyond both ends, so that the first known layout sets them properly. If no
    // file has one they stay at 7 and 0, which is why highest == 0 is tested before lowest == 7
    // below: otherwise an installation of unknown files would be reported as being at version 7.
    int lowest = 7, highest = 0;
    auto note = [&](const Look& l) {
      show(l, out);
      if (!l.problem.empty()) trouble = true;
      if (l.layout) lowest = std::min(lowest, l.layout->version), highest = std::max(highest, l.layout->version);
    };
    const bool any_profile = dos.find_first("PROFILE.DAT", 0), any_datapro = dos.find_first("DATAPRO.DAT", 0);
    if (!any_profile && !any_datapro) {
      out << "No installation here: neither PROFILE.DAT nor DATAPRO.DAT.\n";
      return exit_fault;
    }
    Look profile = look(session, "PROFILE.DAT"), datapro = look(session, "DATAPRO.DAT");
    note(profile);
    note(datapro);
    if (datapro.layout) {
      std::string why;
      auto names = listed_files(session, *datapro.schema, why);
      if (!why.empty()) {
        out << "  DATAPRO.DAT cannot be read: " << why << "\n";
        trouble = unreadable = true;
      }
      out << "Census files DATAPRO.DAT lists (" << names.size() << "):\n";
      for (const auto& n : names) note(look(session, n));
    }
    // A single-file installation (before version 5): the one census file
    // KTT.DAT and no data profile.
    const bool single_file = !any_datapro && dos.find_first("KTT.DAT", 0);
    int single_version = 0;
    if (single_file) {
      out << "The single census file (no DATAPRO.DAT lists census files):\n";
      Look ktt = look(session, "KTT.DAT");
      note(ktt);
      if (ktt.layout) single_version = ktt.layout->version;
    }
    std::vector<std::string> left;
    // The temporary names of both programs; one of them still present is taken as the mark of a
    // run that did not finish.
    for (const char* t : {"OLDPRO.DAT", "DATPOLD.DAT", "OLDDATA.DAT", "KTTEMP.DAT"})
      if (dos.find_first(t, 0)) left.push_back(t);
    for (const auto& t : left) out << "Left by a stopped run: " << t << "\n";
    if (!left.empty()) trouble = true;

    // A stopped run's record: the program that must finish it.
    const converters::RecordFound record = converters::read_run_record(".");
    // A record that is there but cannot be read names no program. UPLIFT67's plan is shown for
    // information, but the status is a fault whatever that plan says.
    if (record.present && !record.record) {
      out << "Run record " << converters::run_record_name << ": " << record.problem << "\n";
      return plan(session, "UPLIFT67", uplift67_spec(), out), exit_fault;
    }
    // A readable record outranks the versions found, since files caught half way may be of two
    // versions. trouble is not consulted here: leftovers are to be expected after a stopped run,
    // and the plan judges whether it can be finished.
    if (record.record) {
      const auto& r = *record.record;
      const bool by60 = r.program == "uplift60";
      out << "Run record " << converters::run_record_name << ": a run of " << (by60 ? "UPLIFT60" : "UPLIFT67");
      if (by60) out << " answered " << r.answer;
      out << " was stopped here and is not finished.\n";
      out << (by60 ? "Needs: UPLIFT60 to finish its stopped run (answer " + r.answer + " again), then UPLIFT67.\n"
                   : std::string("Needs: UPLIFT67 to finish its stopped run.\n"));
      const bool ok = by60 ? plan(session, "UPLIFT60", uplift60_spec(r.answer != "NO"), out)
                           : plan(session, "UPLIFT67", uplift67_spec(), out);
      return ok && !unreadable ? exit_ok : exit_fault;
    }
    if (single_version == 5)
      out << "Needs: UPLIFT60 answered NO (it converts the single census file KTT.DAT), then ktfile adopt\n"
             "(it writes the DATAPRO.DAT that lists KTT), then UPLIFT67.\n";
    else if (single_version == 6 && left.empty())
      return out << "Needs: ktfile adopt (UPLIFT60 answered NO has converted KTT.DAT, but no DATAPRO.DAT lists it),\n"
                    "then UPLIFT67. Until then UPLIFT67 would halt: it converts the files DATAPRO.DAT lists.\n",
             exit_fault;
    else if (highest == 0) out << "Needs: nothing this system can tell; no file is of a layout the programs convert.\n";
    else if (lowest == 7) out << "Needs: nothing. The installation is at version 7.\n";
    else if (lowest == 5) out << "Needs: UPLIFT60 (files from before version 6), then UPLIFT67.\n";
    else out << "Needs: UPLIFT67 (version 6 to version 7).\n";
    // Only a mixture that includes version 7 counts as a sign of a stopped run. Files of versions
    // 5 and 6 side by side are ordinary before UPLIFT60, which converts the census files and not
    // the profile.
    if (lowest < highest && highest == 7 && left.empty())
      out << "The files are of different versions: a run was stopped part way.\n", trouble = true;
    // Past version 6 and before version 7, or a stopped run of it: UPLIFT67's
    // own plan and checks.
    if (lowest == 5) {
      // The answer is NO only when DATAPRO.DAT has no known layout and a KTT.DAT exists.
      const bool listed = datapro.layout != nullptr || !dos.find_first("KTT.DAT", 0);
      out << (listed ? "UPLIFT60, answered YES, converts the census files DATAPRO.DAT lists.\n"
                     : "UPLIFT60, answered NO, converts the one old census file KTT.DAT.\n");
      // plan stands to the left of && so that its report is printed even when the list was
      // unreadable.
      return plan(session, "UPLIFT60", uplift60_spec(listed), out) && !unreadable ? exit_ok : exit_fault;
    }
    // A list of census files that could not be read leaves the plan unsure.
    if (lowest == 6 || (lowest == 7 && !left.empty()))
      return plan(session, "UPLIFT67", uplift67_spec(), out) && !unreadable ? exit_ok : exit_fault;
    // Reached only when no older layout was seen and nothing was left behind. What can still be
    // wrong is a problem with a single file, such as a listed census file that is missing.
    if (trouble) out << "A run would not go through as things stand: see the lines above.\n";
    return trouble ? exit_fault : exit_ok;
  } catch (const std::runtime_error& e) {
    err << "ktfile check: " << e.what() << "\n";
    return exit_fault;
  }
}

}  // namespace kt::ktfile
