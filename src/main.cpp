#include "cli/dispatch.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  ruvo::platform::holdStandardStreams();
  ruvo::platform::returnFreedLargeBlocks();
  try {
    return ruvo::cli::run(argc, argv);
  } catch (...) {
    // Each operation handles running out of memory itself; this only keeps anything that slips
    // through from reaching the terminate handler, which would write to standard error.
    return 0;
  }
}
