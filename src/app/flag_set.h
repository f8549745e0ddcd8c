// FlagSet parses single-dash command-line flags: "-name value", "-name=value", a boolean flag
// alone meaning true, "--name" accepted like "-name". Parsing stops at the first argument that
// is not a flag (or after "--"); the rest are the positional arguments. Usage texts list the
// flags sorted by name with their types and non-empty defaults.
//
// Used on the main thread during start-up only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talu::app {

class FlagSet {
 public:
  enum class Outcome { kOk, kHelp, kError };

  explicit FlagSet(std::string name) : name_(std::move(name)) {}

  void String(std::string name, std::string* target, std::string def, std::string usage);
  void Int(std::string name, int64_t* target, int64_t def, std::string usage);
  void Bool(std::string name, bool* target, bool def, std::string usage);

  // On kError, ErrorText() holds the reason ("flag provided but not defined: -x").
  Outcome Parse(const std::vector<std::string>& args);

  const std::vector<std::string>& Args() const { return rest_; }
  const std::string& ErrorText() const { return error_; }
  std::string Usage() const;

 private:
  enum class Kind { kString, kInt, kBool };
  struct Flag {
    std::string name;
    Kind kind;
    void* target;
    std::string defText;
    std::string usage;
  };
  Flag* Find(std::string_view name);
  bool Set(Flag& f, const std::string& value);

  std::string name_;
  std::vector<Flag> flags_;
  std::vector<std::string> rest_;
  std::string error_;
};

}  // namespace talu::app
