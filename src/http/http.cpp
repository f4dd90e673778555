#include "http/http.h"

#include <memory>
#include <new>
#include <string>
#include <string_view>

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
// asked for gzip; a redirect's body is left unread.
class HopReply : public HopReceiver, private GzipDecoder::Output {
 public:
  HopReply(Sink& sink, const Hop& first, const Hop& current, int requestsMade,
           Clock::time_point deadline)
      : sink_(sink),
        first_(first),
        current_(current),
        requestsMade_(requestsMade),
        deadline_(deadline) {}

  bool onHead(const ReplyHead& head) override {
    return guarded([&] {
      step_ = nextHop(first_, current_, head.status, head.location, requestsMade_);
      if (step_.kind != RedirectStep::Kind::kFinal) return false;
      status_ = head.status;
      if (!namesEncoding(first_.headers) &&
          ascii::equalsIgnoringCase(head.contentEncoding, "gzip")) {
        gzip_ = std::make_unique<GzipDecoder>();
      }
      return sink_.onStatus(head.status);
    });
  }

  bool onBody(std::string_view bytes) override {
    return gzip_ ? guarded([&] { return gzip_->feed(bytes, *this); }) : onDecoded(bytes);
  }

  const RedirectStep& step() const { return step_; }
  long status() const { return status_; }

 private:
  // The time limit is checked here too: a small compressed body can decode into more than libcurl
  // could read before its own limit is checked again.
  bool onDecoded(std::string_view bytes) override {
    if (Clock::now() >= deadline_) return false;
    return guarded([&] { return sink_.onBody(bytes); });
  }

  Sink& sink_;
  const Hop& first_;
  const Hop& current_;
  int requestsMade_;
  Clock::time_point deadline_;
  RedirectStep step_;
  long status_ = 0;
  std::unique_ptr<GzipDecoder> gzip_;
};

class Exchange {
 public:
  Exchange(const Request& request, Sink& sink)
      : request_(request),
        sink_(sink),
        deadline_(Clock::now() + request.timeout),
        environment_(proxyEnvironment()) {}

  Outcome run() {
    const UrlCheck check = checkUrl(request_.url);
    if (check.verdict == UrlCheck::Verdict::kCannotBuild) {
      return Outcome{Outcome::Kind::kCannotBuild,
                     "parse " + shown(request_.url) + ": " + check.cause, 0};
    }
    const Hop first{request_.method, request_.url, request_.headers, request_.method == "POST"};
    Hop hop = first;
    for (int requestsMade = 1;; ++requestsMade) {
      HopReply reply(sink_, first, hop, requestsMade, deadline_);
      if (std::string cause = send(hop, reply); !cause.empty()) return noReply(hop.url, cause);
      const RedirectStep& step = reply.step();
      if (step.kind == RedirectStep::Kind::kFinal) {
        return Outcome{Outcome::Kind::kReplied, {}, reply.status()};
      }
      if (step.kind == RedirectStep::Kind::kFail) return noReply(step.url, step.cause);
      hop = step.next;
    }
  }

 private:
  // Sends one hop; the cause when no reply arrived.
  std::string send(const Hop& hop, HopReply& reply) {
    const UrlCheck check = checkUrl(hop.url);
    if (check.verdict != UrlCheck::Verdict::kOk) return check.cause;
    const Url url = parseUrl(hop.url);
    const ProxyChoice proxy = chooseProxy(url, environment_);
    if (proxy.kind == ProxyChoice::Kind::kRefused) return proxy.cause;
    if (Clock::now() >= deadline_) return "time limit exceeded while following redirects";
    HopRequest request{hop.method,  requestUrl(url),
                       hop.headers, hop.withBody ? &request_.body : nullptr,
                       proxy.proxy, deadline_};
    const HopResult result = runHop(request, reply);
    return result.replied ? std::string() : result.cause;
  }

  std::string shown(const std::string& url) const {
    return text::quote(displayUrl(url, request_.hideQueryInDescriptions));
  }

  // Descriptions name the operation the caller asked for, whatever method a redirect turned it
  // into, and the address of the request that failed.
  Outcome noReply(const std::string& url, const std::string& cause) const {
    return Outcome{Outcome::Kind::kNoReply,
                   operationWord(request_.method) + " " + shown(url) + ": " + cause, 0};
  }

  const Request& request_;
  Sink& sink_;
  Clock::time_point deadline_;
  ProxyEnvironment environment_;
};

}  // namespace

Outcome exchange(const Request& request, Sink& sink) {
  try {
    return Exchange(request, sink).run();
  } catch (const std::bad_alloc&) {
    return Outcome{Outcome::Kind::kNoReply, "out of memory", 0};
  }
}

}  // namespace ruvo::http
