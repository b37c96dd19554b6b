// Texts are stored in the database in the IBM PC character set (code page 437).
// PGN arrives in UTF-8, or in Latin-1 / Windows-1252 in older files.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"  // the code page itself: CP437_HIGH, cp437_code_point

namespace orvane {

// Converts one text (a tag value or a comment) to code page 437: valid UTF-8 is
// decoded as UTF-8, anything else is read as Windows-1252. Each character that
// code page 437 has becomes its byte; others become their closest plain-ASCII
// spelling, or '?'. Plain ASCII passes unchanged.
std::string to_cp437(std::string_view text);

}  // namespace orvane
