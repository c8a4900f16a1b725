// A command-line flag parser in the manner of Go's flag package: single or double dash,
// "-name value" or "-name=value", parsing stops at the first argument that is not a flag or
// after "--".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace base {

class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  // The pointers must outlive Parse; each holds its default when the flag is absent.
  void String(std::string* v, const std::string& name, const std::string& usage);
  void Int(int64_t* v, const std::string& name, const std::string& usage);
  void Bool(bool* v, const std::string& name, const std::string& usage);

  // Parse reads args (without the program name). On failure the error says why; "-h" and
  // "-help" give an error of kind NotFound so callers can tell a request for help.
  Status Parse(const std::vector<std::string>& args);
  // Args are the arguments after the flags.
  const std::vector<std::string>& Args() const { return rest_; }
  // Usage is the help text: every flag with its type, default and help.
  std::string Usage() const;
  // ParseOrExit parses and, on failure, prints the error and the usage to standard error and
  // exits with status 2 (0 for a request for help).
  void ParseOrExit(const std::vector<std::string>& args);

 private:
  enum class Kind { String, Int, Bool };
  struct Flag {
    std::string name, usage, dflt;
    Kind kind;
    void* v;
  };
  Flag* find(const std::string& name);
  std::string program_;
  std::vector<Flag> flags_;
  std::vector<std::string> rest_;
};

}  // namespace base
