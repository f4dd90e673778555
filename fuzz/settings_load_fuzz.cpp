// libFuzzer target for loading the settings: any file content is loaded from a real settings file
// without a crash, and what was loaded survives a save-and-load round trip in the file format.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"
#include "config/settings_format.h"

namespace {

// A HOME of our own for the whole run, in memory where the system offers it (a disk makes each
// rewrite wait); nothing here ever contacts the address the settings name.
const std::string& settingsFile() {
  static const std::string file = [] {
    char inMemory[] = "/dev/shm/ruvo-settings-fuzz-XXXXXX";
    char onDisk[] = "/tmp/ruvo-settings-fuzz-XXXXXX";
    const char* home = ::mkdtemp(inMemory);
    if (home == nullptr) home = ::mkdtemp(onDisk);
    if (home == nullptr) std::abort();
    static const std::string made = home;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    ::setenv("HOME", home, 1);
    return ruvo::config::getConfigPath();
  }();
  return file;
}

// A new file each time: truncating one that still has unwritten data can wait for the disk.
void writeFile(const std::string& bytes) {
  ::unlink(settingsFile().c_str());
  std::ofstream out(settingsFile(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  writeFile(std::string(reinterpret_cast<const char*>(data), size));
  const ruvo::config::LoadedConfig loaded = ruvo::config::loadConfig();
  // Whatever the file held, what a save writes of it reads back the same, and is usable.
  writeFile(ruvo::config::encodeConfig(loaded.values));
  const ruvo::config::LoadedConfig again = ruvo::config::loadConfig();
  if (!(again.values == loaded.values) || !again.usable()) std::abort();
  return 0;
}
