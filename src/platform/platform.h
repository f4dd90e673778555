#pragma once
// The few things the program needs from the operating system. Everything above this layer is
// portable; a console that works in another encoding converts here, in both directions.

#include <cstddef>
#include <string>
#include <string_view>

namespace ruvo::platform {

/// Called once at start: a closed output pipe must not end the process (the write just fails).
void ignoreBrokenPipe();

/// The user's home directory, or "" when it cannot be determined (variable unset or empty).
std::string homeDirectory();

/// The value of the environment variable `name`, or "" when it is unset.
std::string environmentVariable(const char* name);

/// Whether standard output is a terminal.
bool stdoutIsTerminal();

/// Writes all of `bytes` to standard output, retrying partial writes and interruptions. A failure
/// is not reported.
void writeStdout(std::string_view bytes);

/// Reads up to `size` bytes from standard input. Returns the count, 0 at the end of input, or -1
/// on a read failure.
long readStdin(char* buffer, std::size_t size);

}  // namespace ruvo::platform
