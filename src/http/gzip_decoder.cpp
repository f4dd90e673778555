/*
 * Runs zlib's inflate over each piece of input and passes on the output after every round through
 * one fixed buffer. The state kept between calls lets a member span several pieces and tells a
 * clean end from a broken one.
 */
#include "http/gzip_decoder.h"

#include <zlib.h>

#include <array>

namespace ruvo::http {

struct GzipDecoder::State {
  // Adding 16 makes zlib accept only the gzip format.
  State() { ready = inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK; }
  ~State() {
    if (ready) inflateEnd(&stream);
  }
  z_stream stream{};
  bool ready = false;
  bool betweenMembers = false;  ///< a member ended; only another member may follow
  int membersEnded = 0;
  bool memberProduced = false;  ///< the current member has given output
  std::array<unsigned char, 16 * 1024> out{};
};

GzipDecoder::GzipDecoder() : state_(std::make_unique<State>()) { ended_ = !state_->ready; }

GzipDecoder::~GzipDecoder() = default;

bool GzipDecoder::feed(std::string_view compressed, Output& output) {
  if (ended_) return false;
  State& s = *state_;
  s.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  s.stream.avail_in = static_cast<uInt>(compressed.size());
  for (;;) {
    if (s.betweenMembers) {
      if (s.stream.avail_in == 0) return true;
      // Also sets total_in back to zero, so brokeOff() judges the new member alone.
      if (inflateReset(&s.stream) != Z_OK) return endDamaged();
      s.betweenMembers = false;
      s.memberProduced = false;
    }
    s.stream.next_out = s.out.data();
    s.stream.avail_out = static_cast<uInt>(s.out.size());
    const int result = inflate(&s.stream, Z_NO_FLUSH);
    const std::size_t produced = s.out.size() - s.stream.avail_out;
    s.memberProduced = s.memberProduced || produced > 0;
    // Delivered before the result is examined, so bytes decoded ahead of damage still arrive.
    if (produced > 0 &&
        !output.onDecoded({reinterpret_cast<const char*>(s.out.data()), produced})) {
      return end();
    }
    if (result == Z_STREAM_END) {
      s.betweenMembers = true;
      ++s.membersEnded;
      continue;
    }
    // Z_BUF_ERROR: nothing more can be done until more input arrives.
    if (result == Z_BUF_ERROR) return true;
    if (result != Z_OK) return endDamaged();
    // A full output buffer may mean zlib holds more, so another round follows even without input.
    if (s.stream.avail_in == 0 && s.stream.avail_out != 0) return true;
  }
}

bool GzipDecoder::brokeOff() const {
  const State& s = *state_;
  // Junk after a whole member fails before producing output, so it does not count.
  if (damaged_) return s.membersEnded == 0 || s.memberProduced;
  return !ended_ && !s.betweenMembers && s.stream.total_in > 0;
}

bool GzipDecoder::endDamaged() {
  damaged_ = true;
  return end();
}

bool GzipDecoder::end() {
  ended_ = true;
  return false;
}

}  // namespace ruvo::http
