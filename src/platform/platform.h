#pragma once
// The few things the program needs from the operating system. Everything above this layer is
// portable; a console that works in another encoding converts here, in both directions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ruvo::platform {

/// Called once at start: memory blocks of 128 KiB or more are taken from the system for themselves
/// and go back to it as soon as they are freed. (glibc otherwise raises that size as large blocks
/// are freed; a later long answer then grows in the heap, whose memory stays with the process after
/// being freed, and its peak doubles.)
void returnFreedLargeBlocks();

/// The user's home directory, or "" when it cannot be determined (variable unset or empty).
std::string homeDirectory();

/// The value of the environment variable `name`, or "" when it is unset.
std::string environmentVariable(const char* name);

/// The proxy set in the user's system settings, for when no proxy variable is set. On Windows the
/// Internet settings as WinHTTP reports them for the current user: "Automatically detect
/// settings", "Use setup script" and the static proxy and bypass lists; on POSIX there are none.
struct SystemProxySettings {
  std::string proxy{};          ///< "host:port", or "http=host:port;https=host:port"
  std::string bypass{};         ///< "<local>;*.corp.example;10.*"
  bool autoDetect = false;      ///< find a setup script on the network (WPAD)
  std::string autoConfigUrl{};  ///< the setup script's address (a PAC file); "" for none
};
SystemProxySettings systemProxySettings();

/// What the system's automatic configuration says for one request address.
struct AutomaticProxy {
  enum class Kind {
    kNone,     ///< nothing automatic is set (always on POSIX)
    kDirect,   ///< the script says DIRECT
    kProxies,  ///< `proxies` in the order to try them
    kFailed,   ///< no script could be found, fetched or run: `failure` says which and why
  } kind = Kind::kNone;
  std::string proxies;  ///< as WinHTTP lists them: "a.corp:8080;b.corp:8080"
  std::string bypass;   ///< a bypass list that came with them, if any
  std::string
      failure;  ///< "could not be fetched: WinHTTP error 12167", "found no setup script: ..."
};

/// On Windows: asks WinHTTP's own resolver (WinHttpGetProxyForUrl, on one session for the whole
/// run, which keeps the script once fetched) what `settings`' automatic detection and setup
/// script say for `url`: detection first, then, where it finds nothing, the script. A way that
/// failed is not tried again for a minute (its failure stands in). kNone when neither is set. On
/// POSIX always kNone.
AutomaticProxy automaticProxyFor(const std::string& url, const SystemProxySettings& settings);

/// Makes the folder `dir` with every missing parent (0755 on POSIX). Folders that exist are left
/// as they are. False when `dir` is not a folder afterwards, with `cause` saying
/// "create folder <the one that failed>: <the system's reason>".
bool makeDirectories(const std::string& dir, std::string& cause);

/// Where a file the program keeps really is, and whether it may be used.
struct FileLocation {
  bool ok = false;
  std::string target;  ///< the path the bytes live at, after following links
  bool exists = false;
  std::string cause;       ///< "<step>: <cause>", when !ok
  bool untrusted = false;  ///< when !ok: because another user could have changed it
};

/// Follows `path` through its links. The final entry must be missing or a regular file. On POSIX
/// the file holds the API key and the address it is sent to, so every folder on the way (the one
/// holding the path and the one holding each link's target) and the file itself must be trusted:
/// owned by the current user or by root, and not writable by others. (Windows has no such modes.)
FileLocation locateFile(const std::string& path);

/// What readFileBounded() found. A file that is there but could not be read (no right to read
/// it, another program holding it, an I/O error, or something other than a regular file by now)
/// is kFailed, never kMissing: its content is unknown, not absent.
struct ReadResult {
  enum Status { kRead, kMissing, kTooLarge, kFailed };
  Status status = kFailed;
  std::string cause;  ///< "read file <target>: <the system's reason>", when kFailed

  bool ok() const { return status == kRead; }
};

/// Reads the regular file `target` whole into `bytes`, unless it is larger than `limit` bytes.
/// On POSIX a file that is a link by now, or that others could change (as for locateFile()), is
/// kFailed. On Windows a read that meets another program's hold on the file (an open without
/// read sharing, a lock on its bytes) is tried again for about a second, the window replaceFile()
/// gives a hold, before it fails.
ReadResult readFileBounded(const std::string& target, std::size_t limit, std::string& bytes);

/// Removes what an interrupted replaceFile() of `target` left beside it: files named like its
/// temporary files ("." + the target's name + "." + six letters or digits) that are our own.
void removeLeftovers(const std::string& target);

/// Replaces the file `target` by one holding `bytes`, atomically: a temporary file in the same
/// folder, flushed to disk, then moved over `target`, so a crash or a failure leaves either the old
/// file or the new one, whole. On POSIX the new file is 0600 whatever the umask. On Windows a move
/// that meets another program's hold on `target` is tried again for about a second. On failure
/// the temporary file is removed, `target` is untouched and `cause` says "<step>: <the system's
/// reason>".
bool replaceFile(const std::string& target, std::string_view bytes, std::string& cause);

/// What replaceFileIf() did.
struct GuardedReplace {
  enum Status {
    kReplaced,     ///< `target` holds the new bytes
    kChanged,      ///< `target` no longer held what was expected; nothing was replaced
    kInterrupted,  ///< replaced, but another program was writing into the file replaced
    kFailed,       ///< nothing was replaced; see `cause`
  };
  Status status = kFailed;
  ReadResult found;   ///< kChanged: what reading `target` found
  std::string bytes;  ///< kChanged: what it holds (when found.ok()); kInterrupted: what was written
  std::string cause;  ///< kFailed: "<step>: <the system's reason>"
};

/// As replaceFile(), but only while `target` still holds exactly `expected` (std::nullopt: while
/// it does not exist), checked right before the move, so a file another program has rewritten
/// since it was read is never lost. The file replaced stays within reach across the move (POSIX:
/// open; Windows: under a temporary name, as ReplaceFile's backup): a program that opened it in
/// the moment between the check and the move and is writing into it is seen (kInterrupted), and
/// waited for until it has not written for a moment and what it wrote is `whole` (at most about
/// two seconds), so that can be carried over. A file bigger than `limit` counts as changed.
GuardedReplace replaceFileIf(const std::string& target, std::string_view bytes,
                             const std::optional<std::string>& expected, std::size_t limit,
                             bool (*whole)(std::string_view written));

/// Whether the socket `socket` (a file descriptor, or a SOCKET on Windows) has a connected peer.
bool socketConnected(std::intptr_t socket);

/// Whether standard output is a terminal (on Windows: a console).
bool stdoutIsTerminal();

/// Whether standard input is a terminal (on Windows: a console).
bool stdinIsTerminal();

/// Called once at start: a standard descriptor (POSIX: 0, 1, 2) that the program was started
/// without is held by one that reads nothing and takes no writes, so no file or connection the
/// program opens later can take its number and receive the output. Nothing on Windows.
void holdStandardStreams();

/// Writes all of `bytes` to standard output, retrying partial writes and interruptions. A write
/// that fails ends the process at once: nobody can read the answer, and ending closes every
/// connection, so the service stops sending. A pipe or socket whose reader has gone ends it as any
/// Unix tool's run ends (SIGPIPE's default action, raised again where it came in ignored or
/// blocked); any other failure (output closed at start, no space, an I/O error) with
/// kOutputFailedStatus, which Windows also uses for a pipe. A Windows console gets the bytes as
/// UTF-16; a pipe or a file gets them unchanged.
void writeStdout(std::string_view bytes);

/// The exit status of a run whose output could not be written.
inline constexpr int kOutputFailedStatus = 1;

/// Whether standard output was closed when the program started: nothing it prints can be read.
bool stdoutClosed();

/// A descriptor that a wait for the network may watch beside its sockets, with no events asked
/// for, to notice that the reader of standard output has gone without writing to it: it reports
/// an error or a hang-up once a pipe's or a socket's other end closed, or a terminal hung up. -1
/// where the system cannot tell so (Windows, where a pipe says it only to a write).
int stdoutWatchDescriptor();

/// Ends the process because standard output's reader has gone (stdoutClosed(), or
/// stdoutWatchDescriptor() reported it), as a write that failed there would.
[[noreturn]] void endBecauseStdoutGone();

/// Reads up to `size` bytes from standard input. Returns the count, 0 at the end of input, or -1
/// on a read failure. A Windows console's typed text arrives as UTF-8; a pipe or a file's bytes
/// arrive unchanged.
long readStdin(char* buffer, std::size_t size);

}  // namespace ruvo::platform
