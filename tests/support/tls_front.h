#pragma once
// nghttpx in front of a service on 127.0.0.1: a real TLS server that speaks HTTP/2 by ALPN (or
// HTTP/1.1 only), with a certificate for 127.0.0.1, localhost and ruvo.test signed by a test
// authority made for this process. Its access log tells which protocol and which client connection
// carried each request. Destruction stops it.

#include <sys/types.h>

#include <string>
#include <vector>

#include "daemon.h"
#include "run_ruvo.h"

namespace ruvo::test {

/// Where the test certificates are: made once per process with the openssl command.
struct TestCertificates {
  std::string caFile;     ///< the authority's certificate: what a client trusts
  std::string serverKey;  ///< for 127.0.0.1, localhost and ruvo.test, signed by the authority
  std::string serverCert;
  std::string selfSignedKey;  ///< for 127.0.0.1, signed by nobody but itself
  std::string selfSignedCert;
  /// Signed by the authority, no alternative names, and a subject name that holds ESC and BEL
  /// ("ev<ESC>]0;owned<BEL>il"), which a client names when it refuses the certificate.
  std::string controlCharactersKey;
  std::string controlCharactersCert;
};
const TestCertificates& testCertificates();

class TlsFront {
 public:
  struct Options {
    bool http1Only = false;
    bool selfSigned = false;
    bool controlCharacters = false;  ///< serve the certificate with ESC and BEL in its name
    bool tls11Only = false;          ///< speak TLS 1.1 and nothing newer
  };
  struct Logged {
    std::string alpn;        ///< "h2" or "http/1.1"
    std::string clientPort;  ///< one per client connection
    std::string path;
  };

  TlsFront(int backendPort, Options options);

  /// Whether nghttpx is up and accepting connections.
  bool ready() const { return port_ != 0; }
  int port() const { return port_; }
  /// "https://127.0.0.1:PORT/v1"
  std::string baseUrl() const;
  std::vector<Logged> log() const;
  /// Waits, for two seconds at most, until the log holds `entries` requests.
  bool waitForLog(std::size_t entries) const;
  /// The client connections that carried the logged requests.
  std::size_t connections() const;

 private:
  TempDir dir_;
  Daemon nghttpx_;
  int port_ = 0;
};

}  // namespace ruvo::test
