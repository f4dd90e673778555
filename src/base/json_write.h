#pragma once
// JSON text as we write it: strings escaped by fixed rules (a wire contract, also for the settings
// file). Writing never fails: invalid UTF-8 is written as U+FFFD, one for each invalid byte.

#include <string>
#include <string_view>

namespace ruvo::json {

/// Appends `s` as a JSON string, quotes included: \" \\ \b \t \n \f \r; every other byte below
/// 0x20 and < > & U+2028 U+2029 as \u00xx / \u2028 / \u2029 with lower-case hex; everything else
/// (the slash and DEL included) as raw UTF-8.
void appendString(std::string& out, std::string_view s);

}  // namespace ruvo::json
