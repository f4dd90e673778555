#pragma once
// The commands that keep the settings: login, model and config.

#include <string>
#include <string_view>

#include "cli/command.h"

namespace ruvo::cli {

/// `ruvo login <api-key>`: store the key, then show the token status for it.
void runLogin(const config::Config& cfg, const Args& args);

/// `ruvo model [name]`: show the model in use, or store a new default.
void runModel(const config::Config& cfg, const Args& args);

/// `ruvo config`: list the settings in use, the key masked.
void runConfig(const config::Config& cfg, const Args& args);

/// The key as the listing shows it: "" for an empty key; for a key of 16 characters or more its
/// first and last 4 characters around "****"; otherwise a fixed mask that hides even the length.
std::string maskKey(std::string_view key);

}  // namespace ruvo::cli
