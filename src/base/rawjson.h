// JSON read so that scalars keep their text: a number stays the digits the document wrote ("12",
// "12.50", "1e3"), never a reformatted double. Release ids, chapters and years are shown as sent.
#pragma once

#include <cstddef>
#include <functional>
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
// The most values a read holds at once: those kept in the tree plus those of the record being
// read. A tree costs about a hundred bytes a value, so a few kilobytes of "[0,0,...]" must not
// become megabytes of it.
inline constexpr size_t kRawJsonMaxValues = 16384;

// RawJsonList names an array whose elements are records, read one at a time: each element is
// handed to each as soon as it has been read and then dropped, so that the tree never holds more
// than one of them. The array itself stays in the tree, empty, for its kind.
struct RawJsonList {
  std::string_view path;  // member names separated by "." ("results", "response.docs")
  std::function<void(RawJson& record)> each;
};

// ReadRawJson reads one whole JSON document. With keep empty every value is kept. Otherwise only
// the values at the given paths are kept (whole, with everything inside them), together with the
// values on the way to them, so that a caller still sees what kind each of those is; everything
// else is checked for syntax and dropped. A keep path is member names separated by "." where "*"
// stands for every member or every array element (arrays are only entered through "*").
// The elements of the arrays named by lists are records (see RawJsonList); a record holding more
// than kRawJsonMaxValues kept values is skipped, whereas outside records such a document fails
// with "json: too many values". Lists do not nest: inside a record, a list's array is an ordinary
// value. Bytes that are not UTF-8 are read as U+FFFD.
// Fails with the tokenizer's message, "json: nested too deeply" or "json: too many values".
Result<RawJson> ReadRawJson(std::string_view doc, const std::vector<std::string_view>& keep = {},
                            const std::vector<RawJsonList>& lists = {});

}  // namespace base
