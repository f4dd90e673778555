#pragma once
// The user's settings: one small JSON file, ~/.ruvo/config.json, the program's only persisted
// state. Loading never fails (the defaults stand in for whatever the file does not give); saving
// replaces the file atomically and tells the caller whether it worked.

#include <string>

namespace ruvo::config {

struct Config {
  std::string BaseURL;
  std::string APIKey;
  std::string Model;

  bool operator==(const Config&) const = default;
};

/// "https://<service host>/v1", an empty key and the model "ruvo".
Config defaultConfig();

/// The service's host, a build setting (also used for the pricing page address).
const char* serviceHost();

/// The full path of the settings file: the home directory (or, when it is unknown, the current
/// directory) joined with ".ruvo/config.json", cleaned. Makes the settings directory with its
/// parents (0755) where it is missing; a failure to make it is ignored.
std::string getConfigPath();

/// The defaults with the settings file's values laid over them. Silent: any failure to read or
/// decode the file gives the defaults (a wrongly typed or null value keeps just that default). A
/// file or folder that another user could have changed, a file over 1 MiB and one that cannot be
/// read count as absent.
Config loadConfig();

/// The settings file's exact bytes for `cfg`: the braces and one member a line, in the order of
/// the field list, no line end after the closing brace.
std::string encodeConfig(const Config& cfg);

struct SaveResult {
  bool ok = false;
  std::string path;   ///< the settings file
  std::string cause;  ///< why it failed, when !ok
};

/// Writes `cfg` to the settings file. The file is replaced atomically (a temporary file in the
/// same directory, flushed to disk, renamed over it), so a crash or a failure leaves either the old
/// or the new record, never a mix; what an earlier interrupted save left behind is removed. The
/// file is always 0600. A symlinked file is written through to its target only when that is a
/// regular file or missing. A folder or file that another user could change is refused, and so is
/// a file that exists but cannot be read now, or could not be read by this run's loadConfig()
/// (what it holds would be lost unseen); one that was read but could not be used is kept as
/// "config.json.bak" first. Prints nothing.
SaveResult saveConfig(const Config& cfg);

}  // namespace ruvo::config
