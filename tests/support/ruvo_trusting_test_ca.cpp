// The ruvo program with one difference: it trusts the certificates named by RUVO_TEST_CA_FILE
// instead of the system's store. Only the tests build it, so that what a TLS failure prints can be
// seen through the whole program on a real terminal.

#include <cstdlib>

#include "cli/dispatch.h"
#include "http/transfer.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (const char* caFile = std::getenv("RUVO_TEST_CA_FILE")) {
    ruvo::http::setTransferSettingsForTesting({caFile});
  }
  return ruvo::cli::run(argc, argv);
}
