/*
 * Fetches pages over HTTP from a local server and checks the blocks or the error that comes back.
 * One server serves the whole suite; its routes are a story, a redirect to it, a page with too
 * little text and a 404.
 */
#include <gtest/gtest.h>

#include "article/article.h"
#include "net/fixtures.h"
#include "page.h"

namespace article {
namespace {

using nettest::Serve;

const std::string kPage = "<article><figure><img src=\"pic.jpg\"></figure><p>" + text(300) +
                          "</p><p>" + text(300) + "</p></article>";

class FetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    srv = new httplib::Server;
    // The handler stores the headers before its response is sent, so a test may read seen once
    // fetch has returned.
    srv->Get("/news/story", [](const httplib::Request& q, httplib::Response& r) {
      seen = q.get_header_value("User-Agent") + "|" + q.get_header_value("Accept") + "|" +
             q.get_header_value("Accept-Language");
      r.set_content(kPage, "text/html");
    });
    srv->Get("/moved",
             [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/news/story"); });
    srv->Get("/front", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<article><p>" + text(450) + "</p></article>", "text/html");
    });
    srv->Get("/gone", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    run = new Serve(*srv);
  }
  static void TearDownTestSuite() {
    // The reverse of the setup order: run was built on *srv, so it has to go first.
    delete run;
    delete srv;
  }
  static base::Result<std::vector<Block>> fetch(const std::string& path) {
    return Fetch(base::Background(), net::NewClient(), run->Base() + path, "TestAgent/1");
  }

  static inline httplib::Server* srv;
  static inline Serve* run;
  static inline std::string seen;
};

TEST_F(FetchTest, ResolvesAgainstTheFinalAddress) {
  auto got = fetch("/moved");
  ASSERT_TRUE(got) << got.error().msg;
  EXPECT_EQ(seen, "TestAgent/1|text/html,application/xhtml+xml|en");
  ASSERT_EQ(got->size(), 3u);
  // The picture is relative, so this tells the two addresses apart: against /moved it would be
  // /pic.jpg, against the redirect's target it is /news/pic.jpg.
  EXPECT_EQ((*got)[0].Image, run->Base() + "/news/pic.jpg");
  EXPECT_EQ(Chars(*got), 600u);
}

TEST_F(FetchTest, Failures) {
  // The page loads, but its 450 bytes are too few here, while the 600 of the story page pass.
  auto got = fetch("/front");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().msg, "no readable article text");
  got = fetch("/gone");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().msg, "HTTP 404");
}

}  // namespace
}  // namespace article
