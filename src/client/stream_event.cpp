#include "client/stream_event.h"

#include <algorithm>
#include <vector>

#include "base/json_read.h"
#include "base/json_scan.h"
#include "client/error_reply.h"

namespace ruvo::client {
namespace {

struct StreamDelta {
  std::string Content;
};
constexpr auto fieldsOf(const StreamDelta*) {
  return json::fields(json::field<&StreamDelta::Content>("content"));
}
struct StreamChoice {
  StreamDelta Delta;
};
constexpr auto fieldsOf(const StreamChoice*) {
  return json::fields(json::field<&StreamChoice::Delta>("delta"));
}
struct StreamChunk {
  std::vector<StreamChoice> Choices;
};
constexpr auto fieldsOf(const StreamChunk*) {
  return json::fields(json::field<&StreamChunk::Choices>("choices"));
}
// Read on its own, so that a value of any type there leaves the reading of the content alone.
struct FinishChoice {
  std::string FinishReason;
};
constexpr auto fieldsOf(const FinishChoice*) {
  return json::fields(json::field<&FinishChoice::FinishReason>("finish_reason"));
}
struct FinishChunk {
  std::vector<FinishChoice> Choices;
};
constexpr auto fieldsOf(const FinishChunk*) {
  return json::fields(json::field<&FinishChunk::Choices>("choices"));
}

// The fast path walks the one shape {"choices":[{"delta":{"content":"..."}}, ...], ...} with the
// scanner, member by member, storing nothing until the whole text is known to be well formed. A
// step is kUnsure where the general reader has to decide. A value of the wrong type for a field is
// skipped and remembered: it makes the general reader fail, but only once the rest of the text is
// known to be well formed and to carry no error of the service's, which is read whatever else
// the line holds. A choice's "finish_reason" is only looked at: whether it is a text that is not
// empty.
enum class Step { kOk, kUnsure };

class FastEvent {
 public:
  FastEvent(std::string_view data, std::string& scratch) : scan_(data), scratch_(scratch) {}

  std::optional<StreamEvent> decide() {
    if (event() != Step::kOk || errorMember_) return std::nullopt;
    // Which choices a list with a wrongly typed element keeps is the general reader's to say.
    if (wrongType_ && finishMember_) return std::nullopt;
    if (wrongType_) return StreamEvent{StreamEvent::Kind::kFailure, {}, {}};
    if (!anyChoice_ || content_.empty()) {
      return StreamEvent{StreamEvent::Kind::kNothing, {}, {}, finished_};
    }
    return StreamEvent{StreamEvent::Kind::kPiece, content_, {}, finished_};
  }

 private:
  enum class Value { kNull, kExpected, kWrongType, kUnsure };

  // What a field's value is: null (which leaves the field as it was), the kind the field takes
  // (starting with `open`), or anything else, which is a wrong type or no JSON at all; both fail.
  Value value(char open) {
    const char c = scan_.peek();
    if (c == open) return Value::kExpected;
    if (c == 'n') return scan_.null() ? Value::kNull : Value::kUnsure;
    return Value::kWrongType;
  }

  // A field's value that is not of its kind: null passes, a wrong type is skipped and noted.
  Step other(Value v) {
    if (v == Value::kNull) return Step::kOk;
    if (v == Value::kUnsure) return Step::kUnsure;
    wrongType_ = true;
    return skip();
  }

  // The members of an object whose "{" comes next; `member` reads the value of each.
  template <class Member>
  Step members(Member member) {
    if (!scan_.consume('{')) return Step::kUnsure;
    if (scan_.consume('}')) return Step::kOk;
    for (;;) {
      std::string_view key;
      if (!scan_.key(key)) return Step::kUnsure;
      if (const Step s = member(key); s != Step::kOk) return s;
      if (scan_.consume(',')) continue;
      return scan_.consume('}') ? Step::kOk : Step::kUnsure;
    }
  }

  Step skip() { return scan_.skipValue() ? Step::kOk : Step::kUnsure; }

  Step event() {
    const Step s = members([&](std::string_view key) {
      if (json::keyMatches(key, "error")) {
        // Anything but null may be the service's error: the general reader decides.
        if (scan_.peek() == 'n' && scan_.null()) return Step::kOk;
        errorMember_ = true;
        return skip();
      }
      if (!json::keyMatches(key, "choices")) return skip();
      const Value v = value('[');
      return v == Value::kExpected ? choices() : other(v);
    });
    if (s == Step::kOk && !scan_.atEnd()) return Step::kUnsure;
    return s;
  }

  // A new array replaces the list: only its own first element counts.
  Step choices() {
    anyChoice_ = false;
    finished_ = false;
    content_ = {};
    scan_.consume('[');
    if (scan_.consume(']')) return Step::kOk;
    for (bool first = true;; first = false) {
      anyChoice_ = true;
      const Value v = value('{');
      const Step s = v == Value::kExpected ? choice(first) : other(v);
      if (s != Step::kOk) return s;
      if (scan_.consume(',')) continue;
      return scan_.consume(']') ? Step::kOk : Step::kUnsure;
    }
  }

  // A delta given twice merges: its content changes only where a later one has a text. So does
  // a finish reason: null leaves it, a later text replaces it.
  Step choice(bool first) {
    bool reason = false;
    const Step s = members([&](std::string_view key) {
      if (json::keyMatches(key, "finish_reason")) return finishReason(reason);
      if (!json::keyMatches(key, "delta")) return skip();
      const Value v = value('{');
      return v == Value::kExpected ? delta(first) : other(v);
    });
    finished_ = finished_ || reason;
    return s;
  }

  // Only whether it is a text that is not empty counts: any escape or byte makes it not empty.
  // A value of another type is no reason, and leaves the content alone.
  Step finishReason(bool& reason) {
    finishMember_ = true;
    const char c = scan_.peek();
    if (c == 'n') return scan_.null() ? Step::kOk : Step::kUnsure;
    if (c == '"') reason = !scan_.emptyStringNext();
    return skip();
  }

  Step delta(bool first) {
    return members([&](std::string_view key) {
      if (!json::keyMatches(key, "content")) return skip();
      const Value v = value('"');
      if (v != Value::kExpected) return other(v);
      // Later choices are only checked: decoding theirs would overwrite the first one's text.
      if (!first) return skip();
      return scan_.string(content_, scratch_) ? Step::kOk : Step::kUnsure;
    });
  }

  json::Scanner scan_;
  std::string& scratch_;
  bool anyChoice_ = false;
  bool wrongType_ = false;
  bool errorMember_ = false;
  bool finishMember_ = false;
  bool finished_ = false;
  std::string_view content_;
};

// The event that compact services send for every piece, with the keys in their own letter case and
// no white space: its bytes around the text are known, so only the text itself is read.
constexpr std::string_view kCompactHead = R"({"choices":[{"delta":{"content":")";
constexpr std::string_view kCompactTail = R"("}}]})";

std::optional<StreamEvent> readCompact(std::string_view data, std::string& scratch) {
  if (data.size() < kCompactHead.size() + kCompactTail.size() || !data.starts_with(kCompactHead) ||
      !data.ends_with(kCompactTail)) {
    return std::nullopt;
  }
  // From the text's opening quote to the quote that opens the tail: one string, and nothing after.
  json::Scanner text(data.substr(kCompactHead.size() - 1,
                                 data.size() - kCompactHead.size() - kCompactTail.size() + 2));
  std::string_view content;
  if (!text.string(content, scratch) || !text.atEnd()) return std::nullopt;
  if (content.empty()) return StreamEvent{StreamEvent::Kind::kNothing, {}, {}};
  return StreamEvent{StreamEvent::Kind::kPiece, content, {}};
}

}  // namespace

StreamEvent StreamEventReader::read(std::string_view data) {
  if (std::optional<StreamEvent> fast = readFast(data)) return *fast;
  return readGeneral(data);
}

std::optional<StreamEvent> StreamEventReader::readFast(std::string_view data) {
  if (std::optional<StreamEvent> compact = readCompact(data, scratch_)) return compact;
  return FastEvent(data, scratch_).decide();
}

StreamEvent StreamEventReader::readGeneral(std::string_view data) {
  StreamEvent event{StreamEvent::Kind::kNothing, {}, {}};
  StreamChunk chunk;
  if (!json::readJson(data, chunk)) {
    event.kind = StreamEvent::Kind::kFailure;
  } else if (!chunk.Choices.empty() && !chunk.Choices.front().Delta.Content.empty()) {
    scratch_ = std::move(chunk.Choices.front().Delta.Content);
    event.kind = StreamEvent::Kind::kPiece;
    event.piece = scratch_;
  }
  // The service's error and the finish reasons are read on their own: they count whatever shape
  // the choices have.
  errorScratch_ = eventError(data, event.kind == StreamEvent::Kind::kPiece);
  event.serviceError = errorScratch_;
  FinishChunk finish;
  static_cast<void>(json::readJson(data, finish));
  event.finished = std::any_of(finish.Choices.begin(), finish.Choices.end(),
                               [](const FinishChoice& c) { return !c.FinishReason.empty(); });
  return event;
}

}  // namespace ruvo::client
