/*
 * Gives a test its own directory under /tmp and works on files in it by relative path. The
 * constructor fixes path_, which the other methods prefix to their argument, and the destructor
 * deletes the whole tree.
 */
#include "temp_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace ruvo::test {
namespace {

// Removes `path` and everything below it, making directories writable first: tests take write
// and search permission away to provoke failures.
void removeTree(const std::string& path) {
  struct stat info {};
  // lstat() sees a symbolic link as itself, so the link is unlinked and its target is left alone.
  if (::lstat(path.c_str(), &info) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  ::chmod(path.c_str(), 0700);
  if (DIR* dir = ::opendir(path.c_str())) {
    // Names are collected and the directory closed before recursing, so nothing is deleted during
    // the readdir() walk and nesting does not pile up open handles.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) removeTree(path + "/" + name);
  }
  ::rmdir(path.c_str());
}

}  // namespace

TempDir::TempDir() {
  // A writable array, because mkdtemp() replaces the X's in place.
  char pattern[] = "/tmp/ruvo-test-XXXXXX";
  // Without it a test would work in "/" instead: nothing can go on.
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("cannot make a temporary directory");
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (!path_.empty()) removeTree(path_);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
  // An absolute right-hand side would replace path_ altogether, so `relative` must not start with
  // a slash.
  const std::filesystem::path file = std::filesystem::path(path_) / relative;
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream stream(path_ + "/" + relative, std::ios::binary);
  if (!stream) return {};
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

bool TempDir::exists(const std::string& relative) const {
  struct stat info {};
  // A dangling symbolic link counts as existing.
  return ::lstat((path_ + "/" + relative).c_str(), &info) == 0;
}

}  // namespace ruvo::test
