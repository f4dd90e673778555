#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "base/console.h"
#include "base/utf8.h"
#include "edit/editing_signals.h"
#include "edit/libedit_api.h"
#include "edit/line_editor.h"
#include "platform/platform.h"

namespace ruvo::edit {
namespace {

// Up reaches this many of the latest lines; a chat rarely has more.
constexpr int kRemembered = 1000;

// The locale the editor measures and converts characters in: UTF-8, as the program writes and
// reads it, whatever the environment names. It is made current only around the editor's calls
// (uselocale), so nothing else in the program reads text by it. C.UTF-8 is built into glibc and
// musl; the environment's own locale stands in where it is missing, if that one is UTF-8.
locale_t makeUtf8Locale() {
  if (locale_t c = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{}); c != locale_t{}) return c;
  locale_t own = ::newlocale(LC_CTYPE_MASK, "", locale_t{});
  if (own == locale_t{}) return own;
  if (std::strcmp(::nl_langinfo_l(CODESET, own), "UTF-8") == 0) return own;
  ::freelocale(own);
  return locale_t{};
}

locale_t utf8Locale() {
  static const locale_t locale = makeUtf8Locale();
  return locale;
}

class LocaleScope {
 public:
  explicit LocaleScope(locale_t locale) : previous_(::uselocale(locale)) {}
  ~LocaleScope() { ::uselocale(previous_); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  locale_t previous_;
};

std::wstring toWide(std::string_view text) {
  std::wstring wide;
  while (!text.empty()) {
    const utf8::Character c = utf8::characterAt(text);
    wide += static_cast<wchar_t>(c.valid ? utf8::decode(text.substr(0, c.length))
                                         : utf8::kReplacementCharacter);
    text.remove_prefix(c.length);
  }
  return wide;
}

std::string toUtf8(const wchar_t* begin, const wchar_t* end) {
  std::string text;
  for (const wchar_t* at = begin; at != end; ++at) {
    const auto cp = static_cast<char32_t>(*at);
    utf8::append(text, cp > 0x10FFFF || utf8::isSurrogate(cp) ? utf8::kReplacementCharacter : cp);
  }
  return text;
}

class LibeditEditor final : public LineEditor {
 public:
  LibeditEditor(const LibeditApi& api, locale_t locale, std::size_t limit)
      : api_(api), locale_(locale), limit_(limit) {}
  ~LibeditEditor() override;

  /// False when libedit cannot set up an editor on the terminal.
  bool open();
  bool next(std::string_view prompt, std::string& line) override;
  void remember(std::string_view line) override;

 private:
  static LibeditEditor& of(EditLine* el);
  static wchar_t* promptOf(EditLine* el);
  static int readCharacterOf(EditLine* el, wchar_t* out);
  static unsigned char endOrDeleteOf(EditLine* el, int);

  void bindKeys();
  int readCharacter(wchar_t* out);
  bool takeCharacter(wchar_t* out, bool ended);
  void redrawAfter(EditingSignals::Events events);
  void returnToPromptStart();
  bool finishLine(const wchar_t* text, int count, std::string& line);

  const LibeditApi& api_;
  const locale_t locale_;
  const std::size_t limit_;
  std::FILE* discard_ = nullptr;  // libedit's complaints (an unknown TERM) go nowhere
  EditLine* el_ = nullptr;
  HistoryW* history_ = nullptr;
  std::wstring prompt_;
  // Bytes read from the terminal that the editor has not taken yet (a paste arrives at once).
  std::string pending_;
  std::size_t taken_ = 0;
  EditingSignals* signals_ = nullptr;  // while a line is read
  bool tooLong_ = false;
};

LibeditEditor::~LibeditEditor() {
  const LocaleScope scope(locale_);
  if (el_ != nullptr) api_.el_end(el_);
  if (history_ != nullptr) api_.history_wend(history_);
  if (discard_ != nullptr) std::fclose(discard_);
}

bool LibeditEditor::open() {
  const LocaleScope scope(locale_);
  discard_ = std::fopen("/dev/null", "w");
  history_ = api_.history_winit();
  if (discard_ == nullptr || history_ == nullptr) return false;
  HistEventW event;
  api_.history_w(history_, &event, H_SETSIZE, kRemembered);
  api_.history_w(history_, &event, H_SETUNIQUE, 1);
  el_ = api_.el_init("ruvo", stdin, stdout, discard_);
  if (el_ == nullptr) return false;
  api_.el_wset(el_, EL_CLIENTDATA, this);
  api_.el_wset(el_, EL_EDITOR, L"emacs");
  api_.el_wset(el_, EL_SIGNAL, 0);  // our own handlers, see editing_signals.h
  api_.el_wset(el_, EL_PROMPT, &LibeditEditor::promptOf);
  api_.el_wset(el_, EL_GETCFN, &LibeditEditor::readCharacterOf);
  api_.el_wset(el_, EL_HIST, api_.history_w, history_);
  bindKeys();
  return true;
}

// libedit's emacs keys, plus what the terminals people use send for the keys they expect (the
// sequences vary: xterm, the Linux console, tmux and screen each have their own Home and End),
// and readline's meaning where libedit's differs (Ctrl-U clears up to the cursor).
void LibeditEditor::bindKeys() {
  api_.el_wset(el_, EL_ADDFN, L"ruvo-end-or-delete", L"End of input on an empty line, else delete",
               &LibeditEditor::endOrDeleteOf);
  const struct {
    const wchar_t* key;
    const wchar_t* function;
  } bindings[] = {
      {L"^D", L"ruvo-end-or-delete"},  {L"^U", L"vi-kill-line-prev"},
      {L"^W", L"ed-delete-prev-word"}, {L"\033[H", L"ed-move-to-beg"},
      {L"\033OH", L"ed-move-to-beg"},  {L"\033[1~", L"ed-move-to-beg"},
      {L"\033[7~", L"ed-move-to-beg"}, {L"\033[F", L"ed-move-to-end"},
      {L"\033OF", L"ed-move-to-end"},  {L"\033[4~", L"ed-move-to-end"},
      {L"\033[8~", L"ed-move-to-end"}, {L"\033[3~", L"ed-delete-next-char"},
      {L"\033b", L"ed-prev-word"},     {L"\033f", L"em-next-word"},
      {L"\033[1;5D", L"ed-prev-word"}, {L"\033[1;5C", L"em-next-word"},
      {L"\033[1;3D", L"ed-prev-word"}, {L"\033[1;3C", L"em-next-word"},
  };
  for (const auto& b : bindings) {
    api_.el_wset(el_, EL_BIND, b.key, b.function, static_cast<const wchar_t*>(nullptr));
  }
}

bool LibeditEditor::next(std::string_view prompt, std::string& line) {
  if (tooLong_) return false;
  // Only the prompt's last line is redrawn with the line; what comes before it is printed once.
  const std::size_t lineStart = prompt.rfind('\n') + 1;
  console::print(prompt.substr(0, lineStart));
  prompt_ = toWide(prompt.substr(lineStart));

  const LocaleScope scope(locale_);
  EditingSignals signals(STDIN_FILENO);
  signals_ = &signals;
  int count = 0;
  const wchar_t* text = api_.el_wgets(el_, &count);
  signals_ = nullptr;
  return text != nullptr && count > 0 && finishLine(text, count, line);
}

bool LibeditEditor::finishLine(const wchar_t* text, int count, std::string& line) {
  line = toUtf8(text, text + count);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() < limit_) return true;
  tooLong_ = true;
  return false;
}

void LibeditEditor::remember(std::string_view line) {
  const std::wstring wide = toWide(line);
  const LocaleScope scope(locale_);
  HistEventW event;
  api_.history_w(history_, &event, H_ENTER, wide.c_str());
}

LibeditEditor& LibeditEditor::of(EditLine* el) {
  void* self = nullptr;
  libeditApi()->el_wget(el, EL_CLIENTDATA, &self);
  return *static_cast<LibeditEditor*>(self);
}

wchar_t* LibeditEditor::promptOf(EditLine* el) { return of(el).prompt_.data(); }

int LibeditEditor::readCharacterOf(EditLine* el, wchar_t* out) {
  try {
    return of(el).readCharacter(out);
  } catch (...) {  // nothing may unwind through libedit; out of memory ends the reading
    return -1;
  }
}

// Ctrl-D as readline has it: the end of input on an empty line, quietly (libedit's own writes
// "^D" first), else the character under the cursor goes.
unsigned char LibeditEditor::endOrDeleteOf(EditLine* el, int) {
  const LibeditApi& api = of(el).api_;
  const LineInfoW* line = api.el_wline(el);
  if (line->buffer == line->lastchar) return CC_EOF;
  if (line->cursor == line->lastchar) return CC_ERROR;
  api.el_cursor(el, 1);
  api.el_deletestr(el, 1);
  return CC_REFRESH;
}

// libedit asks for one character at a time: 1 with one, 0 at the end of input, -1 on a failure.
// A line that has outgrown the limit ends the reading as a failure, before it can grow on.
int LibeditEditor::readCharacter(wchar_t* out) {
  const LineInfoW* line = api_.el_wline(el_);
  if (static_cast<std::size_t>(line->lastchar - line->buffer) >= limit_) {
    tooLong_ = true;
    return -1;
  }
  for (;;) {
    if (takeCharacter(out, false)) return 1;
    char bytes[4096];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n > 0) {
      pending_.erase(0, taken_);
      taken_ = 0;
      pending_.append(bytes, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return takeCharacter(out, true) ? 1 : 0;
    } else if (errno == EINTR) {
      if (signals_ != nullptr) redrawAfter(signals_->take());
    } else {
      return -1;
    }
  }
}

// The next character of the bytes read, decoded by the program's own UTF-8 rules: a byte that
// starts no valid sequence is U+FFFD, as it would be on its way to the service. False when the
// bytes run out, or (unless `ended`) end inside a sequence that is valid so far.
bool LibeditEditor::takeCharacter(wchar_t* out, bool ended) {
  const std::string_view rest = std::string_view(pending_).substr(taken_);
  if (rest.empty()) return false;
  std::size_t length = utf8::checkSequence(rest);
  if (length == utf8::kUnfinished && !ended) return false;
  const bool valid = length != 0 && length != utf8::kUnfinished;
  if (!valid) length = 1;
  *out = static_cast<wchar_t>(valid ? utf8::decode(rest.substr(0, length))
                                    : utf8::kReplacementCharacter);
  taken_ += length;
  return true;
}

// After a stop the shell has printed its lines and left the cursor at the start of a new one;
// after a resize it is wherever the terminal's rewrapping put it. libedit's refresh draws the
// prompt and the line from where the cursor is.
void LibeditEditor::redrawAfter(EditingSignals::Events events) {
  if (!events.resumed && !events.resized) return;
  api_.el_resize(el_);
  if (events.resized) returnToPromptStart();
  api_.el_wset(el_, EL_REFRESH);
}

// Most terminals rewrap the lines on the screen to the new width, so the cursor is now as many
// rows below the prompt's start as the prompt and the text before the cursor fill at that width.
// (One that does not rewrap keeps the old rows; the redraw then starts a little low. The text is
// right either way.)
void LibeditEditor::returnToPromptStart() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return;
  const LineInfoW* line = api_.el_wline(el_);
  std::size_t columns = 0;
  const auto add = [&](wchar_t c) {
    columns += static_cast<std::size_t>(std::max(::wcwidth(c), 0));
  };
  for (wchar_t c : prompt_) add(c);
  for (const wchar_t* at = line->buffer; at != line->cursor; ++at) add(*at);
  const std::size_t rows = columns / size.ws_col;
  std::string moves = "\r";
  if (rows > 0) moves += "\x1b[" + std::to_string(rows) + "A";
  console::print(moves + "\x1b[J");
}

}  // namespace

std::unique_ptr<LineEditor> openLineEditor(std::size_t limit) {
  // A terminal without cursor movement cannot show an editor; such consoles (an Emacs shell
  // buffer) edit the line themselves.
  const std::string term = platform::environmentVariable("TERM");
  if (term.empty() || term == "dumb") return nullptr;
  const LibeditApi* api = libeditApi();
  const locale_t locale = utf8Locale();
  if (api == nullptr || locale == locale_t{}) return nullptr;
  auto editor = std::make_unique<LibeditEditor>(*api, locale, limit);
  if (!editor->open()) return nullptr;
  return editor;
}

}  // namespace ruvo::edit
