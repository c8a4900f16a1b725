/*
 * Binds command-line flags to variables owned by the caller. String, Int and Bool register a flag
 * as an untyped pointer with its kind, Parse converts the text by that kind and writes through the
 * pointer, and Usage lists what was registered. Registration has to come before Parse. Values are
 * stored as they are read, so a failing Parse leaves the flags before the bad one already set.
 */
#include "base/flags.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "base/text.h"

namespace base {

// The default is copied as text here, so Usage still shows it after Parse has changed the
// variable.
void FlagSet::String(std::string* v, const std::string& name, const std::string& usage) {
  flags_.push_back({name, usage, *v, Kind::String, v});
}

void FlagSet::Int(int64_t* v, const std::string& name, const std::string& usage) {
  flags_.push_back({name, usage, std::to_string(*v), Kind::Int, v});
}

void FlagSet::Bool(bool* v, const std::string& name, const std::string& usage) {
  flags_.push_back({name, usage, *v ? "true" : "false", Kind::Bool, v});
}

// The first flag registered under a name wins. The pointer is good only until another
// registration, which may move the vector's elements.
FlagSet::Flag* FlagSet::find(const std::string& name) {
  for (auto& f : flags_)
    if (f.name == name) return &f;
  return nullptr;
}

Status FlagSet::Parse(const std::vector<std::string>& args) {
  rest_.clear();
  size_t i = 0;
  for (; i < args.size(); i++) {
    const std::string& a = args[i];
    // A lone "-" counts as an ordinary argument and ends the flags.
    if (a.size() < 2 || a[0] != '-') break;
    size_t dashes = a[1] == '-' ? 2 : 1;
    if (dashes == 2 && a.size() == 2) {
      i++;
      break;
    }
    std::string name = a.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return Fail("bad flag syntax: " + a);
    std::string value;
    bool hasValue = false;
    // Only the first "=" splits: "-a=b=c" gives the value "b=c", and "-a=" gives an empty value
    // that still counts as present.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    Flag* f = find(name);
    if (!f) {
      // Checked after the lookup, so a program can define its own "h" or "help".
      if (name == "h" || name == "help") return Fail(Error{"help requested", ErrorKind::NotFound});
      return Fail("flag provided but not defined: -" + name);
    }
    // A boolean never takes the next argument: "-v false" sets v to true and leaves "false" as the
    // first remaining argument.
    if (f->kind == Kind::Bool) {
      bool b = true;
      if (hasValue) {
        if (value == "1" || value == "t" || value == "T" || value == "true" || value == "TRUE" ||
            value == "True") {
          b = true;
        } else if (value == "0" || value == "f" || value == "F" || value == "false" ||
                   value == "FALSE" || value == "False") {
          b = false;
        } else {
          return Fail("invalid boolean value " + Quote(value) + " for -" + name + ": parse error");
        }
      }
      *static_cast<bool*>(f->v) = b;
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return Fail("flag needs an argument: -" + name);
      // The next argument is taken whatever it looks like, so "-n -5" sets n to -5.
      value = args[++i];
    }
    if (f->kind == Kind::String) {
      *static_cast<std::string*>(f->v) = value;
    } else {
      int64_t n = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // The end pointer must reach the end of the text, or "12x" would pass as 12.
      if (ec != std::errc() || p != value.data() + value.size() || value.empty())
        return Fail("invalid value " + Quote(value) + " for flag -" + name + ": parse error");
      *static_cast<int64_t*>(f->v) = n;
    }
  }
  rest_.assign(args.begin() + long(std::min(i, args.size())), args.end());
  return Ok();
}

std::string FlagSet::Usage() const {
  std::string out = "Usage of " + program_ + ":\n";
  std::vector<const Flag*> sorted;
  for (const auto& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  for (const Flag* f : sorted) {
    out += "  -" + f->name;
    if (f->kind == Kind::String) out += " string";
    if (f->kind == Kind::Int) out += " int";
    out += "\n    \t" + f->usage;
    bool zero = f->dflt.empty() || f->dflt == "0" || f->dflt == "false";
    if (!zero) out += " (default " + (f->kind == Kind::String ? Quote(f->dflt) : f->dflt) + ")";
    out += "\n";
  }
  return out;
}

void FlagSet::ParseOrExit(const std::vector<std::string>& args) {
  auto st = Parse(args);
  if (st) return;
  bool help = st.error().Is(ErrorKind::NotFound);
  if (!help) std::fprintf(stderr, "%s\n", st.error().msg.c_str());
  std::fprintf(stderr, "%s", Usage().c_str());
  std::exit(help ? 0 : 2);
}

}  // namespace base
