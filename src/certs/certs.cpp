#include "certs/certs.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <atomic>
#include <mutex>
#include <thread>

extern "C" const unsigned char pv_root_bundle[];
extern "C" const unsigned char pv_root_bundle_end[];

namespace certs {

namespace {

std::atomic<bool> installed{false};

Store wrap(X509_STORE* s) { return Store(s, X509_STORE_free); }

}  // namespace

std::string_view bundle() {
  return std::string_view(reinterpret_cast<const char*>(pv_root_bundle),
                          pv_root_bundle_end - pv_root_bundle);
}

base::Result<int> AddPEM(X509_STORE* store, std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return base::Fail("out of memory");
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!infos) {
    ERR_clear_error();
    return base::Fail("no certificates in pem");
  }
  int n = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos); i++) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    // A certificate the store already holds is not an error.
    if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) n++;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  ERR_clear_error();
  if (n == 0) return base::Fail("no certificates in pem");
  return n;
}

base::Result<Store> FromPEM(std::string_view pem) {
  Store s = wrap(X509_STORE_new());
  auto n = AddPEM(s.get(), pem);
  if (!n) return n.error();
  return s;
}

namespace {

// The pool lives as long as the process and is never freed: the loading thread may still be
// finishing while the program exits, and a store freed under it (or after OpenSSL's own
// clean-up) crashes the exit.
const Store& pool() {
  static const Store* p = [] {
    Store s = wrap(X509_STORE_new());
    // Missing system roots leave the embedded bundle as the only anchors.
    X509_STORE_set_default_paths(s.get());
    ERR_clear_error();
    (void)AddPEM(s.get(), bundle());
    return new Store(std::move(s));
  }();
  return *p;
}

}  // namespace

Store Pool() { return pool(); }

void Install() {
  if (installed.exchange(true)) return;
  // Reading the system's roots and parsing the bundle takes a tenth of a second or more, which
  // would hold up the first frame. The pool is built on a thread of its own; a request that
  // needs it first waits for it (Pool is built under a once-only guard).
  //
  // The thread is joined at exit, and OpenSSL's own clean-up must not free what it uses before
  // then. OpenSSL is set up here without that clean-up (the end of the process frees its memory
  // anyway); when something set it up earlier, its exit handler was registered before the
  // joiner's and so runs after it. A call without options would register nothing at all: it
  // returns before the exit handler is set, which let the handler come after the joiner's.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  struct Joiner {
    std::thread t;
    ~Joiner() {
      if (t.joinable()) t.join();
    }
  };
  static Joiner loader{std::thread([] { (void)pool(); })};
}

bool Installed() { return installed; }

}  // namespace certs
