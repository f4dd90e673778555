#pragma once
// libedit's entry points, bound one of two ways, chosen by the build (RUVO_LIBEDIT_LINKED):
// - loaded when a chat first needs an editor (libedit_api.cpp): the usage text, the settings
//   commands, one-shot questions and every piped run start without libedit and the terminal
//   libraries it pulls in;
// - linked (libedit_api_linked.cpp): a static build that carries everything in one file.
// Only edit/ includes this header.

#include <histedit.h>

namespace ruvo::edit {

/// The libedit entry points the editor uses, under their own names (wide-character forms).
struct LibeditApi {
  EditLine* (*el_init)(const char* program, FILE* in, FILE* out, FILE* err);
  void (*el_end)(EditLine*);
  int (*el_wset)(EditLine*, int op, ...);
  int (*el_wget)(EditLine*, int op, ...);
  const wchar_t* (*el_wgets)(EditLine*, int* count);
  const LineInfoW* (*el_wline)(EditLine*);
  int (*el_cursor)(EditLine*, int move);
  void (*el_deletestr)(EditLine*, int count);
  void (*el_resize)(EditLine*);
  HistoryW* (*history_winit)();
  void (*history_wend)(HistoryW*);
  int (*history_w)(HistoryW*, HistEventW*, int op, ...);
};

/// The library's entry points, or nullptr when libedit cannot be loaded. Loaded once per process,
/// never unloaded.
const LibeditApi* libeditApi();

}  // namespace ruvo::edit
