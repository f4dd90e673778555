/*
 * Runs nghttpx on loopback as a TLS front for a plain HTTP port and reads its access log back. The
 * openssl command makes the certificates once, and every front in the process shares them; the
 * options choose which pair a front shows and which protocols it speaks. port_ is set only when
 * nghttpx is listening.
 */
#include "tls_front.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include "sockets.h"

namespace ruvo::test {
namespace {

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

TestCertificates makeCertificates(const std::string& dir) {
  // -nodes leaves the keys unencrypted, so neither openssl nor nghttpx stops to ask for a
  // passphrase.
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  const std::string quiet = " >/dev/null 2>&1";
  TestCertificates c{dir + "/ca.pem",   dir + "/server.key", dir + "/server.pem", dir + "/self.key",
                     dir + "/self.pem", dir + "/odd.key",    dir + "/odd.pem"};
  // The order matters: the authority comes first because it signs the server's and the odd
  // certificate, and each request must exist before it is signed. The first failure ends the
  // chain. The odd certificate's name holds an escape and a bell byte, which printf makes in the
  // shell.
  const bool ok =
      run("openssl req -x509 " + ec + "-keyout " + dir + "/ca.key -out " + c.caFile +
          " -days 2 -subj /CN=ruvo-test-authority" + quiet) &&
      run("openssl req " + ec + "-keyout " + c.serverKey + " -out " + dir +
          "/server.csr -subj /CN=127.0.0.1" + quiet) &&
      run("printf 'subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:ruvo.test\\n' > " + dir +
          "/san.ext") &&
      run("openssl x509 -req -in " + dir + "/server.csr -CA " + c.caFile + " -CAkey " + dir +
          "/ca.key -CAcreateserial -days 2 -extfile " + dir + "/san.ext -out " + c.serverCert +
          quiet) &&
      run("openssl req -x509 " + ec + "-keyout " + c.selfSignedKey + " -out " + c.selfSignedCert +
          " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1" + quiet) &&
      run("openssl req " + ec + "-keyout " + c.controlCharactersKey + " -out " + dir +
          "/odd.csr -utf8 -subj \"/CN=ev$(printf '\\033')]0;owned$(printf '\\007')il\"" + quiet) &&
      run("openssl x509 -req -in " + dir + "/odd.csr -CA " + c.caFile + " -CAkey " + dir +
          "/ca.key -CAcreateserial -days 2 -out " + c.controlCharactersCert + quiet);
  // An empty caFile is how the TlsFront constructor learns that a step failed.
  return ok ? c : TestCertificates{};
}

}  // namespace

const TestCertificates& testCertificates() {
  // Never deleted, so the key files are still there for a front that outlives other static objects
  // at exit.
  static TempDir* dir = new TempDir();
  static const TestCertificates certificates = makeCertificates(dir->path());
  return certificates;
}

TlsFront::TlsFront(int backendPort, Options options) {
  const TestCertificates& certs = testCertificates();
  if (certs.caFile.empty()) return;
  const int port = closedPort();
  std::vector<std::string> args = {
      "nghttpx",
      "--conf=/dev/null",
      // The fake service's redirects must reach the client as they were sent.
      "--no-location-rewrite",
      "--frontend=127.0.0.1," + std::to_string(port),
      "--backend=127.0.0.1," + std::to_string(backendPort),
      "--workers=1",
      "--no-ocsp",
      "--accesslog-file=" + dir_.path() + "/access.log",
      "--accesslog-format=$alpn $remote_port $path",
      "--errorlog-file=" + dir_.path() + "/error.log",
      "--pid-file=" + dir_.path() + "/pid",
      options.selfSigned ? certs.selfSignedKey : certs.serverKey,
      options.selfSigned ? certs.selfSignedCert : certs.serverCert,
  };
  // Replaces the last two arguments, key then certificate, so it must come before any further
  // option is appended. It wins over selfSigned when both are set.
  if (options.controlCharacters) {
    args[args.size() - 2] = certs.controlCharactersKey;
    args[args.size() - 1] = certs.controlCharactersCert;
  }
  if (options.http1Only) args.push_back("--npn-list=http/1.1");
  // Recent OpenSSL refuses TLS 1.1 above security level 0, so the cipher string lowers the level
  // as well.
  if (options.tls11Only) {
    args.push_back("--tls-min-proto-version=TLSv1.1");
    args.push_back("--tls-max-proto-version=TLSv1.1");
    args.push_back("--ciphers=DEFAULT@SECLEVEL=0");
  }
  if (nghttpx_.start(std::move(args)) && nghttpx_.awaitListening(port, 200)) port_ = port;
}

std::string TlsFront::baseUrl() const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/v1";
}

// A line "h2 50412 /v1/models" gives alpn, clientPort and path in that order.
std::vector<TlsFront::Logged> TlsFront::log() const {
  std::vector<Logged> out;
  std::istringstream lines(dir_.read("access.log"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Logged entry;
    fields >> entry.alpn >> entry.clientPort >> entry.path;
    out.push_back(entry);
  }
  return out;
}

// Polls up to 200 times, 10 ms apart, about two seconds in all. More entries than asked for also
// count as success.
bool TlsFront::waitForLog(std::size_t entries) const {
  for (int i = 0; i < 200; ++i) {
    if (log().size() >= entries) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Requests on one connection share the client's port, so distinct ports are counted: 50412, 50412,
// 50416 makes 2. A connection that logged no request is not counted.
std::size_t TlsFront::connections() const {
  std::set<std::string> ports;
  for (const Logged& entry : log()) ports.insert(entry.clientPort);
  return ports.size();
}

}  // namespace ruvo::test
