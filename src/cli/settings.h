#pragma once
// The commands that keep the settings: login, model and config.

#include "cli/command.h"

namespace ruvo::cli {

/// `ruvo login <api-key>`: store the key, then show the token status for it.
void runLogin(const config::LoadedConfig& settings, const Args& args);

/// `ruvo model [name]`: show the model in use, or store a new default.
void runModel(const config::LoadedConfig& settings, const Args& args);

/// `ruvo config`: list the settings in use, the key masked.
void runConfig(const config::LoadedConfig& settings, const Args& args);

/// The line that says the settings file is there but cannot be used, naming it and why.
void sayUnusable(const config::LoadedConfig& settings);

}  // namespace ruvo::cli
