#include "edit/line_editor.h"

namespace ruvo::edit {

// A Windows console edits the line itself (arrows, Home/End, F7 and Up for earlier lines) and
// hands it over whole.
std::unique_ptr<LineEditor> openLineEditor(std::size_t) { return nullptr; }

}  // namespace ruvo::edit
