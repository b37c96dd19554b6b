// The command: reads the options, opens what the run needs (the database with
// its lock, the text file), runs the import or the export, tears everything
// down and turns the outcome into the exit status. The only place that ends
// the process.
#pragma once

#include <cstdint>
#include <cstdio>

namespace orvane {

struct Options;
struct Messages;

// The whole command: options, banner, database and text file, the driver, and
// the teardown. Returns the exit status.
int run_main(int argc, char** argv);

// Narrows first_game..last_game to the games of the open database: a last game
// beyond the count becomes the last game there, and a first game beyond that
// follows it (so 8- on six games gives game 6, and an empty database game 0).
void clamp_range(Options& options, std::uint32_t game_count);

}  // namespace orvane
