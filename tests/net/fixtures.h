// Test fixtures for the HTTP client: a certificate authority made at test time and cpp-httplib
// servers on 127.0.0.1.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <thread>

namespace nettest {

// Owns both OpenSSL handles and frees them once. Copying is deleted because two copies would free
// the same key and certificate twice. The free functions accept null, so a default-made one can be
// destroyed too.
struct KeyCert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  KeyCert() = default;
  KeyCert(const KeyCert&) = delete;
  KeyCert& operator=(const KeyCert&) = delete;
  ~KeyCert() {
    EVP_PKEY_free(key);
    X509_free(cert);
  }
  // Holds the certificate alone, not the key. The memory BIO owns the bytes p points at, so they
  // are copied into s before BIO_free.
  std::string PEM() const {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert);
    char* p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    std::string s(p, static_cast<size_t>(n));
    BIO_free(b);
    return s;
  }
};

// The context gives the value parser both certificates: "hash" reads the key of x, "keyid" reads
// the issuer. X509_add_ext stores a copy, so e is freed here.
inline void addExt(X509* x, X509* issuer, int nid, const char* value) {
  X509V3_CTX c;
  X509V3_set_ctx(&c, issuer, x, nullptr, nullptr, 0);
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &c, nid, value);
  X509_add_ext(x, e, -1);
  X509_EXTENSION_free(e);
}

// makeCert makes a certificate for cn, signed by issuer or, when issuer is null, by itself.
// A leaf names localhost, news.test, other.test and 127.0.0.1.
inline std::unique_ptr<KeyCert> makeCert(const char* cn, bool ca, const KeyCert* issuer) {
  // Shared by all calls, so no two certificates of one issuer get the same serial number.
  static long serial = 1;
  auto kc = std::make_unique<KeyCert>();
  kc->key = EVP_EC_gen("P-256");
  X509* x = kc->cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, kc->key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer ? issuer->cert : x;
  X509_set_issuer_name(x, X509_get_subject_name(signer));
  // Needs the public key set above, as the identifier is a hash of it.
  addExt(x, signer, NID_subject_key_identifier, "hash");
  if (ca) {
    addExt(x, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExt(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExt(x, signer, NID_basic_constraints, "CA:FALSE");
    addExt(x, signer, NID_ext_key_usage, "serverAuth");
    addExt(x, signer, NID_subject_alt_name,
           "DNS:localhost,DNS:news.test,DNS:other.test,IP:127.0.0.1");
  }
  if (issuer) addExt(x, signer, NID_authority_key_identifier, "keyid");
  // Signing comes last because the signature covers every field and extension set before it.
  X509_sign(x, issuer ? issuer->key : kc->key, EVP_sha256());
  return kc;
}

// Serve runs srv on a free loopback port until destroyed.
struct Serve {
  httplib::Server& srv;
  int port = 0;
  std::thread t;
  explicit Serve(httplib::Server& s) : srv(s) {
    port = srv.bind_to_any_port("127.0.0.1");
    // Binding came first, so port is already known. The thread keeps this and srv, so both must
    // stay in place until the join.
    t = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Serve() {
    // stop makes listen_after_bind return; without it the join would wait forever.
    srv.stop();
    t.join();
  }
  std::string Base(const char* scheme = "http", const char* host = "127.0.0.1") const {
    return std::string(scheme) + "://" + host + ":" + std::to_string(port);
  }
};

}  // namespace nettest
