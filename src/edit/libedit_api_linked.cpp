/*
 * Points the table at the libedit functions linked into the program, so libeditApi here never
 * returns nullptr.
 */
#include "edit/libedit_api.h"

namespace ruvo::edit {

const LibeditApi* libeditApi() {
  static const LibeditApi api{
      &el_init,   &el_end,       &el_wset,   &el_wget,       &el_wgets,     &el_wline,
      &el_cursor, &el_deletestr, &el_resize, &history_winit, &history_wend, &history_w,
  };
  return &api;
}

}  // namespace ruvo::edit
