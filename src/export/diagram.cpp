#include <cstring>

#include "cli/messages.h"
#include "export/diagram_settings.h"

namespace orvane {

// Placeholder until the diagram writer lands: accepts the kinds, reads no file.
int set_diagram_type(DiagramSettings& settings, Messages& messages, const char* argument,
                     const std::string&) {
  if (std::strcmp(argument, "cb") == 0) {
    settings.diagram_type = DIAGRAM_PIECE_LIST;
    return 0;
  }
  if (std::strcmp(argument, "8x8") == 0 || std::strncmp(argument, "8x8=", 4) == 0) {
    settings.diagram_type = DIAGRAM_8X8;
    return 0;
  }
  error_message(messages, "invalid diagram-type specifier: valid specifiers are:");
  error_message(messages, "\"cb\"\t\tChessBase-format");
  error_message(messages, "\"8x8\"\t\t8x8 diagram");
  error_message(messages, "\"8x8=file\"\t8x8 diagram with definitions from file");
  return -1;
}

}  // namespace orvane
