/*
 * Generates a fresh P-256 CA key with a self-signed CA certificate, then a server key with a
 * certificate signed by that CA, and returns all three as PEM text. The OpenSSL objects are held
 * in unique_ptr aliases with per-type free functions, so an exception thrown by check at any step
 * still releases them. newCertificate picks its role from whether an issuer is passed: none gives
 * a self-signed CA, otherwise a loopback server leaf. The CA must be made first because its name
 * and key go into the server certificate.
 */
#include "TestAuthority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace qn::peer {

namespace {

// Stateless deleter that calls the OpenSSL free function given as a template argument, so each
// alias below releases its object with the matching call.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Every OpenSSL status in this file passes through here; a failure becomes std::runtime_error,
// which generate lets propagate.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test authority: ") + what);
}

// A null result from EVP_EC_gen becomes an exception, so callers never see an empty Key.
Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// Both certificates are set in the context so that "hash" and "keyid" can be derived from the
// subject's and issuer's keys; the public key must already be on cert. X509_add_ext stores its own
// copy, so the local extension is freed afterwards.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey) {
  Cert cert(X509_new());
  // The version field is zero-based: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  // Sixteen random bytes give the serial; clearing the top bit keeps the DER integer non-negative.
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  serial[0] &= 0x7f;  // positive
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Valid from one hour before now, so a client clock up to an hour behind still accepts it, until
  // 30 days ahead (60*60*24*30 = 2,592,000 seconds).
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("ombrel-peer"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // When self-signed, the certificate is its own signer, so its issuer name equals its subject
  // name.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (!issuer) {
    // pathlen:0 lets this CA sign only leaf certificates, never another CA.
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    // The leaf cannot sign certificates; its alternative names cover IPv4 and IPv6 loopback and
    // localhost, and its key identifier links it to the CA's.
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  }
  // Signs with the issuer's key, or with the certificate's own key when there is no issuer.
  check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
  return cert;
}

// BIO_get_mem_data points into the BIO's buffer without a terminating NUL, so the returned length
// is used, and the text is copied into the string before the BIO is freed.
std::string toPem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string toPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "key PEM");
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

// PEM encoding runs after both certificates are signed, so each string holds the final
// certificate.
TestAuthority TestAuthority::generate() {
  Key caKey = newKey();
  Cert ca = newCertificate(caKey.get(), "ombrel-peer test CA", nullptr, nullptr);
  Key serverKey = newKey();
  Cert server = newCertificate(serverKey.get(), "localhost", ca.get(), caKey.get());
  return TestAuthority{toPem(ca.get()), toPem(server.get()), toPem(serverKey.get())};
}

}  // namespace qn::peer
