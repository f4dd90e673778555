#pragma once
// UTF-8 text helpers.

#include <string>
#include <string_view>

namespace ruvo::text {

/// Appends `bytes` to `out` with each byte that is not part of valid UTF-8 replaced by U+FFFD
/// (EF BF BD). Surrogate code points and overlong forms count as invalid.
void appendSanitized(std::string& out, std::string_view bytes);
std::string sanitize(std::string_view bytes);

/// The length of the valid UTF-8 sequence at the start of `bytes`, or 0 when its first byte does
/// not start one (an empty view also gives 0).
std::size_t validSequenceLength(std::string_view bytes);

/// `s` quoted as a double-quoted string literal: backslash before `"` and `\`, the usual escapes
/// for \a \b \f \n \r \t \v, \xHH for other control bytes, DEL and invalid bytes, \uHHHH for C1
/// controls and U+2028/U+2029. Printable UTF-8 stays as it is.
std::string quote(std::string_view s);

/// Whether the code point `cp` has the Unicode White_Space property (25 code points).
bool isWhiteSpace(char32_t cp);

/// `s` without the White_Space characters at its start and end. An invalid UTF-8 byte is no white
/// space and stops the trim on its side.
std::string_view trimWhiteSpace(std::string_view s);

}  // namespace ruvo::text
