// Reading the service's documents the way a typed decoder does: a missing member or null is no
// value, a value of another kind fails the record (or the document) it is in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/rawjson.h"
#include "base/result.h"
#include "releases/release.h"

namespace releases {

// parseRecords reads one release list document record by record, handing each release with a
// title to keep in document order. A record holding a value of the wrong kind is skipped; the
// document fails when it is unreadable, when it is not shaped as a release list, or when it had
// such records and no usable one.
base::Status parseRecords(std::string_view input, const std::function<void(Release&&)>& keep);

// scalarOf is scalar of a value already read.
std::string scalarOf(const base::RawJson& v);

// Typed reads members of a document read with base::ReadRawJson. Each read of a value of the
// wrong kind records the first such error and gives no value; the caller checks err at the end.
struct Typed {
  std::optional<base::Error> err;

  // as is v itself when it is of kind k; null when v is absent, null, or of another kind.
  const base::RawJson* as(const base::RawJson* v, base::JsonKind k, std::string_view name);
  const base::RawJson* get(const base::RawJson* obj, std::string_view name, base::JsonKind k) {
    return as(obj ? obj->Get(name) : nullptr, k, name);
  }
  std::string text(const base::RawJson* obj, std::string_view name);
  bool flag(const base::RawJson* obj, std::string_view name);
  // any is a member that may be any scalar, as text (scalar).
  std::string any(const base::RawJson* obj, std::string_view name);
  // fail records that name held got where want belongs, unless an error is already recorded.
  void fail(std::string_view name, std::string_view want, const base::RawJson& got);
};

}  // namespace releases
