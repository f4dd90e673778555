#include "http/http.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "base/text.h"
#include "http/curl_api.h"
#include "http/url.h"

namespace ruvo::http {
namespace {

constexpr long kConnectTimeoutMs = 30000;
constexpr long kKeepAliveSeconds = 30;
constexpr long kMaxIdleAgeSeconds = 90;
constexpr long kMaxConnections = 100;
constexpr char kUserAgent[] = "ruvo/2.1";

// libcurl state for the whole process: global init, and the share handle whose connection cache
// is the idle-connection pool. It lives until the process ends, so it is never freed.
class Pool {
 public:
  static Pool& instance() {
    static Pool* pool = new Pool();
    return *pool;
  }
  CURLSH* share() const { return share_; }
  bool ready() const { return share_ != nullptr; }

 private:
  Pool() {
    if (curlApi() == nullptr) return;
    if (curlApi()->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
    CURLSH* share = curlApi()->share_init();
    if (share == nullptr) return;
    const bool ok =
        curlApi()->share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock) == CURLSHE_OK &&
        curlApi()->share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock) == CURLSHE_OK &&
        curlApi()->share_setopt(share, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
        curlApi()->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
        curlApi()->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (!ok) {
      curlApi()->share_cleanup(share);
      return;
    }
    share_ = share;
  }

  // Exchanges may run on several threads at once; each kind of shared data gets its own mutex.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Pool*>(self)->mutexes_[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Pool*>(self)->mutexes_[static_cast<std::size_t>(data)].unlock();
  }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

struct EasyDeleter {
  void operator()(CURL* handle) const { curlApi()->easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curlApi()->slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// What the callbacks share with exchange(). libcurl holds a pointer to it during the transfer.
struct Transfer {
  explicit Transfer(Sink& s) : sink(s) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  Sink& sink;
  CURL* handle = nullptr;
  bool statusDelivered = false;
  long status = 0;
};

// A reply header block ends with a blank line. Interim 1xx blocks are skipped; a block with no
// response code yet (a proxy's CONNECT reply) is not the server's reply either.
bool isFinalBlock(CURL* handle, long& status) {
  status = 0;
  if (curlApi()->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return false;
  return status != 0 && (status < 100 || status > 199);
}

// Returning anything but `size` aborts the transfer. Nothing may be thrown through libcurl.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto& transfer = *static_cast<Transfer*>(userdata);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line != "\r\n" && line != "\n") return length;
  long status = 0;
  if (transfer.statusDelivered || !isFinalBlock(transfer.handle, status)) return length;
  transfer.statusDelivered = true;
  transfer.status = status;
  try {
    return transfer.sink.onStatus(status) ? length : 0;
  } catch (...) {
    return 0;
  }
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto& transfer = *static_cast<Transfer*>(userdata);
  const std::size_t length = size * count;
  try {
    return transfer.sink.onBody(std::string_view(data, length)) ? length : 0;
  } catch (...) {
    return 0;
  }
}

// Sets options one after another and remembers the first failure, so a long list of options
// reads as a list and is still checked option by option.
class Options {
 public:
  explicit Options(CURL* handle) : handle_(handle) {}

  template <typename T>
  Options& set(CURLoption option, T value) {
    if (failed_) return *this;
    const CURLcode code = curlApi()->easy_setopt(handle_, option, value);
    if (code != CURLE_OK) {
      failed_ = true;
      const curl_easyoption* info = curlApi()->easy_option_by_id(option);
      cause_ = std::string("cannot set option ") + (info != nullptr ? info->name : "?") + ": " +
               curlApi()->easy_strerror(code);
    }
    return *this;
  }
  Options& fail(std::string cause) {
    if (!failed_) cause_ = std::move(cause);
    failed_ = true;
    return *this;
  }
  bool ok() const { return !failed_; }
  const std::string& cause() const { return cause_; }

 private:
  CURL* handle_;
  bool failed_ = false;
  std::string cause_;
};

// "POST" is shown as "Post" in failure descriptions.
std::string operationWord(std::string_view method) {
  std::string word(method);
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if (i == 0 && c >= 'a' && c <= 'z') word[i] = static_cast<char>(c - 'a' + 'A');
    if (i > 0 && c >= 'A' && c <= 'Z') word[i] = static_cast<char>(c - 'A' + 'a');
  }
  return word;
}

bool isTokenCharacter(char c) {
  static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kMarks.find(c) != std::string_view::npos;
}

// A line break in a value (an API key pasted with its newline) would smuggle extra header lines
// into the request, so such headers are refused rather than sent.
std::string checkHeader(const std::string& name, const std::string& value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenCharacter)) {
    return "invalid header field name " + text::quote(name);
  }
  for (const char c : value) {
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) {
      return "invalid header field value for " + text::quote(name);
    }
  }
  return {};
}

bool append(HeaderList& list, const std::string& line) {
  curl_slist* head = curlApi()->slist_append(list.get(), line.c_str());
  if (head == nullptr) return false;
  static_cast<void>(list.release());
  list.reset(head);
  return true;
}

// The caller's headers in order, then entries that keep libcurl from adding Accept and
// Expect: 100-continue (which would stall a large body on a round trip).
std::string buildHeaders(const Request& request, HeaderList& list) {
  for (const auto& [name, value] : request.headers) {
    if (std::string problem = checkHeader(name, value); !problem.empty()) return problem;
    // "Name:" with nothing after it would remove the header; "Name;" sends it empty.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!append(list, line)) return "out of memory";
  }
  if (!append(list, "Accept:") || !append(list, "Expect:")) return "out of memory";
  return {};
}

void setMethod(Options& options, const Request& request) {
  if (request.method == "POST") {
    options.set(CURLOPT_POST, 1L)
        .set(CURLOPT_POSTFIELDS, request.body.data())
        .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method == "GET") {
    options.set(CURLOPT_HTTPGET, 1L);
  } else {
    options.fail("unsupported method " + text::quote(request.method));
  }
}

void setConnection(Options& options) {
  options.set(CURLOPT_SHARE, Pool::instance().share())
      .set(CURLOPT_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_VERBOSE, 0L)
      .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS))
      .set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs)
      .set(CURLOPT_TCP_KEEPALIVE, 1L)
      .set(CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds)
      .set(CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds)
      .set(CURLOPT_MAXAGE_CONN, kMaxIdleAgeSeconds)
      // The per-handle cache limit; with the share handle set, the shared pool is the one in use.
      .set(CURLOPT_MAXCONNECTS, kMaxConnections)
      // Redirects are followed by our own loop; here a 3xx is an ordinary reply.
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      // An empty proxy turns off libcurl's own reading of the proxy environment variables.
      .set(CURLOPT_PROXY, "");
}

void setRequest(Options& options, const Request& request, curl_slist* headers) {
  options.set(CURLOPT_URL, request.url.c_str())
      .set(CURLOPT_ACCEPT_ENCODING, "gzip")
      .set(CURLOPT_USERAGENT, kUserAgent)
      .set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()))
      .set(CURLOPT_HTTPHEADER, headers);
  setMethod(options, request);
}

void setCallbacks(Options& options, Transfer& transfer, char* errorBuffer) {
  options.set(CURLOPT_ERRORBUFFER, errorBuffer)
      .set(CURLOPT_HEADERFUNCTION, &onHeader)
      .set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer))
      .set(CURLOPT_WRITEFUNCTION, &onBody)
      .set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
}

std::string failureCause(CURLcode code, const char* errorBuffer) {
  std::string cause(errorBuffer);
  while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r')) cause.pop_back();
  if (!cause.empty()) return cause;
  // A transfer that ends without an error and without a final header block is a cut-off reply.
  if (code == CURLE_OK) return "the server closed the connection without a reply";
  return curlApi()->easy_strerror(code);
}

Outcome noReply(const std::string& prefix, const std::string& cause) {
  return Outcome{Outcome::Kind::kNoReply, prefix + cause, 0};
}

Outcome perform(const Request& request, Sink& sink, const std::string& prefix) {
  if (!Pool::instance().ready()) return noReply(prefix, "libcurl could not be initialised");
  // Declared before the handle, so they outlive it: libcurl keeps pointers to all three.
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  Transfer transfer(sink);
  HeaderList headers;
  if (std::string problem = buildHeaders(request, headers); !problem.empty()) {
    return noReply(prefix, problem);
  }
  EasyHandle handle(curlApi()->easy_init());
  if (!handle) return noReply(prefix, "libcurl could not be initialised");
  transfer.handle = handle.get();
  Options options(handle.get());
  setConnection(options);
  setRequest(options, request, headers.get());
  setCallbacks(options, transfer, errorBuffer.data());
  if (!options.ok()) return noReply(prefix, options.cause());

  const CURLcode code = curlApi()->easy_perform(handle.get());
  // Once the status is out, whatever stops the transfer (the sink, the time limit, a dropped
  // connection) only ends the body.
  if (transfer.statusDelivered) return Outcome{Outcome::Kind::kReplied, {}, transfer.status};
  return noReply(prefix, failureCause(code, errorBuffer.data()));
}

}  // namespace

Outcome exchange(const Request& request, Sink& sink) {
  try {
    const std::string shownUrl =
        text::quote(displayUrl(request.url, request.hideQueryInDescriptions));
    const UrlCheck check = checkUrl(request.url);
    if (check.verdict == UrlCheck::Verdict::kCannotBuild) {
      return Outcome{Outcome::Kind::kCannotBuild, "parse " + shownUrl + ": " + check.cause, 0};
    }
    const std::string prefix = operationWord(request.method) + " " + shownUrl + ": ";
    if (check.verdict == UrlCheck::Verdict::kCannotSend) return noReply(prefix, check.cause);
    return perform(request, sink, prefix);
  } catch (const std::bad_alloc&) {
    return Outcome{Outcome::Kind::kNoReply, "out of memory", 0};
  }
}

}  // namespace ruvo::http
