#include "cli/options.h"
#include "export/export.h"

namespace orvane {

// Placeholder until the export driver lands.
int export_games(Options&, Messages&) { return 0; }

}  // namespace orvane
