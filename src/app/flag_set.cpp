/*
 * FlagSet keeps each registered flag with an untyped pointer to the caller's variable.
 * Registration writes the default into that variable at once and keeps the default as text for
 * Usage. Parse walks the arguments, finds each flag by name, converts its value through Set and
 * stops at the first argument that is not a flag. On a failure it records error_ and returns, and
 * values already assigned stay as they are.
 */
#include "app/flag_set.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "core/json_writer.h"

namespace talu::app {

// The target holds its default even when Parse is never called or fails before reaching this flag.
void FlagSet::String(std::string name, std::string* target, std::string def, std::string usage) {
  *target = def;
  flags_.push_back({std::move(name), Kind::kString, target, std::move(def), std::move(usage)});
}

void FlagSet::Int(std::string name, int64_t* target, int64_t def, std::string usage) {
  *target = def;
  flags_.push_back({std::move(name), Kind::kInt, target, std::to_string(def), std::move(usage)});
}

void FlagSet::Bool(std::string name, bool* target, bool def, std::string usage) {
  *target = def;
  flags_.push_back(
      {std::move(name), Kind::kBool, target, def ? "true" : "false", std::move(usage)});
}

// This is a linear search; with a duplicate name, the flag registered first wins.
FlagSet::Flag* FlagSet::Find(std::string_view name) {
  for (auto& f : flags_)
    if (f.name == name) return &f;
  return nullptr;
}

bool FlagSet::Set(Flag& f, const std::string& value) {
  switch (f.kind) {
    case Kind::kString: *static_cast<std::string*>(f.target) = value; return true;
    case Kind::kInt: {
      int64_t v = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      // Empty text, trailing characters ("12x") and out-of-range numbers are refused, and the
      // target is left unchanged.
      if (ec != std::errc() || p != value.data() + value.size() || value.empty()) return false;
      *static_cast<int64_t*>(f.target) = v;
      return true;
    }
    case Kind::kBool: {
      static const char* kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
      static const char* kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
      for (auto* t : kTrue)
        if (value == t) return *static_cast<bool*>(f.target) = true;
      for (auto* t : kFalse)
        if (value == t) return !(*static_cast<bool*>(f.target) = false);
      return false;
    }
  }
  return false;
}

FlagSet::Outcome FlagSet::Parse(const std::vector<std::string>& args) {
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" or any argument not starting with a dash ends the flags and is kept as
    // positional.
    if (a.size() < 2 || a[0] != '-') break;
    size_t dashes = (a[1] == '-') ? 2 : 1;
    if (dashes == 2 && a.size() == 2) {
      ++i;  // "--" ends the flags and is dropped
      break;
    }
    std::string body = a.substr(dashes);
    // Refuses forms such as "---x" and "-=x".
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      error_ = "bad flag syntax: " + a;
      return Outcome::kError;
    }
    std::string name = body, value;
    bool hasValue = false;
    if (auto eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    Flag* f = Find(name);
    if (!f) {
      // Help applies only when no flag with that name is registered.
      if (name == "help" || name == "h") return Outcome::kHelp;
      error_ = "flag provided but not defined: -" + name;
      return Outcome::kError;
    }
    // A boolean flag never consumes the next argument, so in "-version false" the word "false"
    // becomes a positional argument.
    if (f->kind == Kind::kBool) {
      if (!hasValue) value = "true";
      if (!Set(*f, value)) {
        error_ = fmt::format("invalid boolean value \"{}\" for -{}: parse error", value, name);
        return Outcome::kError;
      }
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        error_ = "flag needs an argument: -" + name;
        return Outcome::kError;
      }
      // The next argument is taken as the value even when it starts with a dash.
      value = args[++i];
    }
    if (!Set(*f, value)) {
      error_ = fmt::format("invalid value \"{}\" for flag -{}: parse error", value, name);
      return Outcome::kError;
    }
  }
  rest_.assign(args.begin() + static_cast<long>(i), args.end());
  return Outcome::kOk;
}

std::string FlagSet::Usage() const {
  std::string out = fmt::format("Usage of {}:\n", name_);
  std::vector<const Flag*> sorted;
  for (const auto& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  for (const Flag* f : sorted) {
    std::string line = "  -" + f->name;
    if (f->kind == Kind::kString) line += " string";
    if (f->kind == Kind::kInt) line += " int";
    // Only "  -" plus a one-letter boolean name fits in 4 characters, and that case keeps the
    // usage on the same line after a tab. Every other flag gets an indented second line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    line += f->usage;
    // Defaults of "", "0" and "false" are not shown.
    bool zero = f->defText.empty() || f->defText == "0" || f->defText == "false";
    if (!zero) {
      if (f->kind == Kind::kString) {
        std::string quoted;
        // String defaults are shown escaped and quoted, so "/def" appears as "/def" inside double
        // quotes.
        json::AppendEscaped(quoted, f->defText);
        line += " (default " + quoted + ")";
      } else {
        line += " (default " + f->defText + ")";
      }
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace talu::app
