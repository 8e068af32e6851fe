/*
 * Defines run_check to ignore its arguments, write nothing and return 2.
 */
#include "tools/ktfile/cli.h"
namespace kt::ktfile {
int run_check(const std::vector<std::string>&, std::ostream&, std::ostream&) { return 2; }
}
