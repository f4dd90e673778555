#pragma once
// The settings file's format both ways: what its bytes mean (the settings they hold, or why they
// cannot be used) and the bytes a save writes.

#include <string>
#include <string_view>

#include "config/config.h"

namespace ruvo::config {

struct SettingsReading {
  Config values;        ///< the defaults with the file's values laid over them
  std::string problem;  ///< why the bytes cannot be used as settings; "" when they can
  bool blank = false;   ///< nothing but white space (or nothing at all): no settings
};

/// Reads the bytes of a settings file over the defaults. Nothing at all, white space alone and a
/// lone null are no settings; an object gives its members (one of the wrong type keeps its
/// default). Anything else cannot be used, and `problem` says why, for a person: where JSON's
/// syntax breaks (line and column), a byte-order mark, text after the object, or a value that is
/// no object.
SettingsReading readSettings(std::string_view bytes);

/// The settings file's exact bytes for `cfg`: the braces and one member a line, in the order of
/// the field list, no line end after the closing brace.
std::string encodeConfig(const Config& cfg);

/// `base` with each field that `to` changed from `from`: what a command changed, laid over a file
/// that another program has rewritten since the load.
Config withChanges(Config base, const Config& from, const Config& to);

}  // namespace ruvo::config
