/*
 * Builds a command line that mounts chosen files over the system's own in a private mount
 * namespace and then becomes the real program, and prepares a changed copy of the trust store to
 * mount that way. cannotReplaceSystemFiles() tells beforehand whether the namespace can be had.
 */
#include "system_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace ruvo::test {
namespace {

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quoted(const std::string& word) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the word, adds an escaped
  // one and reopens it: a'b becomes 'a'\''b'.
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string firstLine(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    for (int c = std::fgetc(pipe); c != EOF && c != '\n'; c = std::fgetc(pipe)) {
      out += static_cast<char>(c);
    }
    ::pclose(pipe);
  }
  return out;
}

}  // namespace

std::string cannotReplaceSystemFiles() {
  if (::geteuid() != 0) return "a private mount namespace needs root";
  if (!run("unshare --mount true >/dev/null 2>&1")) return "unshare --mount fails here";
  return {};
}

std::vector<std::string> withSystemFiles(const std::vector<Replaced>& files) {
  // The final "sh" becomes $0, so the pairs start at $1, source before target. Each mount shifts
  // two away until "--" is reached; that is shifted off too, and exec replaces the shell with the
  // program and arguments that follow.
  std::vector<std::string> launcher = {
      "/usr/bin/unshare",
      "--mount",
      "--",
      "/bin/sh",
      "-c",
      "while [ \"$1\" != -- ]; do mount --bind \"$1\" \"$2\" || exit 97; shift 2; done; shift; "
      "exec \"$@\"",
      "sh"};
  for (const Replaced& file : files) {
    launcher.push_back(file.source);
    launcher.push_back(file.target);
  }
  launcher.push_back("--");
  return launcher;
}

// The trailing "/." copies the folder's contents, not the folder itself, and -a keeps the hashed
// links as links.
TrustStoreCopy::TrustStoreCopy() { run("cp -a /etc/ssl/certs/. " + quoted(dir_.path())); }

void TrustStoreCopy::addToBundle(const std::string& certFile) const {
  std::ifstream in(certFile, std::ios::binary);
  const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::ofstream(path() + "/ca-certificates.crt", std::ios::binary | std::ios::app) << pem;
}

std::string hashedName(const std::string& certFile) {
  return firstLine("openssl x509 -hash -noout -in " + quoted(certFile)) + ".0";
}

void TrustStoreCopy::addHashed(const std::string& certFile) const {
  std::ifstream in(certFile, std::ios::binary);
  const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  dir_.write(hashedName(certFile), pem);
}

}  // namespace ruvo::test
