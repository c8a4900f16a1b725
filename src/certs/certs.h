// Package certs holds the trusted roots of every HTTPS request: the system's root certificates
// plus a bundle embedded in the program, so that a tablet with an old or empty store still
// verifies the sites it reads. Verification itself is never turned off.
#pragma once

#include <openssl/x509.h>

#include <memory>
#include <string_view>

#include "base/result.h"

namespace certs {

// A shared root store; OpenSSL stores are safe to read from many connections at once.
using Store = std::shared_ptr<X509_STORE>;

// Pool returns the root pool: the system's roots plus the embedded bundle, built once.
Store Pool();

// Install makes HTTPS clients that have no roots of their own trust Pool(). It returns at once
// and builds the pool in the background; the first client to need it waits for it.
void Install();
// Installed reports whether Install ran.
bool Installed();

// FromPEM makes a store holding only the certificates of pem ("no certificates in pem" if none).
base::Result<Store> FromPEM(std::string_view pem);
// AddPEM adds the certificates of pem to store and returns how many it read.
base::Result<int> AddPEM(X509_STORE* store, std::string_view pem);

// bundle returns the embedded PEM bundle.
std::string_view bundle();

}  // namespace certs
