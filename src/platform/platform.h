#pragma once
// The few things the program needs from the operating system. Everything above this layer is
// portable; a console that works in another encoding converts here, in both directions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ruvo::platform {

/// Called once at start: a closed output pipe must not end the process (the write just fails).
void ignoreBrokenPipe();

/// The user's home directory, or "" when it cannot be determined (variable unset or empty).
std::string homeDirectory();

/// The value of the environment variable `name`, or "" when it is unset.
std::string environmentVariable(const char* name);

/// Whether the socket `socket` (a file descriptor, or a SOCKET on Windows) has a connected peer.
bool socketConnected(std::intptr_t socket);

/// Whether standard output is a terminal.
bool stdoutIsTerminal();

/// Writes all of `bytes` to standard output, retrying partial writes and interruptions. A failure
/// is not reported.
void writeStdout(std::string_view bytes);

/// Makes the folder `dir` with every missing parent (0755 on POSIX). Folders that exist are left
/// as they are; a failure is ignored (whoever uses the folder next finds out).
void makeDirectories(const std::string& dir);

/// Reads the whole regular file at `path` into `bytes`. False when it cannot be read: missing, a
/// folder, no access.
bool readWholeFile(const std::string& path, std::string& bytes);

/// Where the file at `path` really is: `path` followed through its symbolic links, or `path`
/// itself when it is no link or does not exist.
std::string resolveLinks(const std::string& path);

/// Replaces the file `target` by one holding `bytes`, atomically: a temporary file in the same
/// folder, flushed to disk, then moved over `target`, so a crash or a failure leaves either the old
/// file or the new one, whole. On POSIX the new file keeps the old one's permissions, or is 0600
/// when there was none. On failure the temporary file is removed, `target` is untouched and
/// `cause` says "<step>: <the system's reason>".
bool replaceFile(const std::string& target, std::string_view bytes, std::string& cause);

/// Reads up to `size` bytes from standard input. Returns the count, 0 at the end of input, or -1
/// on a read failure.
long readStdin(char* buffer, std::size_t size);

}  // namespace ruvo::platform
