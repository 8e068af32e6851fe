// The environment variables the start-up reads, taken once from the process
// (or given by a test).
#pragma once

#include <map>
#include <optional>
#include <string>

namespace kt::startup {

class Environment {
 public:
  Environment() = default;
  explicit Environment(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
  // The process's own environment.
  static Environment of_process();

  std::optional<std::string> get(const std::string& name) const;
  bool has(const std::string& name) const { return vars_.contains(name); }
  void set(const std::string& name, std::string value) { vars_[name] = std::move(value); }

 private:
  std::map<std::string, std::string> vars_;
};

}  // namespace kt::startup
