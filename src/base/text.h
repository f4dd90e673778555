#pragma once
// UTF-8 text helpers: quoting for messages, white space. The UTF-8 rules themselves are in
// base/utf8.h.

#include <string>
#include <string_view>

namespace ruvo::text {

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
