#include "client/answer_stream.h"

#include <vector>

#include "base/json_read.h"

namespace ruvo {
namespace {

struct StreamDelta {
  std::string Content;
};
struct StreamChoice {
  StreamDelta Delta;
};
struct StreamChunk {
  std::vector<StreamChoice> Choices;
};

constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kDoneMarker = "[DONE]";

}  // namespace

template <>
struct json::Binding<StreamDelta> {
  static const Schema& schema() {
    static const Schema s{{field<&StreamDelta::Content>("content")}};
    return s;
  }
};
template <>
struct json::Binding<StreamChoice> {
  static const Schema& schema() {
    static const Schema s{{field<&StreamChoice::Delta>("delta")}};
    return s;
  }
};
template <>
struct json::Binding<StreamChunk> {
  static const Schema& schema() {
    static const Schema s{{field<&StreamChunk::Choices>("choices")}};
    return s;
  }
};

bool AnswerStream::feed(std::string_view bytes) {
  if (stopped_) return false;
  lines_.feed(bytes);
  std::string_view line;
  for (;;) {
    switch (lines_.next(line)) {
      case LineSplitter::Next::kLine:
        handleLine(line);
        if (stopped_) return false;
        break;
      case LineSplitter::Next::kNeedMore:
        return true;
      case LineSplitter::Next::kTooLong:
        stopped_ = true;
        return false;
    }
  }
}

void AnswerStream::finish() {
  if (stopped_) return;
  if (std::string_view line; lines_.finish(line)) handleLine(line);
  stopped_ = true;
}

void AnswerStream::handleLine(std::string_view line) {
  if (line.substr(0, kDataPrefix.size()) != kDataPrefix) return;
  const std::string_view data = line.substr(kDataPrefix.size());
  if (data == kDoneMarker) {
    stopped_ = true;
    return;
  }
  StreamChunk chunk;
  if (!json::readJson(data, chunk) || chunk.Choices.empty()) return;
  const std::string& content = chunk.Choices.front().Delta.Content;
  if (content.empty()) return;
  onPiece_(content);
  text_ += content;
}

}  // namespace ruvo
