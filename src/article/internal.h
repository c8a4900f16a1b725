// The steps of article extraction, shared between the package's files and its tests.
#pragma once

#include <gumbo.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "article/block.h"
#include "article/html.h"
#include "base/html.h"
#include "base/result.h"

namespace article {

// Blocks longer than this are not kept, and the region measure stops reading them there.
inline constexpr size_t kLongestBlock = 4000;
// A picture without a figure around it counts when it is at least this wide.
inline constexpr int64_t kLeastImgWidth = 400;

// scores adds each long paragraph's length to its nearest ancestors, decreasing by a quarter per
// step, and weighs each element's sum by the share of its text outside links; the elements come in
// the order they were first scored. Loose lines of text count as paragraphs, the text of links
// within a paragraph does not, and page furniture is passed over.
std::vector<std::pair<const GumboNode*, int64_t>> scores(const GumboNode* document,
                                                         bool hints = true);

// bestArticle is the "article" element whose collection holds the most text (the first of equals),
// with that amount in total; null when every collection is empty. Article elements inside page
// furniture or a link list (comments, teasers) are not considered. lists is the document's
// linkLists.
const GumboNode* bestArticle(const GumboNode* document, const Nodes& lists, size_t& total,
                             bool hints = true);
// extractPage is Extract, parsing the page with its raw text kept or dropped: no text or picture
// comes from the raw text Extract drops, which the tests check on real pages.
base::Result<std::vector<Block>> extractPage(std::string_view input, std::string_view base,
                                             base::RawText raw);
// extract finds the page's article region and collects it.
std::vector<Block> extract(const GumboNode* document, std::string_view base);
// collect turns a region into blocks in reading order, passing over the link lists below it
// (lists holds them, as linkLists of the region or of the whole document gives them); several
// regions are collected one after the other, as one. Without hints, class and id names do not mark
// page furniture or galleries: some pages give those names to the wrappers of their story.
std::vector<Block> collect(const GumboNode* region, const Nodes& lists, std::string_view base,
                           bool hints = true);
std::vector<Block> collect(std::span<const GumboNode* const> regions, const Nodes& lists,
                           std::string_view base, bool hints = true);
// keep accepts or rejects one text block.
bool keep(std::string_view text, bool heading, bool listItem);
// keepBlock accepts or rejects the text of a text block or, for a null n, of loose text; links is
// how much of the text lies in links. A data row is kept whatever its length, for a table of
// figures is read row by row.
bool keepBlock(const GumboNode* n, std::string_view text, size_t links);

// The widest the reader draws a picture: the text column on the larger tablet held sideways
// (ui's Setup caps it at 1400 pixels; it is 1360 upright).
inline constexpr int64_t kShownWidth = 1400;

// findImg is the address of the first usable picture in the element's subtree, or empty: spacers,
// placeholders and sources for narrow screens are passed over, and pictures inside "noscript" are
// read only when no other one is usable.
std::string findImg(const GumboNode* n, std::string_view base);
// fallbackOf is the "noscript" that follows an img as its stand-in for browsers without scripts, or
// null.
const GumboNode* fallbackOf(const GumboNode* img);
// noscriptPicture reports a "noscript" that a collection reads as a picture: it holds an img
// at least kLeastImgWidth wide and is not the stand-in of an img that counts on its own.
bool noscriptPicture(const GumboNode* n);
// picturesIn lists, in document order, the pictures a collection takes from inside a text block:
// "picture" elements and the imgs and "noscript" stand-ins it would take outside one. Skipped
// elements and page furniture are passed over.
std::vector<const GumboNode*> picturesIn(const GumboNode* block, bool hints = true);
// fromSrcset chooses a candidate of a source set: the smallest at least kShownWidth wide, else
// the widest.
std::string fromSrcset(std::string_view list);
// placeholder reports an address whose file name marks the stand-in a page shows until a script
// loads the real picture ("blank.png", "lazyload-placeholder.jpg", "1x1-white.jpg").
bool placeholder(std::string_view address);
// resolve makes an absolute http(s) address of a picture reference, or empty when unusable.
std::string resolve(std::string_view base, std::string_view address);
// caption is the text of the first non-empty "figcaption" below the element, cut to 260 characters.
std::string caption(const GumboNode* n);
// ogImage is the page's declared share picture, unresolved, or empty.
std::string ogImage(const GumboNode* document);

}  // namespace article
