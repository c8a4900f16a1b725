// JSON read so that scalars keep their text: a number stays the digits the document wrote ("12",
// "12.50", "1e3"), never a reformatted double. Release ids, chapters and years are shown as sent.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace base {

enum class JsonKind { Null, Bool, Number, String, Array, Object };

// KindName is "null", "boolean", "number", "string", "array" or "object", for messages.
const char* KindName(JsonKind k);

// RawJson is one JSON value.
struct RawJsonMember;

struct RawJson {
  JsonKind kind = JsonKind::Null;
  // A number or literal exactly as written ("-0", "1.50", "true", "null"); a string's decoded
  // value. Empty for arrays and objects.
  std::string text;
  std::vector<RawJson> items;          // an array's values
  std::vector<RawJsonMember> members;  // an object's members, in document order

  bool IsNull() const { return kind == JsonKind::Null; }
  bool IsScalar() const { return kind != JsonKind::Array && kind != JsonKind::Object; }
  // Get is the object member of that name, the last one when the name repeats (as a typed
  // decoder would take it); null when absent or when this is not an object.
  const RawJson* Get(std::string_view name) const;
  // Find follows a path of member names and array indexes separated by "." ("image.url.thumb",
  // "results.0.id"); null when any step is missing.
  const RawJson* Find(std::string_view path) const;
};

// RawJsonMember is one member of an object: its name and its value.
struct RawJsonMember {
  std::string first;
  RawJson second;
};

// Documents nested deeper than this are refused: outside input must not decide how much state
// reading takes.
inline constexpr int kRawJsonMaxDepth = 64;

// ReadRawJson reads one whole JSON document. With keep empty every value is kept. Otherwise only
// the values at the given paths are kept (whole, with everything inside them), together with the
// values on the way to them, so that a caller still sees what kind each of those is; everything
// else is checked for syntax and dropped. A keep path is member names separated by "." where "*"
// stands for every member or every array element (arrays are only entered through "*").
// Fails with the tokenizer's message, or "json: nested too deeply".
Result<RawJson> ReadRawJson(std::string_view doc, const std::vector<std::string_view>& keep = {});

}  // namespace base
