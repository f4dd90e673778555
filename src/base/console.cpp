#include "base/console.h"

#include <charconv>

#include "base/utf8.h"
#include "platform/platform.h"

namespace ruvo::console {
namespace {

void appendArg(std::string& out, char placeholder, const Arg& arg, Descriptions descriptions) {
  if (placeholder == 'd') {
    if (const auto* n = std::get_if<std::int64_t>(&arg)) {
      char digits[24];
      auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *n);
      if (ec == std::errc()) out.append(digits, end);
    }
  } else if (const auto* s = std::get_if<std::string_view>(&arg)) {
    if (placeholder == 'v' && descriptions == Descriptions::kInert) {
      out += inert(*s);
    } else {
      out.append(*s);
    }
  }
}

bool onTerminal() {
  static const bool terminal = platform::stdoutIsTerminal();
  return terminal;
}

bool isInertControl(char32_t cp) {
  return (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0x7F && cp <= 0x9F);
}

// The character at the start of some text, and whether it is made inert.
struct ShownCharacter {
  std::size_t length;
  bool inert;
};

// The character at the start of `text` (not empty): inert when it is a byte that is not valid
// UTF-8 or a control character.
ShownCharacter shownCharacterAt(std::string_view text) {
  const utf8::Character character = utf8::characterAt(text);
  // Controls all lie below U+00A0: one byte, or two bytes (C2 80 to C2 9F).
  char32_t cp = 0xFFFF;
  if (character.length == 1) cp = static_cast<unsigned char>(text[0]);
  if (character.length == 2 && text[0] == '\xC2') cp = static_cast<unsigned char>(text[1]);
  return {character.length, !character.valid || isInertControl(cp)};
}

void appendInert(std::string& out, std::string_view fromService) {
  while (!fromService.empty()) {
    const ShownCharacter character = shownCharacterAt(fromService);
    if (character.inert) {
      out += utf8::kReplacement;
    } else {
      out.append(fromService.substr(0, character.length));
    }
    fromService.remove_prefix(character.length);
  }
}

}  // namespace

void print(std::string_view text) { platform::writeStdout(text); }

void printLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line += '\n';
  platform::writeStdout(line);
}

std::string format(std::string_view fmt, std::initializer_list<Arg> args,
                   Descriptions descriptions) {
  std::string out;
  out.reserve(fmt.size() + 64);
  auto next = args.begin();
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c != '%' || i + 1 == fmt.size()) {
      out += c;
      continue;
    }
    const char placeholder = fmt[++i];
    if (placeholder == '%') {
      out += '%';
    } else if (placeholder == 's' || placeholder == 'v' || placeholder == 'd') {
      if (next != args.end()) appendArg(out, placeholder, *next++, descriptions);
    } else {
      out += '%';
      out += placeholder;
    }
  }
  return out;
}

void printf(std::string_view fmt, std::initializer_list<Arg> args) {
  platform::writeStdout(
      format(fmt, args, onTerminal() ? Descriptions::kInert : Descriptions::kAsIs));
}

std::string shown(std::string_view fromService) {
  return onTerminal() ? inert(fromService) : std::string(fromService);
}

std::string inert(std::string_view fromService) {
  std::string out;
  out.reserve(fromService.size());
  appendInert(out, fromService);
  return out;
}

void ShownPieces::add(std::string_view fromService) {
  const bool makeInert = onTerminal() && holdsInertBytes(fromService);
  // A write holds at most kFlushAt bytes unless one piece alone is larger (made inert, a byte
  // grows to three at most).
  if (pending_.size() + fromService.size() * (makeInert ? 3 : 1) > kFlushAt) flush();
  if (makeInert) {
    appendInert(pending_, fromService);
  } else {
    pending_.append(fromService);
  }
  if (pending_.size() >= kFlushAt) flush();
}

void ShownPieces::flush() noexcept {
  if (pending_.empty()) return;
  try {
    platform::writeStdout(pending_);
  } catch (...) {
    // Only a console's conversion can run out of memory; the text is dropped like a failed write.
  }
  pending_.clear();
}

bool holdsInertBytes(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      continue;
    }
    const ShownCharacter character = shownCharacterAt(text.substr(i));
    if (character.inert) return true;
    i += character.length;
  }
  return false;
}

}  // namespace ruvo::console
