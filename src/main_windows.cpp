// The entry on Windows: wmain receives the arguments as UTF-16, whatever the ANSI code page, and
// hands them on as UTF-8 like every other text of the program.

#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "platform/platform.h"
#include "platform/utf16.h"

int wmain(int argc, wchar_t** argv) {
  try {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
      const std::u16string_view arg(reinterpret_cast<const char16_t*>(argv[i]));
      args.push_back(ruvo::platform::toUtf8(arg));
    }
    std::vector<const char*> pointers;
    for (const std::string& arg : args) pointers.push_back(arg.c_str());
    pointers.push_back(nullptr);
    ruvo::platform::holdStandardStreams();
    ruvo::platform::returnFreedLargeBlocks();
    return ruvo::cli::run(argc, pointers.data());
  } catch (...) {
    // As in main.cpp: nothing may reach the terminate handler, which would write to stderr.
    return 0;
  }
}
