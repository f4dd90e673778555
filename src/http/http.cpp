#include "http/http.h"

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/text.h"
#include "http/gzip_decoder.h"
#include "http/proxy.h"
#include "http/redirect.h"
#include "http/system_proxy.h"
#include "http/transfer.h"
#include "http/url.h"
#include "platform/platform.h"

namespace ruvo::http {
namespace {

// "POST" is shown as "Post" in failure descriptions.
std::string operationWord(std::string_view method) {
  std::string word = ascii::toLower(method);
  if (!word.empty()) word[0] = ascii::toUpper(word[0]);
  return word;
}

bool namesEncoding(const Headers& headers) {
  for (const auto& header : headers) {
    if (ascii::equalsIgnoringCase(header.first, "Accept-Encoding")) return true;
  }
  return false;
}

template <typename Fn>
bool guarded(Fn fn) {
  try {
    return fn();
  } catch (...) {
    return false;
  }
}

// Takes one hop's reply: the final reply goes to the caller's sink, gzip decoded where the client
// asked for gzip; a redirect's head is kept for the exchange to follow, its body left unread.
class HopReply : public HopReceiver, private GzipDecoder::Output {
 public:
  HopReply(Sink& sink, bool askedForGzip, Clock::time_point deadline)
      : sink_(sink), askedForGzip_(askedForGzip), deadline_(deadline) {}

  bool onHead(const ReplyHead& head) override {
    return guarded([&] {
      if (isRedirect(head.status, head.location)) {
        redirect_ = head;
        return false;
      }
      status_ = head.status;
      if (askedForGzip_ && ascii::equalsIgnoringCase(head.contentEncoding, "gzip")) {
        gzip_ = std::make_unique<GzipDecoder>();
      }
      sinkStopped_ = !sink_.onStatus(head.status);
      return !sinkStopped_;
    });
  }

  bool onBody(std::string_view bytes) override {
    bool more = true;
    if (!gzip_) {
      more = onDecoded(bytes);
    } else if (!guarded([&] { return gzip_->feed(bytes, *this); })) {
      more = false;
      if (!sinkStopped_ && cut_.empty() && gzip_->brokeOff()) cut_ = "damaged gzip data";
    }
    if (!more) flush();  // the body stops here
    return more;
  }

  void flush() override {
    if (status_ == 0) return;  // a redirect's body never reaches the sink
    guarded([&] {
      sink_.flush();
      return true;
    });
  }

  /// The transfer is over; `cause` is why it cut the body short, "" when it did not.
  void transferEnded(const std::string& cause) {
    if (cut_.empty()) cut_ = cause;
    if (cut_.empty() && gzip_ && !sinkStopped_ && gzip_->brokeOff()) {
      cut_ = "the gzip data ends early";
    }
  }

  /// The redirect the reply asked for; status 0 when the reply was the caller's (or none came).
  const ReplyHead& redirect() const { return redirect_; }
  long status() const { return status_; }
  /// Why the final reply's body ended early; "" when it ended cleanly or the sink stopped it.
  const std::string& cut() const { return cut_; }

 private:
  // The time limit is checked here too: a small compressed body can decode into more than libcurl
  // could read before its own limit is checked again.
  bool onDecoded(std::string_view bytes) override {
    if (Clock::now() >= deadline_) {
      if (cut_.empty()) cut_ = "time limit exceeded while reading the body";
      return false;
    }
    sinkStopped_ = !guarded([&] { return sink_.onBody(bytes); });
    return !sinkStopped_;
  }

  Sink& sink_;
  bool askedForGzip_;
  Clock::time_point deadline_;
  ReplyHead redirect_;
  long status_ = 0;
  std::unique_ptr<GzipDecoder> gzip_;
  bool sinkStopped_ = false;
  std::string cut_;
};

class Exchange {
 public:
  Exchange(Request request, Sink& sink)
      : hop_(firstHop(std::move(request))),
        sink_(sink),
        operation_(operationWord(hop_.request.method)),
        askForGzip_(!namesEncoding(hop_.request.headers)),
        started_(Clock::now()),
        deadline_(started_ + hop_.request.timeout),
        proxies_(ProxySettings::read()) {}

  Outcome run() {
    const UrlCheck check = checkUrl(hop_.request.url);
    if (check.verdict == UrlCheck::Verdict::kCannotBuild) {
      return Outcome{Outcome::Kind::kCannotBuild,
                     "parse " + shown(hop_.request.url) + ": " + check.cause,
                     0,
                     {}};
    }
    for (int requestsMade = 1;; ++requestsMade) {
      HopReply reply(sink_, askForGzip_, deadline_);
      if (std::string cause = send(reply); !cause.empty()) return noReply(hop_.request.url, cause);
      const ReplyHead& redirect = reply.redirect();
      if (redirect.status == 0) {
        const std::string& cut = reply.cut();
        return Outcome{Outcome::Kind::kReplied,
                       {},
                       reply.status(),
                       cut.empty() ? std::string() : describe(hop_.request.url, cut)};
      }
      const RedirectStep step =
          followRedirect(hop_, redirect.status, redirect.location, requestsMade);
      if (step.kind == RedirectStep::Kind::kFail) return noReply(step.url, step.cause);
    }
  }

 private:
  // Sends the hop's request; the cause when no reply arrived.
  std::string send(HopReply& reply) {
    const UrlCheck check = checkUrl(hop_.request.url);
    if (check.verdict != UrlCheck::Verdict::kOk) return check.cause;
    const Url url = parseUrl(hop_.request.url);
    const ProxyPlan plan = proxies_.planFor(url);
    std::string cause;
    for (std::size_t i = 0; i < plan.choices.size(); ++i) {
      const bool last = i + 1 == plan.choices.size();
      bool unreachable = false;
      cause = sendThrough(plan.choices[i], url, reply, unreachable);
      // A proxy that cannot be reached hands the request to the next one of the list.
      if (!unreachable || last) break;
    }
    return cause.empty() || plan.note.empty() ? cause : cause + "; " + plan.note;
  }

  // Sends the hop's request through `proxy`; the cause when no reply arrived, and whether the
  // proxy could not be reached.
  std::string sendThrough(const ProxyChoice& proxy, const Url& url, HopReply& reply,
                          bool& unreachable) {
    if (proxy.kind == ProxyChoice::Kind::kRefused) return proxy.cause;
    if (Clock::now() >= deadline_) return "time limit exceeded while following redirects";
    const HopPlan plan{requestUrl(url), proxy.proxy, askForGzip_, deadline_, started_};
    const HopResult result = runHop(hop_.request, plan, reply);
    reply.flush();  // the body has ended
    // A proxy's password never shows, whatever words libcurl chose for a failure.
    const std::string cause = withoutProxyPassword(result.cause, proxy);
    unreachable = result.proxyUnreachable;
    if (!result.replied) return cause;
    reply.transferEnded(cause);
    return {};
  }

  std::string shown(const std::string& url) const {
    return text::quote(displayUrl(url, hop_.request.hideQueryInDescriptions));
  }

  // Descriptions name the operation the caller asked for, whatever method a redirect turned it
  // into, and the address of the request that failed.
  std::string describe(const std::string& url, const std::string& cause) const {
    return operation_ + " " + shown(url) + ": " + cause;
  }

  Outcome noReply(const std::string& url, const std::string& cause) const {
    return Outcome{Outcome::Kind::kNoReply, describe(url, cause), 0, {}};
  }

  Hop hop_;  ///< the request to send next
  Sink& sink_;
  const std::string operation_;
  /// The one decision on the encoding: gzip is asked for, and then decoded, only when the caller
  /// named no encoding of its own.
  const bool askForGzip_;
  Clock::time_point started_;
  Clock::time_point deadline_;
  ProxySettings proxies_;
};

}  // namespace

Outcome exchange(Request request, Sink& sink) {
  try {
    return Exchange(std::move(request), sink).run();
  } catch (const std::bad_alloc&) {
    return Outcome{Outcome::Kind::kNoReply, "out of memory", 0, {}};
  }
}

}  // namespace ruvo::http
