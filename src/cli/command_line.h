// The command line: the option scanner, the parsers of option arguments, the
// usage text and the small file-name helpers the run driver needs.
//
// Failures are reported here, through error_message, and passed on as -1 (or 0
// for the range parsers); the run driver turns them into exit status 1.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

struct Messages;
struct Options;

// ---- Option scanner -------------------------------------------------------

// Letters followed by ':' take an argument.
inline constexpr const char* OPTION_STRING = "ac:C:d:ef:iEF:j:kL:lIqRr:sStuv:V:";

// What get_option keeps between calls. One scanner per command line.
struct OptionScanner {
  int option_index = 1;            // next element of the argument list to look at
  const char* scan_position = "";  // inside the current element; "" starts a new one
  int option_letter = 0;
  const char* option_argument = "";
};

// Returns the next option letter, '?' for a letter not in option_string or an
// option whose argument is missing, or -1 when the options are over. Grouped
// letters (-qs), attached (-r5-9) and separate (-r 5-9) arguments are accepted;
// "--" and any element beginning with "--" end the options and are skipped; a
// lone "-" ends them and is the first operand. Prints nothing.
int get_option(OptionScanner& scanner, int argc, char* const* argv, const char* option_string);

// ---- Option arguments -----------------------------------------------------

// A delimiter given as 'c' (three characters, quotes around one) or as a decimal
// value (low 8 bits kept). Returns 0..255, or -1 after printing the three error
// lines that name `word` ("comment" or "variation").
int parse_char_spec(Messages& messages, const char* argument, const char* word);

// Stores `character` in `field` only when no delimiter has been chosen yet.
void set_default_char(std::uint8_t& field, std::uint8_t character);

// Handles the -f argument: "cb", "pgn" or "pgn_no_nag". Returns 0, or -1 after
// printing the list of valid formats.
int set_export_format(Options& options, Messages& messages, const char* argument);

// After the options: without -f the format is PGN, with its delimiters filling
// whatever -c, -C, -v and -V left unset (in both directions).
void set_default_format(Options& options);

// "5", "5-9", "-9", "5-", "-": the two ends of a -r argument; 0 means invalid.
inline constexpr std::uint32_t RANGE_TO_END = 268435455;  // 2^28 - 1
std::uint32_t parse_range_first(const char* argument);
std::uint32_t parse_range_last(const char* argument);

// Prints the 26 lines of the usage text through error_message.
void usage(Messages& messages);

// Applies the options of the command line in the order given; -1 ends the run
// with status 1 (the message has been printed). Leaves the scanner at the first
// operand. -F only records its file name (the last one given counts): the file
// is opened once the operands show that it is none of the run's own files.
int scan_options(Options& options, Messages& messages, OptionScanner& scanner, int argc,
                 char* const* argv);

// ---- File names -----------------------------------------------------------
//
// Both '\\' and '/' separate path components, so that names written either way
// work on every platform.

// The position just after the last '.' of the last path component, or nullptr
// when that component has none.
const char* file_extension(const char* name);
// Cuts the name at that '.' ("games.cbf" becomes "games"; "dir.d/games" stays).
void strip_extension(std::string& name);
// The directory part of the program's own path ("" when it has none).
std::string program_dir(const char* program_path);

}  // namespace orvane
