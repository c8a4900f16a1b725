/*
 * Converts blocks to and from JSON, leaving out a false Heading and an empty Image while Text is
 * written even when empty.
 */
#include "article/block.h"

namespace article {

void to_json(base::OrderedJson& j, const Block& b) {
  j = base::OrderedJson::object();
  if (b.Heading) j["Heading"] = true;
  if (!b.Image.empty()) j["Image"] = b.Image;
  j["Text"] = b.Text;
}

void from_json(const base::Json& j, Block& b) {
  // Clears whatever the caller's block held, so input that is not an object yields an empty block,
  // not stale fields.
  b = Block{};
  if (!j.is_object()) return;
  b.Heading = base::JsonBool(j, "Heading");
  b.Image = base::JsonString(j, "Image");
  b.Text = base::JsonString(j, "Text");
}

}  // namespace article
