#pragma once
// The table of commands, in usage order: one row for each, and the only place that lists them.
// The usage text (cli/dispatch.cpp) is made from it when the program is built, and so are the
// shell completions and the manual page's synopsis and command list (tools/command_docs.cpp, run
// on the build host). A new command is one row here and the include of its header.

#include <array>

#include "cli/chat.h"
#include "cli/command.h"
#include "cli/oneshot.h"
#include "cli/settings.h"
#include "cli/token.h"

namespace ruvo::cli {

/// The rows. A function, so that a program that reads only their text at compile time
/// (tools/command_docs.cpp) is left with no reference to the commands' functions.
constexpr auto commandTable() {
  return std::array{
      Command{
          .word = "",
          .synopsis = "\"pertanyaan kamu\"",
          .summary = "Eksekusi prompt kilat satu baris",
          .sends = true,
          .run = runOneShot,
          .manualSynopsis = R"(\fIquestion\fR [\fIword\fR ...])",
          .manual =
              R"(All arguments, joined with one space, are sent as one question; the answer is printed as it
streams in.
Standard input is not read.
To ask something that starts like a command word, quote it together with more words, e.g.
.BR "ruvo \(dqchat with me\(dq" .)",
      },
      Command{
          .word = "chat",
          .synopsis = "chat",
          .summary = "Masuk ke sesi percakapan interaktif",
          .sends = true,
          .run = runChat,
          .manualSynopsis = R"(\fBchat\fR)",
          .manual =
              R"(An interactive conversation: each line read from standard input is one turn, and the whole
conversation goes along with every turn.
It ends at the end of input or with a line holding only
.BR exit ,
.B keluar
or
.BR quit .
At a terminal the line can be edited before it is sent (the arrow keys, Home and End,
Ctrl\-A and Ctrl\-E, Alt\-B and Alt\-F for words, Ctrl\-U, Ctrl\-K and Ctrl\-W), Up and Down
bring back the conversation's earlier lines, which are kept in memory only, and Ctrl\-D on an
empty line ends it.)",
      },
      Command{
          .word = "token",
          .synopsis = "token",
          .summary = "Cek sisa saldo token & kuota Agent AI",
          .sends = true,
          .run = runToken,
          .manualSynopsis = R"(\fBtoken\fR)",
          .manual =
              R"(Ask the service about the account of the stored API key: its name, its token balance or monthly
quota, and what the balance still allows.)",
      },
      Command{
          .word = "balance",
          .synopsis = "balance",
          .summary = "Cek status token akun kamu",
          .sends = true,
          .run = runToken,
          .manualSynopsis = R"(\fBbalance\fR)",
          .manual = R"(The same as
.BR "ruvo token" .)",
      },
      Command{
          .word = "model",
          .synopsis = "model <model-name>",
          .summary = "Ganti model default (contoh: ruvo, ruvo-pro-reasoning)",
          .sends = false,
          .run = runModel,
          .manualSynopsis = R"(\fBmodel\fR [\fImodel-name\fR])",
          .manual =
              R"(Without a name, show the default model; with one, store it as the default model for every later
question, for example
.BR "ruvo model ruvo\-pro\-reasoning" .
The name is not checked; the service decides whether it knows it.)",
      },
      // Its report after a save sends, but a save never succeeds on settings that cannot be used.
      Command{
          .word = "login",
          .synopsis = "login <api-key>",
          .summary = "Set API key Ruvo AI kamu",
          .sends = false,
          .run = runLogin,
          .manualSynopsis = R"(\fBlogin\fR \fIapi-key\fR)",
          .manual = R"(Store the API key (for example
.BR "ruvo login sk\-..." ),
then show its token status as
.B ruvo token
does.)",
      },
      Command{
          .word = "config",
          .synopsis = "config",
          .summary = "Lihat konfigurasi aktif saat ini",
          .sends = false,
          .run = runConfig,
          .manualSynopsis = R"(\fBconfig\fR)",
          .manual =
              R"(List the settings in use: the service address, the model and the API key, masked.)",
      },
  };
}

}  // namespace ruvo::cli
