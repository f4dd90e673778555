/*
 * Binds libedit at run time: the first call of libeditApi opens the shared library and looks up
 * the entry points by name, and later calls return that same result, a failure included.
 */
#include "edit/libedit_api.h"

#include <dlfcn.h>

namespace ruvo::edit {
namespace {

template <typename Fn>
bool resolve(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(::dlsym(library, name));
  return fn != nullptr;
}

const LibeditApi* load() {
  void* library = ::dlopen("libedit.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static LibeditApi api;
  // The && chain stops at the first symbol not found, and a table filled only in part is never
  // handed out: the caller gets nullptr.
  const bool ok =
      resolve(library, "el_init", api.el_init) && resolve(library, "el_end", api.el_end) &&
      resolve(library, "el_wset", api.el_wset) && resolve(library, "el_wget", api.el_wget) &&
      resolve(library, "el_wgets", api.el_wgets) && resolve(library, "el_wline", api.el_wline) &&
      resolve(library, "el_cursor", api.el_cursor) &&
      resolve(library, "el_deletestr", api.el_deletestr) &&
      resolve(library, "el_resize", api.el_resize) &&
      resolve(library, "history_winit", api.history_winit) &&
      resolve(library, "history_wend", api.history_wend) &&
      resolve(library, "history_w", api.history_w);
  return ok ? &api : nullptr;
}

}  // namespace

const LibeditApi* libeditApi() {
  static const LibeditApi* const api = load();
  return api;
}

}  // namespace ruvo::edit
