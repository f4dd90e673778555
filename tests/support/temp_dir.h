#pragma once
// A fresh temporary directory for one test.

#include <string>

namespace ruvo::test {

/// A fresh temporary directory, removed with its contents on destruction. The test program ends
/// when none can be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// Writes `bytes` to `relative` under this directory, making parent directories.
  void write(const std::string& relative, const std::string& bytes) const;
  /// The bytes of `relative`, or "" if it cannot be read.
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace ruvo::test
