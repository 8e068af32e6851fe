// The census entries as GEDCOM 5.5.1 in UTF-8: one individual per entry,
// with its census event, occupation and birth, and one source per census
// file. Entries are not merged into persons.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

#include "tools/ktfile/cells.h"
#include "tools/ktfile/export.h"
#include "tools/ktfile/reader.h"
#include "tools/ktfile/target.h"

namespace kt::ktfile {

namespace {

// Writes the census files as one GEDCOM stream: a header and submitter, a SOUR record for each
// census file that opens, and after it one INDI record per entry that points back at it, with TRLR
// last. CensusFields tells a census file by its labels and holds where its fields are; Gedcom
// turns tags and values into numbered lines. The descriptions are gathered from the other files
// first, because the source titles use them. A file that fails is noted in `left_out` and the
// export goes on with the next.
constexpr const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The census layouts' fields that the export uses, by label.
struct CensusFields {
  // -1 stands for a field the layout does not have. The `text` helper in export_gedcom turns it
  // into an empty string, so optional fields need no check of their own.
  int last = -1, first = -1, date = -1, sex = -1, town = -1, county = -1, state = -1, age = -1, age_months = -1,
      occupation = -1, relationship = -1, household = -1, family = -1, page = -1, reel = -1, birthplace = -1,
      birth_year = -1, birth_month = -1, remarks = -1;

  static std::optional<CensusFields> of(const Schema& s) {
    CensusFields c;
    c.last = s.field_index("LAST_NAME");
    c.first = s.field_index("FIRST_NAME");
    c.date = s.field_index("CENSUS_DATE");
    // These three fields make a layout a census layout; the rest may be missing. descriptions()
    // uses the same test to pass over census files.
    if (c.last < 0 || c.first < 0 || c.date < 0) return std::nullopt;
    c.sex = s.field_index("SEX");
    c.town = s.field_index("TOWN");
    c.county = s.field_index("COUNTY");
    c.state = s.field_index("STATE");
    c.age = s.field_index("AGE");
    c.age_months = s.field_index("AGE_MONTHS");
    c.occupation = s.field_index("OCCUPATION");
    c.relationship = s.field_index("RELATIONSHIP");
    c.household = s.field_index("HOUSE_HOLD");
    c.family = s.field_index("FAMILY_NUM");
    c.page = s.field_index("PAGE_NUMBER");
    c.reel = s.field_index("REEL");
    c.birthplace = s.field_index("BIRTHPLACE");
    c.birth_year = s.field_index("BIRTH_YEAR");
    c.birth_month = s.field_index("BIRTH_MONTH");
    c.remarks = s.field_index("REMARKS");  // the field of the layouts before version 6
    return c;
  }
};

bool all_digits(const std::string& t) {
  // At most nine digits, so that the callers can use std::stoi without overflow: 999999999 still
  // fits a 32-bit int. Empty text is not a number.
  return !t.empty() && t.size() < 10 && std::all_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::string trim(std::string t) {
  std::size_t a = t.find_first_not_of(' ');
  // Text of nothing but blanks has no first character to cut from and comes back empty, which the
  // callers take as "no value".
  if (a == std::string::npos) return "";
  return t.substr(a, t.find_last_not_of(' ') - a + 1);
}

// A month from a name ("Mar", "MARCH") or a number 1 to 12, or -1.
int month_of(const std::string& t) {
  // The result counts from 0, as an index into `months`: "3" gives 2, while "0" and "13" give -1.
  if (all_digits(t)) {
    int m = std::stoi(t);
    return m >= 1 && m <= 12 ? m - 1 : -1;
  }
  if (t.size() < 3) return -1;
  // Only the first three letters count, so "Sept" and "SEPTEMBER" both become "SEP" and give 8.
  std::string u = t.substr(0, 3);
  for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int m = 0; m < 12; ++m)
    if (u == months[m]) return m;
  return -1;
}

// line() splits a value at its line breaks, and emit() cuts each piece to length. The class keeps
// only a reference to the stream, which must outlive it.
class Gedcom {
 public:
  explicit Gedcom(std::ostream& out) : out_(out) {}
  // One line; a value with a line break goes on in CONT lines, a long one in
  // CONC lines, "@" doubled as GEDCOM wants.
  void line(int level, const std::string& tag, const std::string& value = "") {
    std::string v;
    // Doubled before the value is cut up, so that the length limit in emit() counts the added
    // characters too.
    for (char c : value) v += c == '@' ? std::string("@@") : std::string(1, c);
    std::size_t at = 0;
    bool first = true;
    // Runs at least once, so an empty value still writes its tag. "a\n\nb" gives the tag with "a",
    // an empty CONT and a CONT with "b", the CONT lines one level below the tag.
    while (true) {
      std::size_t nl = v.find('\n', at);
      std::string part = v.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      emit(level + (first ? 0 : 1), first ? tag : "CONT", part);
      first = false;
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
  }
  // A record's first line ("0 @I1@ INDI") and a line pointing at a record.
  void pointer(int level, const std::string& xref, const std::string& tag) { out_ << level << " " << xref << " " << tag << "\n"; }
  // The xref goes out as it is: line() would double the "@" in "@S1@" and the pointer would no
  // longer match its record.
  void ref(int level, const std::string& tag, const std::string& xref) { out_ << level << " " << tag << " " << xref << "\n"; }

 private:
  void emit(int level, const std::string& tag, const std::string& value) {
    // Lines stay under 255 characters: longer values continue in CONC lines,
    // cut between UTF-8 characters.
    constexpr std::size_t room = 200;
    std::size_t at = 0;
    std::string t = tag;
    int lv = level;
    do {
      // The room is counted in bytes. A byte of the form 10xxxxxx continues a UTF-8 character, so
      // the cut moves back to where that character starts: a two-byte character at offsets 199 and
      // 200 goes whole into the next line, and this one takes 199 bytes.
      std::size_t n = std::min(room, value.size() - at);
      while (at + n < value.size() && n > 0 && (static_cast<unsigned char>(value[at + n]) & 0xC0) == 0x80) --n;
      out_ << lv << " " << t;
      // With an empty value the line ends right after the tag, without a trailing blank.
      if (n > 0 || !value.empty()) out_ << " " << value.substr(at, n);
      out_ << "\n";
      at += n;
      t = "CONC";
      // CONC sits one level below the line it continues, but beside a CONT: after "2 NOTE" it is
      // at level 3, and after "3 CONT" at level 3 as well.
      lv = level + (tag == "CONC" || tag == "CONT" ? 0 : 1);
    } while (at < value.size());
  }
  std::ostream& out_;
};

std::string today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  // The month comes from the table because GEDCOM wants the English short names whatever the
  // locale; tm_mon counts from 0 and tm_year from 1900.
  std::snprintf(buf, sizeof buf, "%d %s %d", tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900);
  return buf;
}

// The descriptions the data profile gives the census files, by upper-case
// file name ("KINGS185.DAT" -> "Kings County 1850"); a data profile that
// cannot be read is noted in `left_out`.
std::map<std::string, std::string> descriptions(Session& session, const std::vector<Schema>& files,
                                                std::vector<LeftOut>& left_out) {
  std::map<std::string, std::string> out;
  for (const auto& s : files) {
    int name = s.field_index("DATA_FILE"), desc = s.field_index("DESC");
    // The data profile is known by its two labels, not by its file name. A census layout is passed
    // over even if it has both.
    if (name < 0 || desc < 0 || CensusFields::of(s)) continue;
    DataFile file(session, s);
    if (std::string why = file.open(true); !why.empty()) {
      note_left_out(left_out, s, why, 0, 0);
      continue;
    }
    std::uint32_t rows = 0, last = 0;
    std::string why = file.for_each(false, [&](const Slot& slot) {
      ++rows;
      last = slot.number;
      std::string n = trim(decode_field(s.decl.fields[static_cast<std::size_t>(name)], slot.data).text);
      // A name without an extension is taken as a .DAT file: "kings185" becomes "KINGS185.DAT",
      // the form in which export_gedcom looks it up.
      if (n.find('.') == std::string::npos) n += ".DAT";
      for (auto& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // A later entry for the same file name replaces the earlier one.
      out[n] = trim(decode_field(s.decl.fields[static_cast<std::size_t>(desc)], slot.data).text);
    });
    // The descriptions read before the stop stay in the map and are still used.
    if (!why.empty()) note_left_out(left_out, s, why, last, rows);
  }
  return out;
}

}  // namespace

std::string export_gedcom(Session& session, const std::vector<Schema>& files, const std::string& temp,
                          std::ostream& log, std::ostream& warn, std::vector<LeftOut>& left_out, bool partial) {
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  if (!out) return temp + ": " + std::strerror(errno);
  Gedcom g(out);
  g.line(0, "HEAD");
  g.line(1, "SOUR", "KTFILE");
  g.line(2, "VERS", "2.1");
  g.line(2, "NAME", "ktfile");
  g.line(1, "DATE", today());
  // Points ahead to the submitter record written right after the header; both must use the same
  // xref.
  g.ref(1, "SUBM", "@U1@");
  g.line(1, "GEDC");
  g.line(2, "VERS", "5.5.1");
  g.line(2, "FORM", "LINEAGE-LINKED");
  g.line(1, "CHAR", "UTF-8");
  g.line(1, "NOTE", "Census entries exported by ktfile. Each census line is its own individual: entries are not "
                    "merged into persons.");
  g.pointer(0, "@U1@", "SUBM");
  g.line(1, "NAME", "ktfile");

  const auto described = descriptions(session, files, left_out);
  // Both counters run on across the files, since an xref must be unique in the whole output.
  unsigned person = 0, source = 0;
  for (const auto& s : files) {
    auto c = CensusFields::of(s);
    if (!c) continue;
    DataFile file(session, s);
    if (std::string why = file.open(true); !why.empty()) {
      note_left_out(left_out, s, why, 0, 0);
      continue;
    }
    if (!file.warning().empty()) warn << "ktfile export: " << file.warning() << "\n";
    // Numbered only once the file is open, so a file that could not be opened leaves neither a
    // source record nor a gap in the numbers.
    const std::string sour = "@S" + std::to_string(++source) + "@";
    g.pointer(0, sour, "SOUR");
    std::string file_name = split_path(s.path).name, upper = file_name;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto d = described.find(upper);
    // The title keeps the file name's own case; only the lookup uses upper case. A described file
    // gives "Census entries of KINGS185.DAT (Kings County 1850)".
    g.line(1, "TITL", "Census entries of " + file_name +
                          (d != described.end() && !d->second.empty() ? " (" + d->second + ")" : ""));
    std::uint32_t people = 0, last_record = 0;
    std::string why = file.for_each(false, [&](const Slot& slot) {
      last_record = slot.number;
      auto text = [&](int i) { return i < 0 ? std::string() : trim(decode_field(s.decl.fields[static_cast<std::size_t>(i)], slot.data).text); };
      const std::string last = text(c->last), first = text(c->first), year = text(c->date);
      g.pointer(0, "@I" + std::to_string(++person) + "@", "INDI");
      ++people;
      // GEDCOM marks the surname by slashes, so they are written even when the surname is empty.
      g.line(1, "NAME", first + " /" + last + "/");
      if (!first.empty()) g.line(2, "GIVN", first);
      if (!last.empty()) g.line(2, "SURN", last);
      std::string sex = text(c->sex);
      // Any other code, or none, leaves the SEX line out.
      if (sex == "M" || sex == "m" || sex == "F" || sex == "f") g.line(1, "SEX", sex == "m" || sex == "M" ? "M" : "F");

      std::string place;
      for (int i : {c->town, c->county, c->state})
        if (std::string p = text(i); !p.empty()) place += (place.empty() ? "" : ", ") + p;
      // Without a usable year the events get no DATE, and no birth year is reckoned from the age.
      const bool dated = all_digits(year) && year != "0";

      // Birth: from the birth year (and month), else about the census year less the age.
      const std::string age = text(c->age), birth_year = text(c->birth_year), birthplace = text(c->birthplace);
      std::string birth_date;
      if (all_digits(birth_year) && birth_year != "0") {
        int m = month_of(text(c->birth_month));
        // "Mar" and "1848" give "MAR 1848"; a month that cannot be read leaves the year alone.
        birth_date = (m >= 0 ? std::string(months[m]) + " " : "") + birth_year;
      } else if (dated && all_digits(age) && std::stoi(age) <= std::stoi(year)) {
        // A census of 1850 and an age of 34 give "ABT 1816". An age above the year gives no date,
        // so the result is not negative.
        birth_date = "ABT " + std::to_string(std::stoi(year) - std::stoi(age));
      }
      if (!birth_date.empty() || !birthplace.empty()) {
        g.line(1, "BIRT");
        if (!birth_date.empty()) g.line(2, "DATE", birth_date);
        if (!birthplace.empty()) g.line(2, "PLAC", birthplace);
      }

      g.line(1, "CENS");
      if (dated) g.line(2, "DATE", year);
      if (!place.empty()) g.line(2, "PLAC", place);
      if (all_digits(age)) {
        std::string months_text = text(c->age_months);
        // Passing through numbers drops leading zeros: "034" and "06" give "34y 6m". Zero months
        // are left out.
        g.line(2, "AGE", std::to_string(std::stoi(age)) + "y" +
                             (all_digits(months_text) && std::stoi(months_text) > 0 ? " " + std::to_string(std::stoi(months_text)) + "m" : ""));
      }
      std::string note;
      auto add = [&](const std::string& label, const std::string& value) {
        if (!value.empty()) note += (note.empty() ? "" : "\n") + label + value;
      };
      add("Relationship to head of household: ", text(c->relationship));
      add("Household number: ", text(c->household));
      // An age that is not a plain number cannot go in the AGE line, so its text is kept in the
      // note.
      if (!all_digits(age)) add("Age: ", age);
      // In a layout with a memo the remarks come from the memo alone; a REMARKS field is read only
      // where there is none.
      std::string remarks = s.has_memo() ? trim(text_of(slot.memo)) : text(c->remarks);
      add("Remarks: ", remarks);
      // The parts are joined by line breaks, which line() turns into CONT lines at level 3.
      if (!note.empty()) g.line(2, "NOTE", note);
      g.ref(2, "SOUR", sour);
      std::string page;
      auto cite = [&](const std::string& label, const std::string& value) {
        if (!value.empty()) page += (page.empty() ? "" : ", ") + label + value;
      };
      cite("page ", text(c->page));
      cite("reel ", text(c->reel));
      cite("family ", text(c->family));
      // The record number is there for every entry, so the PAGE line is never empty and leads back
      // to the exact record.
      cite("record ", std::to_string(slot.number));
      g.line(3, "PAGE", page);

      if (std::string occupation = text(c->occupation); !occupation.empty()) {
        g.line(1, "OCCU", occupation);
        if (dated) g.line(2, "DATE", year);
        if (!place.empty()) g.line(2, "PLAC", place);
      }
      stop_if_signalled();
    });
    // The entries written before the stop stay in the output; the counts tell how far the reading
    // came.
    if (!why.empty()) note_left_out(left_out, s, why, last_record, people);
    log << s.path << ": " << people << (people == 1 ? " census entry\n" : " census entries\n");
  }
  if (partial && !left_out.empty()) {
    // What the export could not read, as a note of its own.
    g.pointer(0, "@N1@", "NOTE");
    // The NOTE record's first line holds no text, so its whole content follows in CONT lines.
    g.line(1, "CONT", "Left out by ktfile export --partial:");
    for (const auto& l : left_out)
      g.line(1, "CONT", l.file + (l.record ? ", from record " + std::to_string(*l.record) : std::string(", the whole file")) +
                            ": " + l.reason);
  }
  g.line(0, "TRLR");
  // Closed before the test, so that a failure to write the last buffered bytes is reported too.
  out.close();
  return out ? "" : temp + ": " + std::strerror(errno);
}

}  // namespace kt::ktfile
