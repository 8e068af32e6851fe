/*
 * Copies the process environment into a map once, so that lookups do not follow later changes to
 * it.
 */
#include "runtime/startup/environment.h"

#include <unistd.h>

extern char** environ;

namespace kt::startup {

Environment Environment::of_process() {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    // The split is at the first '=', so "A=b=c" gives A the value "b=c".
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    // emplace() keeps the first entry when a name occurs twice.
    vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return Environment(std::move(vars));
}

std::optional<std::string> Environment::get(const std::string& name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kt::startup
