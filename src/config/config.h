#pragma once
// The user's settings: one small JSON file, ~/.ruvo/config.json, the program's only persisted
// state. Loading gives the defaults with the file's values laid over them, and says when a file
// that is there cannot be used; saving replaces the file atomically, never over something the
// load did not see, and tells the caller whether it worked.

#include <optional>
#include <string>

#include "base/json_read.h"

namespace ruvo::config {

struct Config {
  std::string BaseURL;
  std::string APIKey;
  std::string Model;

  bool operator==(const Config&) const = default;
};
// The settings file's keys, in the order the file lists them: reading, writing and a save's
// merge (withChanges) all follow this list.
constexpr auto fieldsOf(const Config*) {
  return json::fields(json::field<&Config::BaseURL>("base_url"),
                      json::field<&Config::APIKey>("api_key"),
                      json::field<&Config::Model>("model"));
}

/// "https://<service host>/v1", an empty key and the model "ruvo".
Config defaultConfig();

/// The service's host, a build setting (also used for the pricing page address).
const char* serviceHost();

/// The full path of the settings file: the home directory (or, when it is unknown, the current
/// directory) joined with ".ruvo/config.json", cleaned. Makes the settings directory with its
/// parents (0755) where it is missing; a failure to make it is ignored here (a save says it).
std::string getConfigPath();

/// What this run's load found.
struct LoadedConfig {
  Config values;        ///< the settings in use: the defaults with the file's values laid over
  std::string path;     ///< the settings file
  std::string problem;  ///< why a settings file that is there cannot be used; "" when it can be
  /// The file's bytes as the load read them; none when there was no file (or one that counts as
  /// absent). A save replaces the file only while it still holds them.
  std::optional<std::string> found;

  bool usable() const { return problem.empty(); }
};

/// Loads the settings. A file that exists but cannot be used gives the defaults and a `problem`
/// that says why: it cannot be read (no right to, another program holding it, an I/O error,
/// something other than a file in its place), it is over 1 MiB, or it is not one JSON object
/// (where its syntax breaks, a byte-order mark, text after the object, another kind of value). An
/// empty file, white space alone and a lone null are no settings; a member of the wrong type or
/// null keeps its default. A file or folder that another user could have changed counts as
/// absent. Prints nothing.
LoadedConfig loadConfig();

struct SaveResult {
  bool ok = false;
  std::string path;   ///< the settings file
  std::string cause;  ///< why it failed, when !ok
};

/// Writes `cfg`, the loaded values with the fields a command changed, to the settings file. The
/// file is replaced atomically (a temporary file in the same directory, flushed to disk, renamed
/// over it), so a crash or a failure leaves either the old or the new record, never a mix; what an
/// earlier interrupted save left behind is removed. The file is always 0600. A symlinked file is
/// written through to its target only when that is a regular file or missing. Refused, with the
/// file left byte for byte as it was: a file the load could not use (its problem is the cause),
/// and a folder or file another user could change. Right before the replace the file must still
/// hold what the load read: when another program has rewritten it, the changed fields are laid
/// over its new content (which must read as settings: a file half written is waited for briefly,
/// then the save fails). Prints nothing.
SaveResult saveConfig(const LoadedConfig& loaded, const Config& cfg);

}  // namespace ruvo::config
