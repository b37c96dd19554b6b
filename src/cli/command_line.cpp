/*
 * Turns the argument list into settings in Options, and takes file names apart. scan_options pulls
 * letters one at a time from get_option, whose position lives in the OptionScanner, and hands each
 * argument to its parser; the first failure stops the loop with -1. Delimiters use zero for "not
 * chosen": an explicit choice is written directly, while a format only fills zeros. That is why
 * set_default_format has to run after scan_options, once every explicit choice is in place.
 */
#include "cli/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "base/text.h"
#include "cli/options.h"
#include "export/diagram_settings.h"

namespace orvane {

// ---- Option scanner -------------------------------------------------------

int get_option(OptionScanner& scanner, int argc, char* const* argv, const char* option_string) {
  // Between calls the position either rests inside a group or on a terminator. For "-qs" the first
  // call returns 'q' and leaves the position on "s" with the index unmoved; the second returns
  // 's', reaches the terminator and advances the index, so the third starts on the next element.
  if (*scanner.scan_position == '\0') {
    if (scanner.option_index >= argc) return -1;
    const char* argument = argv[scanner.option_index];
    if (argument[0] != '-') return -1;  // the first operand
    if (argument[1] == '\0') {
      // A lone "-" is scanned as the letter '-', which ends the options below
      // without being consumed, so it becomes the first operand.
      scanner.scan_position = argument;
    } else {
      scanner.scan_position = argument + 1;
      if (*scanner.scan_position == '-') {  // "--" or "--anything": skipped, options end
        ++scanner.option_index;
        return -1;
      }
    }
  }

  // Going through unsigned char keeps bytes above 127 positive, so a letter cannot be mistaken for
  // the -1 that ends the options.
  int letter = static_cast<unsigned char>(*scanner.scan_position++);
  scanner.option_letter = letter;
  // A ':' in the option string is only a marker, and strchr would find it, so it is ruled out
  // first. The letter is never zero here, which strchr would match at the string's terminator.
  const char* entry = letter == ':' ? nullptr : std::strchr(option_string, letter);
  if (entry == nullptr) {
    // For a lone "-" the index has not moved, so it still names that element, and another call
    // gives -1 again.
    if (letter == '-') return -1;
    // An unknown letter is consumed like a known one, so a caller that carries on after '?' gets
    // the next letter of the group.
    if (*scanner.scan_position == '\0') ++scanner.option_index;
    return '?';
  }

  if (entry[1] != ':') {
    // Cleared so that the caller does not see the argument of an earlier option.
    scanner.option_argument = "";
    if (*scanner.scan_position == '\0') ++scanner.option_index;
    return letter;
  }

  // An option with an argument ends its group: everything after the letter is the argument, even
  // if it looks like more letters.
  if (*scanner.scan_position != '\0') {
    scanner.option_argument = scanner.scan_position;  // attached: -r5-9
    ++scanner.option_index;
  } else {
    ++scanner.option_index;
    // The index already equals argc here, so after this '?' the next call returns -1.
    if (scanner.option_index >= argc) {
      scanner.scan_position = "";
      return '?';
    }
    // A leading '-' is no obstacle, which lets "-r -9" pass "-9" as a range. The pointer refers to
    // argv itself; nothing is copied.
    scanner.option_argument = argv[scanner.option_index];  // whatever it looks like
    ++scanner.option_index;
  }
  scanner.scan_position = "";
  return letter;
}

// ---- Option arguments -----------------------------------------------------

int parse_char_spec(Messages& messages, const char* argument, const char* word) {
  // The quoted form is tested first, so '5' in quotes means the character with code 53, while a
  // bare 5 means the value 5.
  if (std::strlen(argument) == 3 && argument[0] == '\'' && argument[2] == '\'') {
    return static_cast<unsigned char>(argument[1]);
  }
  DecimalParse parsed = parse_decimal(argument);
  // Only the low byte is kept: 321 gives 65, the same as 'A' in quotes.
  if (!parsed.parse_error) return static_cast<int>(parsed.value & 0xFFu);
  error_message(messages, "invalid %s character specifier \"%s\"", word, argument);
  error_message(messages, "characters should be specified as either a character enclosed");
  error_message(messages, "in quotes (e.g 'A') or as its decimal value (e.g 65)");
  return -1;
}

void set_default_char(std::uint8_t& field, std::uint8_t character) {
  // Zero means unset, so a delimiter given as the value 0 also receives the format's default.
  if (field == 0) field = character;
}

namespace {

void set_default_delimiters(Options& options, std::uint8_t comment_start, std::uint8_t comment_end,
                            std::uint8_t variation_start, std::uint8_t variation_end) {
  set_default_char(options.comment_start, comment_start);
  set_default_char(options.comment_end, comment_end);
  set_default_char(options.variation_start, variation_start);
  set_default_char(options.variation_end, variation_end);
}

}  // namespace

// Defaults are filled in as soon as -f is read, yet the order of options does not matter for
// explicit delimiters: one set earlier is nonzero and survives, one set later overwrites the
// default.
int set_export_format(Options& options, Messages& messages, const char* argument) {
  if (std::strcmp(argument, "cb") == 0) {
    options.export_format = FORMAT_CB;
    // This format brings defaults for variations only; the zeros passed for comments leave those
    // fields as they are.
    set_default_delimiters(options, 0, 0, '[', ']');
    return 0;
  }
  if (std::strcmp(argument, "pgn") == 0 || std::strcmp(argument, "pgn_no_nag") == 0) {
    options.export_format = FORMAT_PGN;
    options.no_nags = std::strcmp(argument, "pgn_no_nag") == 0;
    set_default_delimiters(options, '{', '}', '(', ')');
    return 0;
  }
  error_message(messages, "invalid format specifier: valid specifiers are:");
  error_message(messages, "\"cb\"\t\tChessBase-format");
  error_message(messages, "\"pgn\"\t\tPortable Game Notation");
  error_message(messages, "\"pgn_no_nag\"\tPortable Game Notation (without NAGs)");
  return -1;
}

void set_default_format(Options& options) {
  if (options.export_format != 0) return;
  options.export_format = FORMAT_PGN;
  set_default_delimiters(options, '{', '}', '(', ')');
}

namespace {

// Reads the decimal digits at `text` (which must start with one). Returns 0 when
// the number does not fit in 32 bits, so that a huge game number is refused
// rather than wrapped round to a small one. `end` receives the stop position.
std::uint32_t read_game_number(const char* text, const char** end) {
  std::uint64_t value = 0;
  bool too_large = false;
  while (is_digit(static_cast<unsigned char>(*text))) {
    value = value * 10 + static_cast<std::uint64_t>(*text - '0');
    // Checked after each digit, so the value before a step is at most 4294967295 and ten times
    // that fits easily in 64 bits. Resetting to zero keeps this true for the remaining digits,
    // while the flag remembers the refusal; the loop still runs on so that `end` lands after the
    // whole number.
    if (value > 0xFFFFFFFFu) {
      too_large = true;
      value = 0;
    }
    ++text;
  }
  *end = text;
  return too_large ? 0 : static_cast<std::uint32_t>(value);
}

}  // namespace

// Looks only at the part before the dash: "5-9" and "5" give 5, "-9" gives 1, and "5x" gives 0
// because the number must be followed by a dash or the end. A written 0 is refused by the same
// return value.
std::uint32_t parse_range_first(const char* argument) {
  if (is_digit(static_cast<unsigned char>(argument[0]))) {
    const char* end = nullptr;
    std::uint32_t first = read_game_number(argument, &end);
    return (*end == '-' || *end == '\0') ? first : 0;
  }
  return argument[0] == '-' ? 1 : 0;
}

// Without a dash the whole argument is read again, so "5" gives 5 at both ends and selects one
// game. "5-" and "-" give RANGE_TO_END, and a second dash, as in "5-9-12", gives 0.
std::uint32_t parse_range_last(const char* argument) {
  const char* text = argument;
  const char* dash = std::strchr(argument, '-');
  if (dash != nullptr) {
    text = dash + 1;
    if (std::strchr(text, '-') != nullptr) return 0;
  }
  if (*text == '\0') return RANGE_TO_END;
  if (!is_digit(static_cast<unsigned char>(*text))) return 0;
  const char* end = nullptr;
  std::uint32_t last = read_game_number(text, &end);
  return *end == '\0' ? last : 0;
}

void usage(Messages& messages) {
  static const char* const LINES[] = {
      "usage: orvane32 -e|-i [options] ascii-file database",
      "  -e = export (ChessBase to ASCII)   -i = import (ASCII to ChessBase)",
      "options:",
      "  -F file\tOutput error messages to file, rather than screen",
      "  -r x-y\tspecify first and last game to convert",
      "  -q\t\tquiet",
      "  -s\t\tstrip comments",
      "  -S\t\tstrip variations",
      "  -j n\t\tuse n threads (default: every CPU this run may use)",
      "export-only options:",
      "  -a\t\topen ascii-file in \"append\" mode",
      "  -c char|value\tspecify 'comment start' character",
      "  -C char|value\tspecify 'comment end' character",
      "  -d type\tspecify diagram type (default is \"8x8\")",
      "  -f format\tspecify export format (default is \"pgn\")",
      "  -k\t\tIgnore ChessBase game checksum errors",
      "  -u\t\twrite names and comments in UTF-8",
      "  -v char|value\tspecify 'variation start' character",
      "  -V char|value\tspecify 'variation end' character",
      "import-only options:",
      "  -E\t\tdon't enforce 180-move limit (for CB-for-Windows/Atari-CB)",
      "  -I\t\tmake errors non-fatal (ignore errors)",
      "  -l\t\tallow long comments (for CB-for-Windows)",
      "  -L line\tstart reading ascii-file at line given (1 onwards)",
      "  -R\t\trecover games written past the end of the index",
      "  -t\t\ttest mode; parse ascii-file without adding to database",
  };
  // Ties the table to the line count stated in the header; adding or removing a line means
  // changing both.
  static_assert(sizeof(LINES) / sizeof(LINES[0]) == 26);
  for (const char* line : LINES) error_message(messages, "%s", line);
}

namespace {

// The -L argument, read with strtol's rules. Negative values and values beyond
// 32 bits are refused like leftover characters: kept unsigned they would ask
// the import to skip billions of lines, or wrap round to a different line.
int parse_start_line(Options& options, Messages& messages, const char* argument) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would look like a failure.
  errno = 0;
  long value = std::strtol(argument, &end, 10);
  // The sign is tested before the cast, which would turn a negative value into a huge one. Where
  // long has 32 bits, ERANGE catches large numbers; where it has 64, the comparison does, as
  // 4294967296 would otherwise be stored as 0.
  if (*end != '\0' || errno == ERANGE || value < 0 ||
      static_cast<unsigned long>(value) > 0xFFFFFFFFul) {
    error_message(messages, "invalid line number \"%s\"", argument);
    return -1;
  }
  // An empty argument also arrives here, since strtol then returns 0 with `end` on the terminator.
  if (value == 0) {
    error_message(messages, "line number must start at 1");
    return -1;
  }
  options.start_line = static_cast<std::uint32_t>(value);
  return 0;
}

// The -j argument: a whole number of threads from 1 to MAX_THREADS.
int parse_thread_count(Options& options, Messages& messages, const char* argument) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(argument, &end, 10);
  // The range is checked while the value is still a long, so narrowing it to int below loses
  // nothing.
  if (end == argument || *end != '\0' || errno == ERANGE || value < 1 || value > MAX_THREADS) {
    error_message(messages, "invalid thread count \"%s\"", argument);
    return -1;
  }
  options.threads = static_cast<int>(value);
  return 0;
}

// The mode may be given once: repeating the same letter is refused just like mixing the two.
int set_mode(Options& options, Messages& messages, int mode) {
  if (options.mode != MODE_NONE) {
    error_message(messages, "specify either \"-e\" or \"-i\"");
    return -1;
  }
  options.mode = mode;
  return 0;
}

// The field is left untouched when the argument is refused.
int set_delimiter(std::uint8_t& field, Messages& messages, const char* argument, const char* word) {
  int character = parse_char_spec(messages, argument, word);
  if (character < 0) return -1;
  field = static_cast<std::uint8_t>(character);
  return 0;
}

}  // namespace

int scan_options(Options& options, Messages& messages, OptionScanner& scanner, int argc,
                 char* const* argv) {
  for (;;) {
    int letter = get_option(scanner, argc, argv, OPTION_STRING);
    if (letter == -1) return 0;
    const char* argument = scanner.option_argument;
    int result = 0;
    switch (letter) {
      case 'e': result = set_mode(options, messages, MODE_EXPORT); break;
      case 'i': result = set_mode(options, messages, MODE_IMPORT); break;
      case 'F': options.error_file_name = argument; break;
      case 'r':
        // The two ends are parsed independently and only compared afterwards, so "9-5" passes both
        // parsers and is refused by the last test.
        options.first_game = parse_range_first(argument);
        options.last_game = parse_range_last(argument);
        if (options.first_game == 0 || options.last_game == 0 ||
            options.last_game < options.first_game) {
          error_message(messages, "invalid range");
          result = -1;
        }
        break;
      case 'q': options.quiet = true; break;
      case 's': options.strip_comments = true; break;
      case 'S': options.strip_variations = true; break;
      case 'a': options.append_output = true; break;
      case 'c': result = set_delimiter(options.comment_start, messages, argument, "comment"); break;
      case 'C': result = set_delimiter(options.comment_end, messages, argument, "comment"); break;
      case 'd':
        // The program directory is read at this moment, so it has to be set before scanning
        // starts.
        result = set_diagram_type(options.diagram, messages, argument, options.program_dir);
        break;
      case 'f': result = set_export_format(options, messages, argument); break;
      case 'k': options.ignore_checksum = true; break;
      case 'u': options.utf8_text = true; break;
      case 'v': result = set_delimiter(options.variation_start, messages, argument, "variation"); break;
      case 'V': result = set_delimiter(options.variation_end, messages, argument, "variation"); break;
      case 'E': options.no_move_limit = true; break;
      case 'I': options.ignore_errors = true; break;
      case 'l': options.long_comments = true; break;
      case 'L': result = parse_start_line(options, messages, argument); break;
      case 't': options.test_mode = true; break;
      case 'R': options.recover = true; break;
      case 'j': result = parse_thread_count(options, messages, argument); break;
      // Reached for '?', which covers both an unknown letter and a missing argument.
      default:
        usage(messages);
        result = -1;
        break;
    }
    if (result < 0) return -1;
  }
}

// ---- File names -----------------------------------------------------------

namespace {

const char* last_separator(const char* name) {
  const char* separator = nullptr;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') separator = p;
  }
  return separator;
}

}  // namespace

// Searching only after the last separator keeps a dot in a directory name from counting. A
// trailing dot, as in "games.", gives an empty extension rather than null. The result points into
// `name` and lasts only as long as that text.
const char* file_extension(const char* name) {
  const char* separator = last_separator(name);
  const char* component = separator != nullptr ? separator + 1 : name;
  const char* dot = std::strrchr(component, '.');
  return dot != nullptr ? dot + 1 : nullptr;
}

void strip_extension(std::string& name) {
  const char* extension = file_extension(name.c_str());
  // For "games.cbf" the extension starts at offset 6; one less drops the dot too, leaving 5
  // characters.
  if (extension != nullptr) name.resize(static_cast<std::size_t>(extension - name.c_str()) - 1);
}

std::string program_dir(const char* program_path) {
  if (program_path == nullptr) return {};
  const char* separator = last_separator(program_path);
  if (separator == nullptr) return {};
  // A program in the root directory keeps the root itself, which an empty text
  // could not express ("" means the path had no directory part).
  if (separator == program_path) return std::string(1, *separator);
  // The separator itself is left out: "tools/bin/prog" gives "tools/bin".
  return std::string(program_path, separator);
}

}  // namespace orvane
