#pragma once
// Decodes a reply body sent with "Content-Encoding: gzip" as it arrives, piece by piece. Members
// that follow one another are decoded one after the other; anything else after a member, or a
// damaged stream, ends the decoding.

#include <memory>
#include <string_view>

namespace ruvo::http {

class GzipDecoder {
 public:
  /// Receives decoded bytes; returning false stops the decoding.
  class Output {
   public:
    virtual ~Output() = default;
    virtual bool onDecoded(std::string_view bytes) = 0;
  };

  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  /// Decodes `compressed` and hands the result to `output` in pieces of at most 16 KiB. False once
  /// the decoding has ended: damaged input, or `output` asked to stop.
  bool feed(std::string_view compressed, Output& output);
  /// True when the data broke off inside a member: damaged, or (once the input is over) ended
  /// before the member did. Not when nothing came, when the output stopped the decoding, nor for
  /// bytes after a whole member that do not start another one (ignored, as gzip itself does).
  bool brokeOff() const;

 private:
  struct State;
  bool end();
  bool endDamaged();

  std::unique_ptr<State> state_;
  bool ended_ = false;
  bool damaged_ = false;
};

}  // namespace ruvo::http
