#include "cli/options.h"
#include "import/import.h"

namespace orvane {

// Placeholder until the import driver lands.
int import_games(Options&, Messages&) { return 0; }

}  // namespace orvane
