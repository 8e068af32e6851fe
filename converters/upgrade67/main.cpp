// uplift67: converts the KINTALLY installation in the current directory from
// file version 6.x to 7.x.
#include "converters/upgrade67/uplift67.h"
#include "converters/common/safe_main.h"

#ifndef KT_FILE_FAULTS_BUILD
#define KT_FILE_FAULTS_BUILD 0
#endif

namespace {

constexpr kt::startup::ProgramDescription description{
    "uplift67", "2.1", "Version 2.1 Release 2108",
    "Converts the KINTALLY files in the current directory (or in DIR) from version 6.x\n"
    "to 7.x: PROFILE.DAT, DATAPRO.DAT and every census data file DATAPRO.DAT lists.\n"
    "Enter converts, Esc leaves without touching a file. Keys may come from a pipe\n"
    "(CR is Enter, the end of the input is Esc).\n"};

}  // namespace

int main(int argc, char** argv) {
  return kt::converters::safe_converter_main<kt::upgrade67::Uplift67>(argc, argv, description, KT_FILE_FAULTS_BUILD != 0);
}
