// The all-in-one Linux binary in a root that holds nothing but itself and what each case puts
// beside it: no shared library, no NSS module, no configuration of any TLS library. It must find
// the certificate authority where the distribution keeps it and stream an answer over TLS.

#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "system_files.h"
#include "tls_front.h"

namespace ruvo::test {
namespace {

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 64-bit ELF executable with no program interpreter: nothing is loaded besides it.
bool isStaticElf(const std::string& bytes) {
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header) return false;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    return false;
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr program;
    const std::size_t at = header.e_phoff + std::size_t{i} * header.e_phentsize;
    if (at + sizeof program > bytes.size()) return false;
    std::memcpy(&program, bytes.data() + at, sizeof program);
    if (program.p_type == PT_INTERP) return false;
  }
  return true;
}

struct EmptyRootCase {
  const char* name;
  std::string authorityAt;  ///< where the root holds the test authority; "" for nowhere
  std::string host;
  std::vector<std::string> env;
  std::string hosts;  ///< the root's /etc/hosts; "" for none
  bool trusted;
};

class EmptyRootTest : public E2eTest {
 protected:
  void SetUp() override {
    if (targetIsWindows()) GTEST_SKIP() << "a Linux root";
    program_ = fileBytes(targetProgram());
    if (!isStaticElf(program_)) {
      GTEST_SKIP() << "the binary under test loads shared libraries: it needs its system's root";
    }
    if (::geteuid() != 0) GTEST_SKIP() << "chroot needs root";
    ASSERT_FALSE(testCertificates().caFile.empty()) << "openssl could not make test certificates";
    service_.setHandler([](const RecordedRequest&) {
      return Reply::stream(
          {contentEvent("\"dari\""), contentEvent("\" akar\""), "data: [DONE]\n\n"});
    });
  }

  std::string program_;
};

TEST_F(EmptyRootTest, StreamsOverTlsWithTheAuthorityWhereTheSystemKeepsIt) {
  TlsFront front(service_.port(), {});
  ASSERT_TRUE(front.ready());
  const std::string authority = fileBytes(testCertificates().caFile);
  const std::string hashed = hashedName(testCertificates().caFile);
  const EmptyRootCase cases[] = {
      {"Fedora's bundle", "etc/pki/tls/certs/ca-bundle.crt", "127.0.0.1", {}, "", true},
      {"Fedora's hashed folder alone",
       "etc/pki/ca-trust/extracted/pem/directory-hash/" + hashed,
       "127.0.0.1",
       {},
       "",
       true},
      {"Debian's hashed folder alone", "etc/ssl/certs/" + hashed, "127.0.0.1", {}, "", true},
      {"Alpine's bundle", "etc/ssl/cert.pem", "127.0.0.1", {}, "", true},
      {"a bundle named by SSL_CERT_FILE",
       "opt/corp/ca.pem",
       "127.0.0.1",
       {"SSL_CERT_FILE=/opt/corp/ca.pem"},
       "",
       true},
      {"a name from /etc/hosts, no NSS",
       "etc/ssl/certs/ca-certificates.crt",
       "localhost",
       {},
       "127.0.0.1 localhost\n",
       true},
      {"no authority anywhere", "", "127.0.0.1", {}, "", false},
  };
  for (const EmptyRootCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    root.write("ruvo", program_);
    ASSERT_EQ(::chmod((root.path() + "/ruvo").c_str(), 0755), 0);
    if (!c.authorityAt.empty()) root.write(c.authorityAt, authority);
    if (!c.hosts.empty()) root.write("etc/hosts", c.hosts);
    writeSettings(root, "https://" + c.host + ":" + std::to_string(front.port()) + "/v1", "k");

    RunOptions options;
    options.home = "/";
    options.extraEnv = c.env;
    options.launcher = {"/usr/sbin/chroot", root.path()};
    if (const std::string emulator = targetEmulator(); !emulator.empty()) {
      // The emulator is a static program too: it goes into the root, where it was outside.
      root.write(emulator.substr(1), fileBytes(emulator));
      ASSERT_EQ(::chmod((root.path() + emulator).c_str(), 0755), 0);
      options.launcher.push_back(emulator);
    }
    options.binary = "/ruvo";
    const RunResult r = runRuvo({"halo"}, options);
    EXPECT_FALSE(r.timedOut);
    if (c.trusted) {
      EXPECT_EQ(r.out, "dari akar\n");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exitCode, 0);
    } else {
      // Refused, and said so where every failure of a request is said.
      EXPECT_EQ(r.out.find("dari"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("certificate"), std::string::npos) << r.out;
    }
  }
  EXPECT_EQ(service_.requestCount(), 6u);
}

}  // namespace
}  // namespace ruvo::test
