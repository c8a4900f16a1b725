/*
 * Downloads a story's page, has Extract reduce it to blocks and refuses a result with too little
 * text. A failed download or parse is handed on with its own error.
 */
#include "article/article.h"
#include "net/net.h"

namespace article {

namespace {
constexpr size_t kMostPage = 6 << 20;
constexpr size_t kLeastText = 500;
}  // namespace

base::Result<std::vector<Block>> Fetch(const base::Context& ctx, const net::Client& client,
                                       std::string_view url, std::string_view userAgent) {
  auto resp = net::Get(ctx, client, url, kMostPage,
                       {{"User-Agent", std::string(userAgent)},
                        {"Accept", "text/html,application/xhtml+xml"},
                        {"Accept-Language", "en"}});
  if (!resp) return resp.error();
  // Relative addresses are resolved against the response's URL rather than the url argument.
  auto blocks = Extract(resp->Body, resp->URL);
  if (!blocks) return blocks.error();
  // Chars leaves out picture blocks, so captions cannot lift a page over the limit.
  if (Chars(*blocks) < kLeastText) return base::Fail("no readable article text");
  return blocks;
}

}  // namespace article
