#pragma once
// A throw-away certificate authority made at start: a CA and a server certificate for
// 127.0.0.1, ::1 and localhost signed by it. Keys stay in memory; only the CA certificate
// (public) is written out, for clients to trust.
#include <string>

namespace qn::peer {

struct TestAuthority {
  std::string caCertificatePem;
  std::string serverCertificatePem;  // followed by nothing else; the chain is the CA alone
  std::string serverKeyPem;

  // Throws std::runtime_error when OpenSSL fails.
  static TestAuthority generate();
};

}  // namespace qn::peer
