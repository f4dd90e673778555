#include "http/transfer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/text.h"
#include "http/curl_api.h"
#include "http/hosts_file.h"
#include "http/proxy_auth.h"
#include "http/trust_anchors.h"
#include "platform/platform.h"

namespace ruvo::http {
namespace {

using std::chrono::milliseconds;

constexpr long kKeepAliveSeconds = 30;
constexpr long kMaxIdleAgeSeconds = 90;
constexpr long kMaxConnections = 100;
constexpr long kMaxConnectionsPerHost = 2;
constexpr char kUserAgent[] = "ruvo/" RUVO_VERSION;
// What a stopped transfer may still read so that its connection can be kept.
constexpr std::size_t kDrainLimit = 64 * 1024;
constexpr milliseconds kDrainGrace{50};
// How long one wait for the sockets may last, so the handshake limit is checked in time.
constexpr milliseconds kPollSlice{200};
// The longest wait poll() takes (libcurl's timers end most waits sooner).
constexpr long kMaxWait = 1L << 30;
// What one receive may take: a burst of events costs a receive, and a wait, for each buffer full.
constexpr long kReceiveBuffer = 64 * 1024;

TransferSettings& settings() {
  static TransferSettings s;
  return s;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curlApi()->easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curlApi()->slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// One transfer and everything libcurl holds a pointer to while it runs. It lives on the heap and is
// never moved.
struct Transfer {
  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  HeaderList headers;
  HeaderList resolve;  ///< CURLOPT_RESOLVE: what the hosts file gives a name with the final dot
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  HopReceiver* receiver = nullptr;           ///< nullptr once stopped: the rest is dropped
  ReplyHead head;                            ///< of the header block being read
  std::optional<std::string> contentLength;  ///< the block's first Content-Length value
  std::string malformed;                     ///< why the block cannot be taken
  Clock::time_point started;                 ///< of the exchange this transfer belongs to
  Clock::time_point deadline;
  bool headDelivered = false;
  std::string proxy;                    ///< as libcurl takes it; "" for none
  bool proxyRefused = false;            ///< the block is the proxy's 407: kept from the receiver
  std::vector<std::string> challenges;  ///< the block's Proxy-Authenticate values
  std::size_t dropped = 0;
  curl_off_t bodySize = 0;
  std::optional<Clock::time_point> handshakeStart;  ///< of the handshake under way
  /// The TLS library reports when each handshake ends: handshakeStart is set only during one.
  bool handshakeEvents = false;
  /// A TLS handshake on a direct connection, seen from its socket when the TLS library has no
  /// start callback (Schannel): connected, but not yet ready to send the request.
  bool watchHandshake = false;
  std::vector<curl_socket_t> sockets;
  EasyHandle handle;  ///< last, so it is cleaned up before what it points to
};

// The multi handle for the whole process. It lives until the process ends, so it is never freed.
class Pool {
 public:
  static Pool& instance() {
    static Pool* pool = new Pool();
    return *pool;
  }
  CURLM* multi() const { return multi_; }
  std::mutex& mutex() { return mutex_; }

 private:
  Pool() {
    if (curlApi() == nullptr || curlApi()->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
    CURLM* multi = curlApi()->multi_init();
    if (multi == nullptr) return;
    curlApi()->multi_setopt(multi, CURLMOPT_MAXCONNECTS, kMaxConnections);
    curlApi()->multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
    multi_ = multi;
  }

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
};

// ---------------------------------------------------------------------------------------------
// Callbacks. Nothing may be thrown through libcurl; returning anything but the size handed in
// aborts the transfer.

// Every Content-Length value of a block (a header may list several) must be the same: a reply
// that announces two lengths has no length a reader could trust.
void recordLength(std::string_view value, Transfer& transfer) {
  for (std::size_t start = 0; start <= value.size();) {
    const std::size_t comma = std::min(value.find(',', start), value.size());
    const std::string_view length = ascii::trimBlanks(value.substr(start, comma - start));
    if (!transfer.contentLength) {
      transfer.contentLength = std::string(length);
    } else if (*transfer.contentLength != length && transfer.malformed.empty()) {
      transfer.malformed = "malformed reply: conflicting Content-Length headers " +
                           text::quote(*transfer.contentLength) + " and " + text::quote(length);
    }
    start = comma + 1;
  }
}

void recordHeader(std::string_view line, Transfer& transfer) {
  ReplyHead& head = transfer.head;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = ascii::trimBlanks(line.substr(colon + 1));
  if (ascii::equalsIgnoringCase(name, "Content-Length")) {
    recordLength(value, transfer);
  } else if (ascii::equalsIgnoringCase(name, "Location") && head.location.empty()) {
    head.location = value;
  } else if (ascii::equalsIgnoringCase(name, "Content-Encoding") && head.contentEncoding.empty()) {
    head.contentEncoding = value;
  } else if (ascii::equalsIgnoringCase(name, "Proxy-Authenticate")) {
    transfer.challenges.emplace_back(value);
  }
}

// A block with no response code (a proxy's CONNECT reply) or a 1xx one is not the final reply.
bool isFinalBlock(CURL* handle, long& status) {
  status = 0;
  if (curlApi()->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return false;
  return status != 0 && (status < 100 || status > 199);
}

void stop(Transfer& transfer) { transfer.receiver = nullptr; }

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto& transfer = *static_cast<Transfer*>(userdata);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  // Each block stands alone: what an interim (1xx) block announced is not the answer's.
  if (line.starts_with("HTTP/")) {
    transfer.head = ReplyHead{};
    transfer.contentLength.reset();
    transfer.malformed.clear();
    transfer.proxyRefused = false;
    transfer.challenges.clear();
    return length;
  }
  if (line != "\r\n" && line != "\n") {
    recordHeader(line, transfer);
    return length;
  }
  long status = 0;
  if (transfer.headDelivered || !isFinalBlock(transfer.handle.get(), status)) return length;
  // A proxy's 407 is no reply of the service: libcurl signs in and asks again, or it ends the
  // transfer, which then fails as the proxy's refusal.
  if (status == 407 && !transfer.proxy.empty()) {
    transfer.proxyRefused = true;
    return length;
  }
  // Nothing of a malformed reply reaches the caller: the exchange fails as if none had come.
  if (!transfer.malformed.empty()) return 0;
  transfer.headDelivered = true;
  transfer.head.status = status;
  if (transfer.receiver != nullptr && !transfer.receiver->onHead(transfer.head)) stop(transfer);
  return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto& transfer = *static_cast<Transfer*>(userdata);
  const std::size_t length = size * count;
  // The proxy's own page is dropped, as much of it as a stopped body may still be read.
  if (transfer.proxyRefused) {
    transfer.dropped += length;
    return transfer.dropped <= kDrainLimit ? length : 0;
  }
  if (transfer.receiver != nullptr) {
    if (!transfer.receiver->onBody(std::string_view(data, length))) stop(transfer);
    return length;
  }
  transfer.dropped += length;
  return transfer.dropped <= kDrainLimit ? length : 0;
}

// The transfer being run: transfers run one at a time, under the pool's lock.
Transfer* current = nullptr;

// OpenSSL reports each handshake's start and end (an https proxy's, then the origin's through
// it), so each is timed on its own and the waits between them are not.
constexpr int kHandshakeStart = 0x10;  // SSL_CB_HANDSHAKE_START
constexpr int kHandshakeDone = 0x20;   // SSL_CB_HANDSHAKE_DONE
void onTlsEvent(const void*, int where, int) {
  if (current == nullptr) return;
  if ((where & kHandshakeStart) != 0) current->handshakeStart = Clock::now();
  if ((where & kHandshakeDone) != 0) current->handshakeStart.reset();
}

// libcurl calls this when a new connection starts a TLS handshake, the TCP connection being up.
CURLcode onTlsStart(CURL*, void* sslCtx, void* userdata) {
  auto& transfer = *static_cast<Transfer*>(userdata);
  if (const OpensslApi* openssl = curlApi()->openssl) {
    transfer.handshakeEvents = true;
    openssl->ssl_ctx_set_info_callback(sslCtx, &onTlsEvent);
    const TrustAnchors* anchors = trustAnchors();
    if (anchors != nullptr && settings().caFile.empty()) checkChainsOnDemand(sslCtx, *anchors);
  }
  if (!transfer.handshakeStart) transfer.handshakeStart = Clock::now();
  return CURLE_OK;
}

// libcurl calls this for each socket it opens, before connecting it.
int onSocketOpened(void* userdata, curl_socket_t socket, curlsocktype purpose) {
  auto& transfer = *static_cast<Transfer*>(userdata);
  if (purpose == CURLSOCKTYPE_IPCXN) transfer.sockets.push_back(socket);
  return CURL_SOCKOPT_OK;
}

// ---------------------------------------------------------------------------------------------
// Options

const SignInsBuilt& signInsBuilt() {
  static const SignInsBuilt built = [] {
    const curl_version_info_data* info = curlApi()->version_info(CURLVERSION_NOW);
    const int features = info != nullptr ? info->features : 0;
    return SignInsBuilt{(features & CURL_VERSION_NTLM) != 0, (features & CURL_VERSION_SPNEGO) != 0,
                        (features & CURL_VERSION_SSPI) != 0};
  }();
  return built;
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
    if (code != CURLE_OK) fail(option, code);
    return *this;
  }
  /// For options a libcurl may lack without harm (HTTP/2 in a build without nghttp2).
  template <typename T>
  Options& trySet(CURLoption option, T value) {
    if (!failed_) curlApi()->easy_setopt(handle_, option, value);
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
  void fail(CURLoption option, CURLcode code) {
    const curl_easyoption* info = curlApi()->easy_option_by_id(option);
    fail(std::string("cannot set option ") + (info != nullptr ? info->name : "?") + ": " +
         curlApi()->easy_strerror(code));
  }

  CURL* handle_;
  bool failed_ = false;
  std::string cause_;
};

bool isTokenCharacter(char c) {
  static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return ascii::isLetter(c) || ascii::isDigit(c) || kMarks.find(c) != std::string_view::npos;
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

// The request's headers in order, then Accept-Encoding where the plan asks for gzip, and entries
// that keep libcurl from adding Accept and Expect: 100-continue (which would stall a large body on
// a round trip).
std::string buildHeaders(const Headers& headers, bool askForGzip, HeaderList& list) {
  for (const auto& [name, value] : headers) {
    if (std::string problem = checkHeader(name, value); !problem.empty()) return problem;
    // "Name:" with nothing after it would remove the header; "Name;" sends it empty.
    if (!append(list, value.empty() ? name + ";" : name + ": " + value)) return "out of memory";
  }
  if (askForGzip && !append(list, "Accept-Encoding: gzip")) return "out of memory";
  if (!append(list, "Accept:") || !append(list, "Expect:")) return "out of memory";
  return {};
}

long remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return std::max<long>(1, static_cast<long>(left));
}

void setMethod(Options& options, const Request& request) {
  if (request.method == "POST") {
    // libcurl reads the body from the caller's string, which outlives the sending.
    options.set(CURLOPT_POST, 1L)
        .set(CURLOPT_POSTFIELDS, request.body.data())
        .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method == "GET") {
    options.set(CURLOPT_HTTPGET, 1L);
  } else {
    options.fail("unsupported method " + text::quote(request.method));
  }
}

void setConnection(Options& options, const HopPlan& plan) {
  const ProxySignIn signIn = proxySignIn(plan.proxy, signInsBuilt());
  // An empty user and password make libcurl sign in as the user running ruvo.
  if (!plan.proxy.empty() && signIn.ownLogon) options.set(CURLOPT_PROXYUSERPWD, ":");
  if (const unsigned long schemes = curlAuthBits(signIn); schemes != 0) {
    options.set(CURLOPT_PROXYAUTH, schemes);
  }
  options.set(CURLOPT_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_VERBOSE, 0L)
      .trySet(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS))
      .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings().connectLimit.count()))
      .set(CURLOPT_TCP_KEEPALIVE, 1L)
      .set(CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds)
      .set(CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds)
      .set(CURLOPT_MAXAGE_CONN, kMaxIdleAgeSeconds)
      // Redirects are followed by the exchange's own loop; here a 3xx is an ordinary reply.
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      // The proxy is chosen by the exchange. Setting both options also keeps libcurl from reading
      // the proxy environment variables itself.
      .set(CURLOPT_PROXY, plan.proxy.c_str())
      .set(CURLOPT_NOPROXY, "")
      // The proxy's reply to CONNECT passes through onHeader, which never takes it for the reply,
      // so that a 407's Proxy-Authenticate values are read.
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 0L)
      // TLS 1.0 and 1.1 are broken; some TLS libraries (Schannel) would still offer them.
      .set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      .set(CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      // Schannel asks a certificate's revocation server; one that cannot be reached must not
      // fail every request. Other TLS libraries ignore this.
      .trySet(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT))
      .trySet(CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  if (!settings().caFile.empty()) {
    options.set(CURLOPT_CAINFO, settings().caFile.c_str())
        .set(CURLOPT_PROXY_CAINFO, settings().caFile.c_str());
    return;
  }
  // The folder first, the bundle only where the folder cannot vouch (trust_anchors.h). Where
  // there are none, nothing is set, and every certificate fails to verify.
  if (const TrustAnchors* anchors = trustAnchors()) {
    const auto orNull = [](const std::string& path) {
      return path.empty() ? nullptr : path.c_str();
    };
    options.set(CURLOPT_CAINFO, orNull(anchors->file))
        .set(CURLOPT_PROXY_CAINFO, orNull(anchors->file))
        .set(CURLOPT_CAPATH, orNull(anchors->folder))
        .set(CURLOPT_PROXY_CAPATH, orNull(anchors->folder));
  }
}

void setRequest(Options& options, const Request& request, const HopPlan& plan,
                curl_slist* headers) {
  options
      .set(CURLOPT_URL, plan.target.c_str())
      // The path goes out as written: "/a/../v1" is not turned into "/v1".
      .set(CURLOPT_PATH_AS_IS, 1L)
      .set(CURLOPT_USERAGENT, kUserAgent)
      // Only a gzip reply is decoded, by the exchange; every other body arrives as sent.
      .set(CURLOPT_HTTP_CONTENT_DECODING, 0L)
      .set(CURLOPT_TIMEOUT_MS, remainingMs(plan.deadline))
      .set(CURLOPT_BUFFERSIZE, kReceiveBuffer)
      .set(CURLOPT_HTTPHEADER, headers);
  setMethod(options, request);
}

void setCallbacks(Options& options, Transfer& transfer) {
  options.set(CURLOPT_ERRORBUFFER, transfer.errorBuffer.data())
      .set(CURLOPT_HEADERFUNCTION, &onHeader)
      .set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer))
      .set(CURLOPT_WRITEFUNCTION, &onBody)
      .set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer))
      // Only some TLS libraries offer this; without it the connect limit bounds the handshake.
      .trySet(CURLOPT_SSL_CTX_FUNCTION, &onTlsStart)
      .trySet(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&transfer));
  if (transfer.watchHandshake) {
    options.set(CURLOPT_SOCKOPTFUNCTION, &onSocketOpened)
        .set(CURLOPT_SOCKOPTDATA, static_cast<void*>(&transfer));
  }
}

// A host with the final dot, which the resolver does not look up in the hosts file (hosts_file.h).
// Through a proxy the proxy resolves it.
void setHostsFileEntry(Options& options, const HopPlan& plan, Transfer& transfer) {
  if (!plan.proxy.empty()) return;
  const std::string entry = systemHostsFileEntry(parseUrl(plan.target));
  if (entry.empty()) return;
  if (!append(transfer.resolve, entry)) {
    options.fail("out of memory");
    return;
  }
  options.set(CURLOPT_RESOLVE, transfer.resolve.get());
}

// ---------------------------------------------------------------------------------------------
// Running

std::string failureCause(CURLcode code, const char* errorBuffer) {
  std::string cause(errorBuffer);
  while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r')) cause.pop_back();
  if (!cause.empty()) return cause;
  // A transfer that ends without an error and without a final header block is a cut-off reply.
  if (code == CURLE_OK) return "the server closed the connection without a reply";
  return curlApi()->easy_strerror(code);
}

std::optional<CURLcode> finished(CURLM* multi, const Transfer& transfer) {
  int left = 0;
  while (CURLMsg* message = curlApi()->multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.handle.get()) {
      return message->data.result;
    }
  }
  return std::nullopt;
}

void remove(CURLM* multi, std::unique_ptr<Transfer> transfer) {
  curlApi()->multi_remove_handle(multi, transfer->handle.get());
}

curl_off_t timeInfo(CURL* handle, CURLINFO info) {
  curl_off_t value = 0;
  curlApi()->easy_getinfo(handle, info, &value);
  return value;
}

// libcurl has no limit of its own for the TLS handshake. Each handshake is timed from its start
// to its end where the TLS library reports both (OpenSSL); otherwise from the start of the first
// until libcurl reports the connection ready for the request.
bool handshakeTooLong(Transfer& transfer) {
  CURL* handle = transfer.handle.get();
  if (!transfer.handshakeStart && transfer.watchHandshake && !transfer.handshakeEvents &&
      timeInfo(handle, CURLINFO_PRETRANSFER_TIME_T) == 0 &&
      std::any_of(transfer.sockets.begin(), transfer.sockets.end(), [](curl_socket_t socket) {
        return platform::socketConnected(static_cast<std::intptr_t>(socket));
      })) {
    transfer.handshakeStart = Clock::now();
  }
  if (!transfer.handshakeStart || transfer.headDelivered) return false;
  if (!transfer.handshakeEvents && timeInfo(handle, CURLINFO_APPCONNECT_TIME_T) != 0) return false;
  return Clock::now() - *transfer.handshakeStart > settings().tlsHandshakeLimit;
}

// A transfer its receiver stopped: the rest of the body is read and dropped for a short grace,
// so a body that ends at once (the stream's end right after its marker) leaves its connection in
// the pool for the next call. A body that goes on is cut off, closing its connection, before the
// call returns: the server must not go on sending (and generating) after the caller is done. An
// upload cut short is cut off at once.
void finishStopped(CURLM* multi, std::unique_ptr<Transfer> transfer) {
  const bool uploaded =
      timeInfo(transfer->handle.get(), CURLINFO_SIZE_UPLOAD_T) >= transfer->bodySize;
  const Clock::time_point until = Clock::now() + kDrainGrace;
  while (uploaded) {
    int running = 0;
    const bool failed = curlApi()->multi_perform(multi, &running) != CURLM_OK;
    if (failed || finished(multi, *transfer) || Clock::now() >= until) break;
    const auto wait = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    curlApi()->multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(wait, 0)),
                          nullptr);
  }
  remove(multi, std::move(transfer));
}

// libcurl counts the time in a time-out cause from the start of this hop; after redirects the
// call has taken longer, and the cause says how long the call took.
std::string withCallTime(std::string cause, const Transfer& transfer) {
  static constexpr std::string_view kAfter = " after ";
  static constexpr std::string_view kUnit = " milliseconds";
  const std::size_t at = cause.find(kAfter);
  if (at == std::string::npos) return cause;
  const std::size_t digits = at + kAfter.size();
  std::size_t end = digits;
  while (end < cause.size() && ascii::isDigit(cause[end])) ++end;
  if (end == digits || std::string_view(cause).substr(end, kUnit.size()) != kUnit) return cause;
  const auto took =
      std::chrono::duration_cast<milliseconds>(Clock::now() - transfer.started).count();
  return cause.replace(digits, end - digits, std::to_string(took));
}

std::string causeOf(CURLcode code, const Transfer& transfer) {
  if (!transfer.malformed.empty()) return transfer.malformed;
  long connectCode = 0;
  curlApi()->easy_getinfo(transfer.handle.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode);
  if (transfer.proxyRefused || connectCode == 407) {
    return proxyRefusal(transfer.proxy, challengedSchemes(transfer.challenges), signInsBuilt());
  }
  std::string cause = failureCause(code, transfer.errorBuffer.data());
  // Only the call's own limit, not the connect limit, counts from the start of the call.
  const bool callLimit = Clock::now() + std::chrono::seconds(1) >= transfer.deadline;
  return code == CURLE_OPERATION_TIMEDOUT && callLimit ? withCallTime(std::move(cause), transfer)
                                                       : cause;
}

// Waits for the sockets, and beside them for standard output's reader to leave where the system
// can tell: a run whose output nobody can read ends at once, not at its next write, so the service
// stops generating. Until the reply's head is in, the wait is sliced so that the handshake limit is
// checked in time; after it, libcurl's own timers (the time limit among them) bound it.
void awaitNetwork(CURLM* multi, const Transfer& transfer) {
  const int watched = platform::stdoutWatchDescriptor();
  curl_waitfd output{};
  output.fd = static_cast<curl_socket_t>(watched);
  const long slice = transfer.headDelivered
                         ? std::min<long>(remainingMs(transfer.deadline), kMaxWait)
                         : static_cast<long>(kPollSlice.count());
  curlApi()->multi_poll(multi, watched >= 0 ? &output : nullptr, watched >= 0 ? 1 : 0,
                        static_cast<int>(slice), nullptr);
  // No events were asked for: any that came are an error or a hang-up.
  if (output.revents != 0) platform::endBecauseStdoutGone();
}

struct Running {
  explicit Running(Transfer* transfer) { current = transfer; }
  ~Running() { current = nullptr; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

HopResult run(CURLM* multi, std::unique_ptr<Transfer> transfer) {
  if (curlApi()->multi_add_handle(multi, transfer->handle.get()) != CURLM_OK) {
    return HopResult{false, "libcurl could not start the transfer"};
  }
  const Running marked(transfer.get());
  for (;;) {
    int running = 0;
    const CURLMcode performed = curlApi()->multi_perform(multi, &running);
    const std::optional<CURLcode> code = finished(multi, *transfer);
    const bool replied = transfer->headDelivered;
    if (performed != CURLM_OK || code) {
      const std::string cause =
          performed != CURLM_OK ? curlApi()->multi_strerror(performed) : causeOf(*code, *transfer);
      // After the reply, a failure cuts the body short, unless the receiver had stopped it.
      const bool bodyWhole = performed == CURLM_OK && *code == CURLE_OK;
      const bool cut = !replied || (transfer->receiver != nullptr && !bodyWhole);
      const bool unreachable =
          !replied && performed == CURLM_OK &&
          (*code == CURLE_COULDNT_RESOLVE_PROXY || *code == CURLE_COULDNT_CONNECT);
      remove(multi, std::move(transfer));
      return HopResult{replied, cut ? cause : std::string(), unreachable};
    }
    if (transfer->receiver == nullptr) {
      finishStopped(multi, std::move(transfer));
      return HopResult{true, {}};
    }
    if (handshakeTooLong(*transfer)) {
      remove(multi, std::move(transfer));
      return HopResult{false, "TLS handshake timed out"};
    }
    transfer->receiver->flush();
    awaitNetwork(multi, *transfer);
  }
}

}  // namespace

HopResult runHop(const Request& request, const HopPlan& plan, HopReceiver& receiver) {
  // Nobody can read what the reply would bring: nothing is sent, so nothing is generated.
  if (platform::stdoutClosed()) platform::endBecauseStdoutGone();
  Pool& pool = Pool::instance();
  if (pool.multi() == nullptr) return HopResult{false, "libcurl could not be initialised"};
  const std::lock_guard<std::mutex> lock(pool.mutex());

  auto transfer = std::make_unique<Transfer>();
  if (std::string problem = buildHeaders(request.headers, plan.askForGzip, transfer->headers);
      !problem.empty()) {
    return HopResult{false, problem};
  }
  transfer->handle.reset(curlApi()->easy_init());
  if (!transfer->handle) return HopResult{false, "libcurl could not be initialised"};
  transfer->receiver = &receiver;
  transfer->started = plan.started;
  transfer->deadline = plan.deadline;
  transfer->proxy = plan.proxy;
  transfer->bodySize = request.method == "POST" ? static_cast<curl_off_t>(request.body.size()) : 0;
  transfer->watchHandshake =
      plan.proxy.empty() && ascii::startsWithIgnoringCase(plan.target, "https://");
  Options options(transfer->handle.get());
  setConnection(options, plan);
  setRequest(options, request, plan, transfer->headers.get());
  setCallbacks(options, *transfer);
  setHostsFileEntry(options, plan, *transfer);
  if (!options.ok()) return HopResult{false, options.cause()};
  HopResult result = run(pool.multi(), std::move(transfer));
  // Without a proxy, a connection that fails is the service's.
  result.proxyUnreachable = result.proxyUnreachable && !plan.proxy.empty();
  return result;
}

void setTransferSettingsForTesting(TransferSettings s) { settings() = std::move(s); }

}  // namespace ruvo::http
