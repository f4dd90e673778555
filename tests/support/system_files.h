#pragma once
// Files of this system replaced for the runs of the binary that a test starts: each run gets a
// private mount namespace (unshare --mount, as root) in which each given file or folder is mounted
// over the real one. Nothing outside that run sees them. What a system's resolver reads
// (/etc/resolv.conf, /etc/hosts, /etc/nsswitch.conf) and its trust store (/etc/ssl/certs) are
// chosen so for both Linux builds alike, without a variable that one of them would not read.

#include <string>
#include <vector>

#include "temp_dir.h"

namespace ruvo::test {

struct Replaced {
  std::string target;  ///< the system's path
  std::string source;  ///< what is mounted there
};

/// Why the system's files cannot be replaced here ("" when they can).
std::string cannotReplaceSystemFiles();

/// For RunOptions::launcher: the run sees each `source` at its `target`. A mount that fails
/// stops the run before the binary starts (exit status 97), so no run ever sees the real file.
std::vector<std::string> withSystemFiles(const std::vector<Replaced>& files);

/// The name OpenSSL looks the PEM certificate in `certFile` up by in a hashed folder
/// ("1a2b3c4d.0").
std::string hashedName(const std::string& certFile);

/// A copy of the system's /etc/ssl/certs (the bundle and the hashed links) to change for a test.
class TrustStoreCopy {
 public:
  TrustStoreCopy();
  const std::string& path() const { return dir_.path(); }
  /// Adds the PEM certificate in `certFile` to the bundle, ca-certificates.crt.
  void addToBundle(const std::string& certFile) const;
  /// Adds it to the folder under its hashed name only, as OpenSSL looks it up.
  void addHashed(const std::string& certFile) const;

 private:
  TempDir dir_;
};

}  // namespace ruvo::test
