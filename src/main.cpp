#include "cli/dispatch.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  ruvo::platform::ignoreBrokenPipe();
  ruvo::platform::returnFreedLargeBlocks();
  return ruvo::cli::run(argc, argv);
}
