// The JSON record reader: the records of a list, handed over one at a time, are the elements a
// whole read finds in the list's arrays, and reading with a list succeeds wherever reading without
// one does, leaving the list's arrays empty.
#include <cstdint>
#include <string>
#include <vector>

#include "base/rawjson.h"

namespace {

bool same(const base::RawJson& a, const base::RawJson& b) {
  if (a.kind != b.kind || a.text != b.text || a.items.size() != b.items.size() ||
      a.members.size() != b.members.size()) {
    return false;
  }
  for (size_t i = 0; i < a.items.size(); i++) {
    if (!same(a.items[i], b.items[i])) return false;
  }
  for (size_t i = 0; i < a.members.size(); i++) {
    if (a.members[i].first != b.members[i].first ||
        !same(a.members[i].second, b.members[i].second)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const std::vector<std::string_view>& keep :
       {std::vector<std::string_view>{"results.*.record.id", "results.*.record.title",
                                      "results.*.record.groups.*.name", "total"},
        std::vector<std::string_view>{}}) {
    std::vector<base::RawJson> handed;
    base::RawJsonList list{"results", [&](base::RawJson& r) { handed.push_back(std::move(r)); }};
    auto whole = base::ReadRawJson(in, keep);
    auto listed = base::ReadRawJson(in, keep, {list});
    if (!whole) continue;
    if (!listed) __builtin_trap();
    std::vector<const base::RawJson*> want;
    if (whole->kind == base::JsonKind::Object) {
      for (const auto& m : whole->members) {
        if (m.first != "results" || m.second.kind != base::JsonKind::Array) continue;
        for (const auto& e : m.second.items) want.push_back(&e);
      }
    }
    if (want.size() != handed.size()) __builtin_trap();
    for (size_t i = 0; i < want.size(); i++) {
      if (!same(*want[i], handed[i])) __builtin_trap();
    }
    for (const auto& m : listed->members) {
      if (m.first == "results" && !m.second.items.empty()) __builtin_trap();
    }
  }
  return 0;
}
