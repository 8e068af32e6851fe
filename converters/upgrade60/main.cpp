// uplift60: converts the census data files of the KINTALLY installation in
// the current directory from before version 6.0 to version 6.
#include "converters/upgrade60/uplift60.h"
#include "converters/common/safe_main.h"

#ifndef KT_FILE_FAULTS_BUILD
#define KT_FILE_FAULTS_BUILD 0
#endif

namespace {

constexpr kt::startup::ProgramDescription description{
    "uplift60", "2.1", "Version 2.1 Release 2107",
    "Converts the census data files in the current directory (or in DIR) from before\n"
    "version 6.0 to version 6: every file DATAPRO.DAT lists (answer YES, for version\n"
    "5.0 and later), or the single file KTT.DAT (answer NO, for older installations).\n"
    "Y or N chooses, Ctrl+Enter converts, Esc leaves without touching a file. Keys\n"
    "may come from a pipe (LF is Ctrl+Enter, CR is Enter, the end of the input is\n"
    "Esc). Then run uplift67 to take the installation on to version 7.\n"};

}  // namespace

int main(int argc, char** argv) {
  return kt::converters::safe_converter_main<kt::upgrade60::Uplift60>(argc, argv, description, KT_FILE_FAULTS_BUILD != 0);
}
