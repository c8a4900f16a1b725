// Glue between nlohmann::json and the records saved in the data folder. Readers are tolerant: a
// missing key or a value of the wrong type leaves the field empty instead of failing the record.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/time.h"

namespace base {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

inline std::string JsonString(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

inline bool JsonBool(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

inline double JsonNumber(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<double>() : 0.0;
}

// JsonTime reads an RFC 3339 text; anything else is the zero time.
inline Time JsonTime(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return Time{};
  return ParseRFC3339(it->get_ref<const std::string&>()).value_or(Time{});
}

}  // namespace base
