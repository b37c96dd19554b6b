#include "cli/run.h"

#include "cli/messages.h"

namespace orvane {

// Placeholder until the command line lands.
int run_main(int, char**) {
  Messages messages;
  error_message(messages, "usage: orvane32 -e|-i [options] ascii-file database");
  return 1;
}

}  // namespace orvane
