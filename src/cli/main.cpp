/*
 * Hands the command line to run_main and exits with its status.
 */
#include "cli/run.h"

int main(int argc, char** argv) { return orvane::run_main(argc, argv); }
