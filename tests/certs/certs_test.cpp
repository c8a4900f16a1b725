#include "certs/certs.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <thread>
#include <vector>

namespace certs {
namespace {

// firstCert parses the first certificate of pem.
X509* firstCert(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return x;
}

bool verifies(X509_STORE* store, X509* cert) {
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, cert, nullptr);
  bool ok = X509_verify_cert(ctx) == 1;
  X509_STORE_CTX_free(ctx);
  return ok;
}

TEST(Bundle, IsEmbeddedPEM) {
  auto b = bundle();
  EXPECT_EQ(b.substr(0, 27), "-----BEGIN CERTIFICATE-----");
  size_t n = 0;
  for (size_t at = 0; (at = b.find("-----BEGIN CERTIFICATE-----", at)) != b.npos; at++) n++;
  EXPECT_GT(n, 100u);
  auto s = FromPEM(b);
  ASSERT_TRUE(s) << s.error().msg;
}

TEST(Pool, TrustsEmbeddedRootsAndIsBuiltOnce) {
  std::vector<X509_STORE*> seen(4);
  std::vector<std::thread> ts;
  for (auto& p : seen) ts.emplace_back([&p] { p = Pool().get(); });
  for (auto& t : ts) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);

  X509* root = firstCert(bundle());
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(verifies(Pool().get(), root));
  // A store without it does not trust it.
  auto empty = Store(X509_STORE_new(), X509_STORE_free);
  EXPECT_FALSE(verifies(empty.get(), root));
  X509_free(root);
}

TEST(Install, ReturnsAtOnceAndThePoolFollows) {
  // Install leaves the loading to a thread of its own; a client asking for the pool meanwhile
  // waits for the whole pool, never a half-built one.
  Install();
  EXPECT_TRUE(Installed());
  X509* root = firstCert(bundle());
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(verifies(Pool().get(), root));
  X509_free(root);
  Install();  // a second call changes nothing
  EXPECT_TRUE(Installed());
}

TEST(FromPEM, RejectsTextWithoutCertificates) {
  for (std::string_view bad : {"", "hello", "-----BEGIN CERTIFICATE-----\nAAAA\n"}) {
    auto s = FromPEM(bad);
    ASSERT_FALSE(s) << bad;
    EXPECT_EQ(s.error().msg, "no certificates in pem");
  }
}

TEST(Install, MarksInstalled) {
  Install();
  EXPECT_TRUE(Installed());
}

}  // namespace
}  // namespace certs
