#pragma once

namespace orvane {

// The whole command: options, banner, database and text file, the driver, and
// the teardown. Returns the exit status.
int run_main(int argc, char** argv);

}  // namespace orvane
