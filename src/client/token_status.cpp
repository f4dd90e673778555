/*
 * Asks the service about the configured key and turns the answer into text for the console.
 * checkTokenBalance() stops early without a key; otherwise tokenRequest() builds the request, a
 * sink gathers the reply, and describeTokenReply() decodes it into a TokenStatus that report()
 * lays out. Building the request and describing the reply touch neither network nor console, so
 * both can be tested alone.
 */
#include "client/token_status.h"

#include <chrono>
#include <cstdint>
#include <new>

#include "base/ascii.h"
#include "base/console.h"
#include "base/json_read.h"
#include "client/bounded_body.h"

namespace ruvo::client {
namespace {

struct TokenStatus {
  // Starts false, so a status that nothing has set counts as an invalid key.
  bool Valid = false;
  std::string Error;
  std::string KeyName;
  bool IsPaidUser = false;
  std::int64_t Credits = 0;
  std::int64_t PurchasedCredits = 0;
  std::int64_t MonthlyAgentCredits = 0;
  std::int64_t MonthlyAgentLimit = 0;
  std::int64_t EstimatedWords = 0;
  std::int64_t EstimatedPrompts = 0;
};
// Ties each member to its key in the reply. The unnamed pointer only selects this overload by
// type; no object is read through it.
constexpr auto fieldsOf(const TokenStatus*) {
  return json::fields(json::field<&TokenStatus::Valid>("valid"),
                      json::field<&TokenStatus::Error>("error"),
                      json::field<&TokenStatus::KeyName>("key_name"),
                      json::field<&TokenStatus::IsPaidUser>("is_paid_user"),
                      json::field<&TokenStatus::Credits>("credits"),
                      json::field<&TokenStatus::PurchasedCredits>("purchased_credits"),
                      json::field<&TokenStatus::MonthlyAgentCredits>("monthly_agent_credits"),
                      json::field<&TokenStatus::MonthlyAgentLimit>("monthly_agent_limit"),
                      json::field<&TokenStatus::EstimatedWords>("estimated_words"),
                      json::field<&TokenStatus::EstimatedPrompts>("estimated_prompts"));
}

constexpr std::chrono::seconds kTimeLimit{10};
constexpr std::string_view kFrame = "============================================";

// Collects the body (up to its bound), whatever the status.
class BodySink : public http::Sink {
 public:
  // True for every status, so the body of an error reply is collected and described like any
  // other.
  bool onStatus(long) override { return true; }
  bool onBody(std::string_view bytes) override { return body_.append(bytes); }
  const std::string& body() const { return body_.bytes(); }

 private:
  BoundedBody body_;
};

std::string report(const TokenStatus& s) {
  using console::Arg;
  std::string out;
  auto line = [&](std::string_view fmt, std::initializer_list<Arg> args) {
    out += console::format(fmt, args);
  };
  // The name comes from the reply, so it goes through console::shown() before it is printed.
  const std::string keyName = console::shown(s.KeyName);
  line("%s\n", {kFrame});
  line("\xF0\x9F\x92\xB3 STATUS TOKEN RUVO AI (%s)\n", {keyName});
  line("%s\n", {kFrame});
  if (s.IsPaidUser) {
    line("\xF0\x9F\x8C\x9F Status Akun        : PAID USER (Akses Penuh)\n", {});
    line("\xF0\x9F\xAA\x99 Saldo Token Aktif  : %d token (Permanen)\n", {s.Credits});
    line("\xF0\x9F\x93\xA6 Total Beli Token   : %d token\n", {s.PurchasedCredits});
  } else {
    line("\xF0\x9F\x86\x93 Status Akun        : FREE TIER\n", {});
    line("\xF0\x9F\xA4\x96 Kuota Agent AI     : %d / %d token (Bulan ini)\n",
         {s.MonthlyAgentCredits, s.MonthlyAgentLimit});
    // The host is the built-in one, not the one in cfg.BaseURL, so a changed base URL does not
    // change this link.
    line("\xF0\x9F\x92\xA1 Top up saldo untuk token permanen & tanpa limit di https://%s/pricing\n",
         {std::string_view(config::serviceHost())});
  }
  line("\xF0\x9F\x93\x9D Estimasi Kata      : ~%d kata\n", {s.EstimatedWords});
  line("\xE2\x9A\xA1 Estimasi Prompt    : ~%d kali tanya\n", {s.EstimatedPrompts});
  line("%s\n", {kFrame});
  return out;
}

void checkWithKey(const config::Config& cfg) {
  BodySink sink;
  const http::Outcome outcome = http::exchange(tokenRequest(cfg), sink);
  // Only these two kinds skip the body; any other outcome has its collected bytes described.
  if (outcome.kind == http::Outcome::Kind::kCannotBuild) {
    console::printf("Gagal memeriksa token: %v\n", {outcome.description});
  } else if (outcome.kind == http::Outcome::Kind::kNoReply) {
    console::printf("Gagal menghubungi server: %v\n", {outcome.description});
  } else {
    console::print(describeTokenReply(sink.body()));
  }
}

}  // namespace
}  // namespace ruvo::client

namespace ruvo::client {
namespace {

// `key` as a query value: every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percentEncode(std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The worst case, three characters for each byte, so the appends below never reallocate.
  out.reserve(key.size() * 3);
  for (const char ch : key) {
    // Where char is signed, a byte such as 0xC3 would be negative and `c >> 4` would index before
    // kHex. Unsigned, it gives 12 and 3, so "%C3".
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved =
        ascii::isLetter(ch) || ascii::isDigit(ch) || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

http::Request tokenRequest(const config::Config& cfg) {
  http::Request request;
  request.method = "GET";
  request.url = cfg.BaseURL + "/tokens/check?api_key=" + percentEncode(cfg.APIKey);
  request.headers.emplace_back("Authorization", "Bearer " + cfg.APIKey);
  request.timeout = kTimeLimit;
  // The URL carries the key in its query, and checkWithKey() prints failure descriptions.
  request.hideQueryInDescriptions = true;
  return request;
}

std::string describeTokenReply(std::string_view body) {
  TokenStatus status;
  // Decoding comes first: `Valid` means nothing until the body has been read.
  if (!json::readJson(body, status)) {
    return console::format("Respon server: %s\n", {console::shown(body)});
  }
  if (!status.Valid) {
    return console::format("\xE2\x9D\x8C API Key tidak valid: %s\n",
                           {console::shown(status.Error)});
  }
  return report(status);
}

void checkTokenBalance(const config::Config& cfg) {
  // Returns before any request is built, so an empty key is never sent.
  if (cfg.APIKey.empty()) {
    console::printLine("\xE2\x9D\x8C API Key belum diatur. Gunakan: ruvo login <api_key>");
    return;
  }
  try {
    checkWithKey(cfg);
  } catch (const std::bad_alloc&) {
    // The check ends as a failed read would; what was printed stays, nothing more is said.
  }
}

}  // namespace ruvo::client
