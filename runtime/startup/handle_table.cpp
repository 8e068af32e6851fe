/*
 * Lifts the process's soft limit on open files when it is below the number needed, and leaves a
 * limit that is already high enough alone, so nothing is lowered.
 */
#include "runtime/startup/handle_table.h"

#include <sys/resource.h>

namespace kt::startup {

bool enlarge_handle_table(long needed) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
  const auto want = static_cast<rlim_t>(needed);
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur >= want) return true;
  if (lim.rlim_cur == RLIM_INFINITY) return true;
  rlimit raised = lim;
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < want) raised.rlim_max = want;  // allowed to a privileged process only
  // With a soft limit of 64 and a hard limit of 1024, a need of 255 changes the soft limit alone.
  raised.rlim_cur = want;
  return ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
}

}  // namespace kt::startup
