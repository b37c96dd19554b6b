// Conversion of imported texts to the IBM PC character set (code page 437).
//
// The database keeps its texts in code page 437 (the table is in base/text.h),
// and export renders the bytes 0x80..0xFF through COMMENT_SYMBOLS, or writes
// its accented letters in UTF-8. Each text is decided on its own: a text that
// is valid UTF-8 is read as UTF-8, any other as Windows-1252 (a superset of
// the printable Latin-1 characters). A character that code page 437 has in
// 0x80..0xFD is stored as that byte. A character it lacks is stored as its
// closest plain-ASCII spelling (the letter without its marks, a straight quote
// for a typographic one), or as '?'. The bytes that carry meaning in stored
// texts are never produced from a non-ASCII character: 0xFE is the comment
// line break, 0xFF ends an annotation entry, and 0x01..0x1F and 0x7F are the
// control bytes of comments, even though code page 437 draws glyphs there.
#include "import/text_encoding.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane {
namespace {

// The last byte a character may be stored as: 0xFE and 0xFF are reserved.
constexpr unsigned LAST_CHARACTER_BYTE = 0xFD;
// Bytes 0x80..0xFD inclusive, so 0xFD - 0x80 + 1 = 126 entries. Everything sized or looped by this
// count stops short of the two reserved bytes.
constexpr std::size_t STORABLE_COUNT = LAST_CHARACTER_BYTE - 0x80 + 1;

// Windows-1252, bytes 0x80..0x9F (0 where the code page defines nothing).
// 0xA0..0xFF are the Latin-1 characters of the same numbers.
constexpr char16_t CP1252_80_9F[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

// One pair of the reverse table: a character and the byte that stores it. append_character gets
// from one to the other through cp437_byte.
struct Cp437Entry {
  // The sort and search key. Sixteen bits hold any character of the table, which is why cp437_byte
  // turns away larger values at once.
  char16_t code_point;
  unsigned char byte;
};

// CP437_HIGH turned round and sorted by character, for the lookup.
constexpr std::array<Cp437Entry, STORABLE_COUNT> CP437_BY_CHARACTER = [] {
  // Built by the compiler as an insertion sort: before each round the first i entries are in
  // ascending order of character, and the round slides the new one into place. The binary search
  // in cp437_byte depends on that order.
  std::array<Cp437Entry, STORABLE_COUNT> table{};
  // The loop ends at byte 0xFD, so the characters that code page 437 draws at 0xFE and 0xFF do not
  // enter the table. The no-break space is one of them, which is why ASCII_SPELLINGS may list
  // 0x00A0 as a plain space.
  for (std::size_t i = 0; i < STORABLE_COUNT; ++i) {
    // The position in CP437_HIGH gives the byte: i = 2 is byte 0x82, the e with acute accent
    // (U+00E9).
    Cp437Entry entry{CP437_HIGH[i], static_cast<unsigned char>(0x80 + i)};
    std::size_t at = i;
    // Moves larger characters one place up until the gap is where the new entry belongs. With
    // U+00C7 and U+00FC already placed, U+00E9 moves U+00FC from 1 to 2, stops at U+00C7 and goes
    // into place 1. The test at > 0 comes first so that table[at - 1] is not read before the
    // start.
    for (; at > 0 && table[at - 1].code_point > entry.code_point; --at) table[at] = table[at - 1];
    table[at] = entry;
  }
  return table;
}();

// One replacement of a character by ASCII text. ascii_spelling finds it by binary search, so new
// entries must go in at their sorted place.
struct Spelling {
  char32_t code_point;
  // At most four characters and the closing zero, as in "Shch" or "1/10"; a longer literal does
  // not compile. The text may be empty, and then the character adds nothing to the output.
  char text[5];
};

// Plain-ASCII spellings of characters that code page 437 lacks, sorted by
// character. Letters lose their marks (the Unicode decomposition without its
// combining marks); the few that do not decompose (O with stroke, L with
// stroke, eth, thorn, ...) are spelled as usual in names. An empty spelling
// drops an invisible character. Characters not listed become '?'.
constexpr Spelling ASCII_SPELLINGS[] = {
    // Latin-1 letters and signs that code page 437 lacks
    {0x00A0, " "}, {0x00A6, "|"}, {0x00A8, "\""}, {0x00A9, "(c)"}, {0x00AD, ""}, {0x00AE, "(R)"},
    {0x00AF, "-"}, {0x00B3, "3"}, {0x00B4, "'"}, {0x00B8, ","}, {0x00B9, "1"}, {0x00BE, "3/4"},
    {0x00C0, "A"}, {0x00C1, "A"}, {0x00C2, "A"}, {0x00C3, "A"}, {0x00C8, "E"}, {0x00CA, "E"},
    {0x00CB, "E"}, {0x00CC, "I"}, {0x00CD, "I"}, {0x00CE, "I"}, {0x00CF, "I"}, {0x00D0, "D"},
    {0x00D2, "O"}, {0x00D3, "O"}, {0x00D4, "O"}, {0x00D5, "O"}, {0x00D7, "x"}, {0x00D8, "O"},
    {0x00D9, "U"}, {0x00DA, "U"}, {0x00DB, "U"}, {0x00DD, "Y"}, {0x00DE, "Th"}, {0x00E3, "a"},
    {0x00F0, "d"}, {0x00F5, "o"}, {0x00F8, "o"}, {0x00FD, "y"}, {0x00FE, "th"},
    // Latin Extended-A: the letters without their marks
    {0x0100, "A"}, {0x0101, "a"}, {0x0102, "A"}, {0x0103, "a"}, {0x0104, "A"}, {0x0105, "a"},
    {0x0106, "C"}, {0x0107, "c"}, {0x0108, "C"}, {0x0109, "c"}, {0x010A, "C"}, {0x010B, "c"},
    {0x010C, "C"}, {0x010D, "c"}, {0x010E, "D"}, {0x010F, "d"}, {0x0110, "D"}, {0x0111, "d"},
    {0x0112, "E"}, {0x0113, "e"}, {0x0114, "E"}, {0x0115, "e"}, {0x0116, "E"}, {0x0117, "e"},
    {0x0118, "E"}, {0x0119, "e"}, {0x011A, "E"}, {0x011B, "e"}, {0x011C, "G"}, {0x011D, "g"},
    {0x011E, "G"}, {0x011F, "g"}, {0x0120, "G"}, {0x0121, "g"}, {0x0122, "G"}, {0x0123, "g"},
    {0x0124, "H"}, {0x0125, "h"}, {0x0126, "H"}, {0x0127, "h"}, {0x0128, "I"}, {0x0129, "i"},
    {0x012A, "I"}, {0x012B, "i"}, {0x012C, "I"}, {0x012D, "i"}, {0x012E, "I"}, {0x012F, "i"},
    {0x0130, "I"}, {0x0131, "i"}, {0x0132, "IJ"}, {0x0133, "ij"}, {0x0134, "J"}, {0x0135, "j"},
    {0x0136, "K"}, {0x0137, "k"}, {0x0138, "k"}, {0x0139, "L"}, {0x013A, "l"}, {0x013B, "L"},
    {0x013C, "l"}, {0x013D, "L"}, {0x013E, "l"}, {0x013F, "L"}, {0x0140, "l"}, {0x0141, "L"},
    {0x0142, "l"}, {0x0143, "N"}, {0x0144, "n"}, {0x0145, "N"}, {0x0146, "n"}, {0x0147, "N"},
    {0x0148, "n"}, {0x0149, "'n"}, {0x014A, "N"}, {0x014B, "n"}, {0x014C, "O"}, {0x014D, "o"},
    {0x014E, "O"}, {0x014F, "o"}, {0x0150, "O"}, {0x0151, "o"}, {0x0152, "OE"}, {0x0153, "oe"},
    {0x0154, "R"}, {0x0155, "r"}, {0x0156, "R"}, {0x0157, "r"}, {0x0158, "R"}, {0x0159, "r"},
    {0x015A, "S"}, {0x015B, "s"}, {0x015C, "S"}, {0x015D, "s"}, {0x015E, "S"}, {0x015F, "s"},
    {0x0160, "S"}, {0x0161, "s"}, {0x0162, "T"}, {0x0163, "t"}, {0x0164, "T"}, {0x0165, "t"},
    {0x0166, "T"}, {0x0167, "t"}, {0x0168, "U"}, {0x0169, "u"}, {0x016A, "U"}, {0x016B, "u"},
    {0x016C, "U"}, {0x016D, "u"}, {0x016E, "U"}, {0x016F, "u"}, {0x0170, "U"}, {0x0171, "u"},
    {0x0172, "U"}, {0x0173, "u"}, {0x0174, "W"}, {0x0175, "w"}, {0x0176, "Y"}, {0x0177, "y"},
    {0x0178, "Y"}, {0x0179, "Z"}, {0x017A, "z"}, {0x017B, "Z"}, {0x017C, "z"}, {0x017D, "Z"},
    {0x017E, "z"}, {0x017F, "s"},
    // Latin Extended-B
    {0x0180, "b"}, {0x0181, "B"}, {0x0187, "C"}, {0x0188, "c"}, {0x0189, "D"}, {0x018A, "D"},
    {0x018B, "D"}, {0x018C, "d"}, {0x018F, "E"}, {0x0190, "E"}, {0x0191, "F"}, {0x0193, "G"},
    {0x0197, "I"}, {0x0198, "K"}, {0x0199, "k"}, {0x019A, "l"}, {0x019D, "N"}, {0x019E, "n"},
    {0x019F, "O"}, {0x01A0, "O"}, {0x01A1, "o"}, {0x01A4, "P"}, {0x01A5, "p"}, {0x01AB, "t"},
    {0x01AC, "T"}, {0x01AD, "t"}, {0x01AE, "T"}, {0x01AF, "U"}, {0x01B0, "u"}, {0x01B2, "V"},
    {0x01B3, "Y"}, {0x01B4, "y"}, {0x01B5, "Z"}, {0x01B6, "z"}, {0x01C4, "DZ"}, {0x01C5, "Dz"},
    {0x01C6, "dz"}, {0x01C7, "LJ"}, {0x01C8, "Lj"}, {0x01C9, "lj"}, {0x01CA, "NJ"}, {0x01CB, "Nj"},
    {0x01CC, "nj"}, {0x01CD, "A"}, {0x01CE, "a"}, {0x01CF, "I"}, {0x01D0, "i"}, {0x01D1, "O"},
    {0x01D2, "o"}, {0x01D3, "U"}, {0x01D4, "u"}, {0x01D5, "U"}, {0x01D6, "u"}, {0x01D7, "U"},
    {0x01D8, "u"}, {0x01D9, "U"}, {0x01DA, "u"}, {0x01DB, "U"}, {0x01DC, "u"}, {0x01DD, "e"},
    {0x01DE, "A"}, {0x01DF, "a"}, {0x01E0, "A"}, {0x01E1, "a"}, {0x01E4, "G"}, {0x01E5, "g"},
    {0x01E6, "G"}, {0x01E7, "g"}, {0x01E8, "K"}, {0x01E9, "k"}, {0x01EA, "O"}, {0x01EB, "o"},
    {0x01EC, "O"}, {0x01ED, "o"}, {0x01F0, "j"}, {0x01F1, "DZ"}, {0x01F2, "Dz"}, {0x01F3, "dz"},
    {0x01F4, "G"}, {0x01F5, "g"}, {0x01F8, "N"}, {0x01F9, "n"}, {0x01FA, "A"}, {0x01FB, "a"},
    {0x0200, "A"}, {0x0201, "a"}, {0x0202, "A"}, {0x0203, "a"}, {0x0204, "E"}, {0x0205, "e"},
    {0x0206, "E"}, {0x0207, "e"}, {0x0208, "I"}, {0x0209, "i"}, {0x020A, "I"}, {0x020B, "i"},
    {0x020C, "O"}, {0x020D, "o"}, {0x020E, "O"}, {0x020F, "o"}, {0x0210, "R"}, {0x0211, "r"},
    {0x0212, "R"}, {0x0213, "r"}, {0x0214, "U"}, {0x0215, "u"}, {0x0216, "U"}, {0x0217, "u"},
    {0x0218, "S"}, {0x0219, "s"}, {0x021A, "T"}, {0x021B, "t"}, {0x021E, "H"}, {0x021F, "h"},
    {0x0221, "d"}, {0x0226, "A"}, {0x0227, "a"}, {0x0228, "E"}, {0x0229, "e"}, {0x022A, "O"},
    {0x022B, "o"}, {0x022C, "O"}, {0x022D, "o"}, {0x022E, "O"}, {0x022F, "o"}, {0x0230, "O"},
    {0x0231, "o"}, {0x0232, "Y"}, {0x0233, "y"}, {0x0234, "l"}, {0x0235, "n"}, {0x0236, "t"},
    {0x0237, "j"}, {0x023A, "A"}, {0x023B, "C"}, {0x023C, "c"}, {0x023D, "L"}, {0x023E, "T"},
    {0x0243, "B"}, {0x0244, "U"}, {0x0246, "E"}, {0x0247, "e"}, {0x0248, "J"}, {0x0249, "j"},
    {0x024C, "R"}, {0x024D, "r"}, {0x024E, "Y"}, {0x024F, "y"},
    // spacing modifier letters
    {0x0259, "e"}, {0x02B9, "'"}, {0x02BB, "'"}, {0x02BC, "'"}, {0x02BE, "'"}, {0x02BF, "'"},
    {0x02C6, "^"}, {0x02C8, "'"}, {0x02CB, "`"}, {0x02DC, "~"},
    // Cyrillic, transliterated
    {0x0401, "Yo"}, {0x0404, "Ye"}, {0x0406, "I"}, {0x0407, "Yi"}, {0x040E, "U"}, {0x0410, "A"},
    {0x0411, "B"}, {0x0412, "V"}, {0x0413, "G"}, {0x0414, "D"}, {0x0415, "E"}, {0x0416, "Zh"},
    {0x0417, "Z"}, {0x0418, "I"}, {0x0419, "Y"}, {0x041A, "K"}, {0x041B, "L"}, {0x041C, "M"},
    {0x041D, "N"}, {0x041E, "O"}, {0x041F, "P"}, {0x0420, "R"}, {0x0421, "S"}, {0x0422, "T"},
    {0x0423, "U"}, {0x0424, "F"}, {0x0425, "Kh"}, {0x0426, "Ts"}, {0x0427, "Ch"}, {0x0428, "Sh"},
    {0x0429, "Shch"}, {0x042A, ""}, {0x042B, "Y"}, {0x042C, ""}, {0x042D, "E"}, {0x042E, "Yu"},
    {0x042F, "Ya"}, {0x0430, "a"}, {0x0431, "b"}, {0x0432, "v"}, {0x0433, "g"}, {0x0434, "d"},
    {0x0435, "e"}, {0x0436, "zh"}, {0x0437, "z"}, {0x0438, "i"}, {0x0439, "y"}, {0x043A, "k"},
    {0x043B, "l"}, {0x043C, "m"}, {0x043D, "n"}, {0x043E, "o"}, {0x043F, "p"}, {0x0440, "r"},
    {0x0441, "s"}, {0x0442, "t"}, {0x0443, "u"}, {0x0444, "f"}, {0x0445, "kh"}, {0x0446, "ts"},
    {0x0447, "ch"}, {0x0448, "sh"}, {0x0449, "shch"}, {0x044A, ""}, {0x044B, "y"}, {0x044C, ""},
    {0x044D, "e"}, {0x044E, "yu"}, {0x044F, "ya"}, {0x0451, "yo"}, {0x0454, "ye"}, {0x0456, "i"},
    {0x0457, "yi"}, {0x045E, "u"}, {0x0490, "G"}, {0x0491, "g"},
    // Latin Extended Additional (Vietnamese and others)
    {0x1E00, "A"}, {0x1E01, "a"}, {0x1E02, "B"}, {0x1E03, "b"}, {0x1E04, "B"}, {0x1E05, "b"},
    {0x1E06, "B"}, {0x1E07, "b"}, {0x1E08, "C"}, {0x1E09, "c"}, {0x1E0A, "D"}, {0x1E0B, "d"},
    {0x1E0C, "D"}, {0x1E0D, "d"}, {0x1E0E, "D"}, {0x1E0F, "d"}, {0x1E10, "D"}, {0x1E11, "d"},
    {0x1E12, "D"}, {0x1E13, "d"}, {0x1E14, "E"}, {0x1E15, "e"}, {0x1E16, "E"}, {0x1E17, "e"},
    {0x1E18, "E"}, {0x1E19, "e"}, {0x1E1A, "E"}, {0x1E1B, "e"}, {0x1E1C, "E"}, {0x1E1D, "e"},
    {0x1E1E, "F"}, {0x1E1F, "f"}, {0x1E20, "G"}, {0x1E21, "g"}, {0x1E22, "H"}, {0x1E23, "h"},
    {0x1E24, "H"}, {0x1E25, "h"}, {0x1E26, "H"}, {0x1E27, "h"}, {0x1E28, "H"}, {0x1E29, "h"},
    {0x1E2A, "H"}, {0x1E2B, "h"}, {0x1E2C, "I"}, {0x1E2D, "i"}, {0x1E2E, "I"}, {0x1E2F, "i"},
    {0x1E30, "K"}, {0x1E31, "k"}, {0x1E32, "K"}, {0x1E33, "k"}, {0x1E34, "K"}, {0x1E35, "k"},
    {0x1E36, "L"}, {0x1E37, "l"}, {0x1E38, "L"}, {0x1E39, "l"}, {0x1E3A, "L"}, {0x1E3B, "l"},
    {0x1E3C, "L"}, {0x1E3D, "l"}, {0x1E3E, "M"}, {0x1E3F, "m"}, {0x1E40, "M"}, {0x1E41, "m"},
    {0x1E42, "M"}, {0x1E43, "m"}, {0x1E44, "N"}, {0x1E45, "n"}, {0x1E46, "N"}, {0x1E47, "n"},
    {0x1E48, "N"}, {0x1E49, "n"}, {0x1E4A, "N"}, {0x1E4B, "n"}, {0x1E4C, "O"}, {0x1E4D, "o"},
    {0x1E4E, "O"}, {0x1E4F, "o"}, {0x1E50, "O"}, {0x1E51, "o"}, {0x1E52, "O"}, {0x1E53, "o"},
    {0x1E54, "P"}, {0x1E55, "p"}, {0x1E56, "P"}, {0x1E57, "p"}, {0x1E58, "R"}, {0x1E59, "r"},
    {0x1E5A, "R"}, {0x1E5B, "r"}, {0x1E5C, "R"}, {0x1E5D, "r"}, {0x1E5E, "R"}, {0x1E5F, "r"},
    {0x1E60, "S"}, {0x1E61, "s"}, {0x1E62, "S"}, {0x1E63, "s"}, {0x1E64, "S"}, {0x1E65, "s"},
    {0x1E66, "S"}, {0x1E67, "s"}, {0x1E68, "S"}, {0x1E69, "s"}, {0x1E6A, "T"}, {0x1E6B, "t"},
    {0x1E6C, "T"}, {0x1E6D, "t"}, {0x1E6E, "T"}, {0x1E6F, "t"}, {0x1E70, "T"}, {0x1E71, "t"},
    {0x1E72, "U"}, {0x1E73, "u"}, {0x1E74, "U"}, {0x1E75, "u"}, {0x1E76, "U"}, {0x1E77, "u"},
    {0x1E78, "U"}, {0x1E79, "u"}, {0x1E7A, "U"}, {0x1E7B, "u"}, {0x1E7C, "V"}, {0x1E7D, "v"},
    {0x1E7E, "V"}, {0x1E7F, "v"}, {0x1E80, "W"}, {0x1E81, "w"}, {0x1E82, "W"}, {0x1E83, "w"},
    {0x1E84, "W"}, {0x1E85, "w"}, {0x1E86, "W"}, {0x1E87, "w"}, {0x1E88, "W"}, {0x1E89, "w"},
    {0x1E8A, "X"}, {0x1E8B, "x"}, {0x1E8C, "X"}, {0x1E8D, "x"}, {0x1E8E, "Y"}, {0x1E8F, "y"},
    {0x1E90, "Z"}, {0x1E91, "z"}, {0x1E92, "Z"}, {0x1E93, "z"}, {0x1E94, "Z"}, {0x1E95, "z"},
    {0x1E96, "h"}, {0x1E97, "t"}, {0x1E98, "w"}, {0x1E99, "y"}, {0x1E9A, "a"}, {0x1E9B, "s"},
    {0x1E9E, "SS"}, {0x1EA0, "A"}, {0x1EA1, "a"}, {0x1EA2, "A"}, {0x1EA3, "a"}, {0x1EA4, "A"},
    {0x1EA5, "a"}, {0x1EA6, "A"}, {0x1EA7, "a"}, {0x1EA8, "A"}, {0x1EA9, "a"}, {0x1EAA, "A"},
    {0x1EAB, "a"}, {0x1EAC, "A"}, {0x1EAD, "a"}, {0x1EAE, "A"}, {0x1EAF, "a"}, {0x1EB0, "A"},
    {0x1EB1, "a"}, {0x1EB2, "A"}, {0x1EB3, "a"}, {0x1EB4, "A"}, {0x1EB5, "a"}, {0x1EB6, "A"},
    {0x1EB7, "a"}, {0x1EB8, "E"}, {0x1EB9, "e"}, {0x1EBA, "E"}, {0x1EBB, "e"}, {0x1EBC, "E"},
    {0x1EBD, "e"}, {0x1EBE, "E"}, {0x1EBF, "e"}, {0x1EC0, "E"}, {0x1EC1, "e"}, {0x1EC2, "E"},
    {0x1EC3, "e"}, {0x1EC4, "E"}, {0x1EC5, "e"}, {0x1EC6, "E"}, {0x1EC7, "e"}, {0x1EC8, "I"},
    {0x1EC9, "i"}, {0x1ECA, "I"}, {0x1ECB, "i"}, {0x1ECC, "O"}, {0x1ECD, "o"}, {0x1ECE, "O"},
    {0x1ECF, "o"}, {0x1ED0, "O"}, {0x1ED1, "o"}, {0x1ED2, "O"}, {0x1ED3, "o"}, {0x1ED4, "O"},
    {0x1ED5, "o"}, {0x1ED6, "O"}, {0x1ED7, "o"}, {0x1ED8, "O"}, {0x1ED9, "o"}, {0x1EDA, "O"},
    {0x1EDB, "o"}, {0x1EDC, "O"}, {0x1EDD, "o"}, {0x1EDE, "O"}, {0x1EDF, "o"}, {0x1EE0, "O"},
    {0x1EE1, "o"}, {0x1EE2, "O"}, {0x1EE3, "o"}, {0x1EE4, "U"}, {0x1EE5, "u"}, {0x1EE6, "U"},
    {0x1EE7, "u"}, {0x1EE8, "U"}, {0x1EE9, "u"}, {0x1EEA, "U"}, {0x1EEB, "u"}, {0x1EEC, "U"},
    {0x1EED, "u"}, {0x1EEE, "U"}, {0x1EEF, "u"}, {0x1EF0, "U"}, {0x1EF1, "u"}, {0x1EF2, "Y"},
    {0x1EF3, "y"}, {0x1EF4, "Y"}, {0x1EF5, "y"}, {0x1EF6, "Y"}, {0x1EF7, "y"}, {0x1EF8, "Y"},
    {0x1EF9, "y"},
    // spaces, dashes, quotes and other punctuation
    {0x2000, " "}, {0x2001, " "}, {0x2002, " "}, {0x2003, " "}, {0x2004, " "}, {0x2005, " "},
    {0x2006, " "}, {0x2007, " "}, {0x2008, " "}, {0x2009, " "}, {0x200A, " "}, {0x200B, ""},
    {0x200C, ""}, {0x200D, ""}, {0x200E, ""}, {0x200F, ""}, {0x2010, "-"}, {0x2011, "-"},
    {0x2012, "-"}, {0x2013, "-"}, {0x2014, "-"}, {0x2015, "-"}, {0x2016, "||"}, {0x2017, "_"},
    {0x2018, "'"}, {0x2019, "'"}, {0x201A, "'"}, {0x201B, "'"}, {0x201C, "\""}, {0x201D, "\""},
    {0x201E, "\""}, {0x201F, "\""}, {0x2020, "+"}, {0x2021, "+"}, {0x2022, "*"}, {0x2024, "."},
    {0x2025, ".."}, {0x2026, "..."}, {0x2027, "-"}, {0x2028, " "}, {0x2029, " "}, {0x202F, " "},
    {0x2030, "%"}, {0x2032, "'"}, {0x2033, "\""}, {0x2039, "<"}, {0x203A, ">"}, {0x203C, "!!"},
    {0x2044, "/"}, {0x2047, "??"}, {0x2048, "?!"}, {0x2049, "!?"}, {0x205F, " "}, {0x2060, ""},
    // superscripts, subscripts, currency
    {0x2070, "0"}, {0x2071, "i"}, {0x2074, "4"}, {0x2075, "5"}, {0x2076, "6"}, {0x2077, "7"},
    {0x2078, "8"}, {0x2079, "9"}, {0x207A, "+"}, {0x207C, "="}, {0x207D, "("}, {0x207E, ")"},
    {0x2080, "0"}, {0x2081, "1"}, {0x2082, "2"}, {0x2083, "3"}, {0x2084, "4"}, {0x2085, "5"},
    {0x2086, "6"}, {0x2087, "7"}, {0x2088, "8"}, {0x2089, "9"}, {0x208A, "+"}, {0x208C, "="},
    {0x208D, "("}, {0x208E, ")"}, {0x2090, "a"}, {0x2091, "e"}, {0x2092, "o"}, {0x2093, "x"},
    {0x2095, "h"}, {0x2096, "k"}, {0x2097, "l"}, {0x2098, "m"}, {0x2099, "n"}, {0x209A, "p"},
    {0x209B, "s"}, {0x209C, "t"}, {0x20AC, "EUR"},
    // letterlike symbols, number forms, arrows
    {0x2116, "No"}, {0x2122, "TM"}, {0x2150, "1/7"}, {0x2151, "1/9"}, {0x2152, "1/10"},
    {0x2153, "1/3"}, {0x2154, "2/3"}, {0x2155, "1/5"}, {0x2156, "2/5"}, {0x2157, "3/5"},
    {0x2158, "4/5"}, {0x2159, "1/6"}, {0x215A, "5/6"}, {0x215B, "1/8"}, {0x215C, "3/8"},
    {0x215D, "5/8"}, {0x215E, "7/8"}, {0x2160, "I"}, {0x2161, "II"}, {0x2162, "III"},
    {0x2163, "IV"}, {0x2164, "V"}, {0x2165, "VI"}, {0x2166, "VII"}, {0x2167, "VIII"},
    {0x2168, "IX"}, {0x2169, "X"}, {0x216A, "XI"}, {0x216B, "XII"}, {0x216C, "L"}, {0x216D, "C"},
    {0x216E, "D"}, {0x216F, "M"}, {0x2170, "i"}, {0x2171, "ii"}, {0x2172, "iii"}, {0x2173, "iv"},
    {0x2174, "v"}, {0x2175, "vi"}, {0x2176, "vii"}, {0x2177, "viii"}, {0x2178, "ix"}, {0x2179, "x"},
    {0x217A, "xi"}, {0x217B, "xii"}, {0x217C, "l"}, {0x217D, "c"}, {0x217E, "d"}, {0x217F, "m"},
    {0x2190, "<-"}, {0x2191, "^"}, {0x2192, "->"}, {0x2193, "v"}, {0x2194, "<->"}, {0x21C6, "<=>"},
    {0x21D0, "<="}, {0x21D2, "=>"}, {0x21D4, "<=>"},
    // mathematical and chess annotation symbols, chess figurines
    {0x2212, "-"}, {0x2213, "-/+"}, {0x2215, "/"}, {0x2217, "*"}, {0x2260, "!="}, {0x22A5, "_|_"},
    {0x25A1, "[]"}, {0x25B2, "/\\"}, {0x25B3, "/\\"}, {0x2654, "K"}, {0x2655, "Q"}, {0x2656, "R"},
    {0x2657, "B"}, {0x2658, "N"}, {0x2659, "P"}, {0x265A, "K"}, {0x265B, "Q"}, {0x265C, "R"},
    {0x265D, "B"}, {0x265E, "N"}, {0x265F, "P"}, {0x2A00, "(.)"}, {0x2A71, "=/+"}, {0x2A72, "+/="},
    // ideographic space, ligatures, invisible characters
    {0x3000, " "}, {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"},
    {0xFB05, "st"}, {0xFB06, "st"}, {0xFEFF, ""},
};

// Letters written as an ASCII letter and a combining mark (decomposed text)
// that code page 437 has as one character.
struct Composition {
  // Plain ASCII, because to_cp437 looks for a composition only after a character below 0x80.
  char base;
  char16_t mark;
  // Written to the output directly, without a call of cp437_byte, so it must be the same byte that
  // CP437_BY_CHARACTER gives for the single composed character. Otherwise the two ways of writing
  // one letter would be stored differently.
  unsigned char byte;
};

// Searched from start to end by to_cp437, so the order does not matter to the result. Example: 'e'
// with U+0301 gives 0x82, just as U+00E9 does. A pair that is not listed, such as 'E' with U+0300,
// is stored as the bare letter, because append_character drops the mark.
constexpr Composition COMPOSITIONS[] = {
    {'C', 0x0327, 0x80}, {'u', 0x0308, 0x81}, {'e', 0x0301, 0x82}, {'a', 0x0302, 0x83},
    {'a', 0x0308, 0x84}, {'a', 0x0300, 0x85}, {'a', 0x030A, 0x86}, {'c', 0x0327, 0x87},
    {'e', 0x0302, 0x88}, {'e', 0x0308, 0x89}, {'e', 0x0300, 0x8A}, {'i', 0x0308, 0x8B},
    {'i', 0x0302, 0x8C}, {'i', 0x0300, 0x8D}, {'A', 0x0308, 0x8E}, {'A', 0x030A, 0x8F},
    {'E', 0x0301, 0x90}, {'o', 0x0302, 0x93}, {'o', 0x0308, 0x94}, {'o', 0x0300, 0x95},
    {'u', 0x0302, 0x96}, {'u', 0x0300, 0x97}, {'y', 0x0308, 0x98}, {'O', 0x0308, 0x99},
    {'U', 0x0308, 0x9A}, {'a', 0x0301, 0xA0}, {'i', 0x0301, 0xA1}, {'o', 0x0301, 0xA2},
    {'u', 0x0301, 0xA3}, {'n', 0x0303, 0xA4}, {'N', 0x0303, 0xA5},
};

// Checks the rules that the lookups take for granted, at compile time through the static_assert
// below. It covers ASCII_SPELLINGS only; COMPOSITIONS has to be kept right by hand.
constexpr bool spellings_are_sound() {
  for (std::size_t i = 0; i < std::size(ASCII_SPELLINGS); ++i) {
    const Spelling& s = ASCII_SPELLINGS[i];
    // Strictly ascending: an equal neighbour fails as well, so a character cannot be listed twice
    // with two spellings.
    if (i > 0 && ASCII_SPELLINGS[i - 1].code_point >= s.code_point) return false;
    // append_character copies characters below 0x80 before it looks at the spellings, so such an
    // entry would have no effect.
    if (s.code_point < 0x80) return false;
    // append_character asks cp437_byte first. A spelling for a character that has its own byte
    // would not be reached, and its presence would suggest a replacement that does not happen.
    for (const Cp437Entry& e : CP437_BY_CHARACTER) {
      if (e.code_point == s.code_point) return false;  // code page 437 has it
    }
    // An empty spelling passes, since the loop body does not run for it.
    for (const char* p = s.text; *p != '\0'; ++p) {
      // Keeps the control bytes and 0x7F out of stored texts. A byte from 0x80 up is refused
      // whether char is signed or not: it is then either negative, and so below 0x20, or above
      // 0x7E.
      if (*p < 0x20 || *p > 0x7E) return false;  // printable ASCII only
    }
  }
  return true;
}
// An entry out of order stops the build here instead of making the binary search miss characters
// at run time.
static_assert(spellings_are_sound());

// The Unicode block of combining diacritical marks. to_cp437 uses it to recognise a mark after a
// letter, and append_character to drop a mark that was not composed.
constexpr bool is_combining_mark(char32_t c) { return c >= 0x0300 && c <= 0x036F; }

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  // Read as unsigned char, because plain char may be signed and bytes from 0x80 up would then
  // compare as negative numbers.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // At the top of each round p stands on the first byte of a character, and everything before it
    // has been found valid.
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // The first byte settles the length and, for a few values, a narrower range for the second
    // byte. Those narrower ranges are enough to keep out the forbidden code points, so none has to
    // be decoded here.
    std::size_t length;
    unsigned low = 0x80;
    unsigned high = 0xBF;  // bounds of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin two-byte forms of characters below
    // 0x80.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      // E0 9F BF would be U+07FF, which fits in two bytes; E0 A0 80 is U+0800, the first character
      // that needs three.
      if (c == 0xE0) low = 0xA0;   // overlong
      // ED 9F BF is U+D7FF, the last character before the surrogates; ED A0 80 would be U+D800.
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      // F0 90 80 80 is U+10000, the first character that needs four bytes.
      if (c == 0xF0) low = 0x90;   // overlong
      // F4 8F BF BF is U+10FFFF; F4 90 80 80 would be one more.
      if (c == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      // Reached by 0x80..0xC1, which are continuation bytes or needlessly long forms, and by
      // 0xF5..0xFF.
      return false;
    }
    // Must come before the reads of p[1] and beyond. A Windows-1252 text that ends in 0xE9 stops
    // here: the byte announces three bytes and only one is left.
    if (static_cast<std::size_t>(end - p) < length) return false;
    // This is where most accented Windows-1252 letters inside a word give themselves away: 0xE9
    // followed by 't' (0x74) fails, as 0x74 is below 0x80.
    if (p[1] < low || p[1] > high) return false;
    // The third and fourth bytes have no special ranges; they need only the continuation pattern
    // 10xxxxxx.
    for (std::size_t i = 2; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += length;
  }
  return true;
}

// The character at `at`, which moves past it. UTF-8 input is valid here.
char32_t next_character(std::string_view text, std::size_t& at, bool utf8) {
  // Advances `at` by at least one byte, so a loop over the text comes to an end. The caller must
  // make sure that at < text.size(); there is no check here. The cast keeps bytes from 0x80 up
  // from turning into huge code points where char is signed.
  const unsigned char c = static_cast<unsigned char>(text[at++]);
  // ASCII is the same in both encodings, so it is answered before they part.
  if (c < 0x80) return c;
  if (!utf8) {
    if (c >= 0xA0) return c;
    const char16_t mapped = CP1252_80_9F[c - 0x80];
    // The bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character and become a question mark.
    return mapped != 0 ? mapped : U'?';
  }
  // The number of bytes after the first. These comparisons suffice only because is_valid_utf8 has
  // accepted the whole text and `at` stood at the start of a character.
  std::size_t continuation = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  // Keeps the payload bits of the first byte: the mask is 0x1F, 0x0F or 0x07 for one, two or three
  // continuation bytes.
  char32_t code_point = c & (0x3F >> continuation);
  while (continuation-- > 0) {
    // Each further byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC, the
    // euro sign. The reads stay inside the text because the validation has already counted these
    // bytes.
    code_point = (code_point << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  return code_point;
}

// Returns the byte 0x80..0xFD that stores the character, or -1 when the table lacks it. ASCII is
// not in the table, so callers deal with it themselves.
int cp437_byte(char32_t c) {
  if (c > 0xFFFF) return -1;
  std::size_t low = 0;
  std::size_t high = CP437_BY_CHARACTER.size();
  // Looks for the first entry not below c: entries before low are smaller than c, and entries from
  // high on are not.
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (CP437_BY_CHARACTER[middle].code_point < c) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // low equals the size when c is greater than every entry, so the bound is tested before the
  // entry is read.
  if (low < CP437_BY_CHARACTER.size() && CP437_BY_CHARACTER[low].code_point == c) {
    return CP437_BY_CHARACTER[low].byte;
  }
  return -1;
}

// The same search as in cp437_byte, over the spellings. The pointer leads into the constant table
// and stays valid for the whole run. A null pointer means "not listed" and is different from an
// entry with an empty text: the first becomes '?', the second vanishes.
const Spelling* ascii_spelling(char32_t c) {
  std::size_t low = 0;
  std::size_t high = std::size(ASCII_SPELLINGS);
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (ASCII_SPELLINGS[middle].code_point < c) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low < std::size(ASCII_SPELLINGS) && ASCII_SPELLINGS[low].code_point == c) {
    return &ASCII_SPELLINGS[low];
  }
  return nullptr;
}

// Tries the exact answers before the approximate ones: ASCII, the character's own byte, then the
// rules for marks and full-width forms, then the spelling table, and '?' last. So U+00E9 becomes
// 0x82, U+0159 becomes "r", and a character that no step knows becomes "?".
void append_character(std::string& out, char32_t c) {
  // ASCII control bytes pass unchanged too, so those already in the input keep their meaning in
  // comments.
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  const int byte = cp437_byte(c);
  if (byte >= 0) {
    out += static_cast<char>(byte);
    return;
  }
  // Dropping the mark here keeps it from becoming '?'. The letter before it has already been
  // written: 'r' with U+030C ends as "r", the same as the single character U+0159. A mark at the
  // very start of a text is dropped as well.
  if (is_combining_mark(c)) return;  // a mark on a letter code page 437 lacks
  if (c >= 0xFF01 && c <= 0xFF5E) {  // full-width forms of the ASCII characters
    // The full-width block runs parallel to ASCII from '!' on: U+FF21 gives 0xFF21 - 0xFF01 + 0x21
    // = 0x41, 'A'.
    out += static_cast<char>(c - 0xFF01 + 0x21);
    return;
  }
  const Spelling* spelling = ascii_spelling(c);
  out += spelling != nullptr ? spelling->text : "?";
}

}  // namespace

// Works in two stages: a scan that returns pure ASCII as it is, then a decoding loop that takes
// one character at a time, joins a letter with its mark where code page 437 has the result, and
// leaves the rest to append_character.
std::string to_cp437(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  // Nothing to convert, so neither the validation nor the loop is needed. An empty text also
  // leaves here.
  if (at == text.size()) return std::string(text);

  // Decided once for the whole text, so one invalid byte changes how all of it is read. The bytes
  // C3 A9 are one accented letter in valid UTF-8, but next to a stray 0xE9 they are two
  // Windows-1252 characters and are stored as "A(c)".
  const bool utf8 = is_valid_utf8(text);
  std::string out;
  // A starting size, not a limit: UTF-8 letters usually shrink to one byte, while the single
  // Windows-1252 byte 0x85 grows to "...".
  out.reserve(text.size());
  at = 0;
  while (at < text.size()) {
    const char32_t c = next_character(text, at, utf8);
    // Only UTF-8 can hold combining marks; no Windows-1252 byte maps to one. The test of `at` is
    // needed because next_character reads without a check, and a letter may be the last character
    // of the text.
    if (utf8 && at < text.size() && c < 0x80) {
      // A letter followed by a combining mark, as decomposed text writes it.
      std::size_t after = at;
      // Looks ahead with a copy of the position. If nothing is composed, `at` still points to the
      // following character, which the next round reads in the ordinary way.
      const char32_t mark = next_character(text, after, utf8);
      if (is_combining_mark(mark)) {
        for (const Composition& composition : COMPOSITIONS) {
          if (static_cast<char32_t>(composition.base) == c && composition.mark == mark) {
            out += static_cast<char>(composition.byte);
            // Takes the mark as read. Only one mark is joined: in 'a', U+0302, U+0301 the first
            // two become 0x83, and the last is dropped by append_character in the next round.
            at = after;
            break;
          }
        }
        // The break leaves only the inner loop, so the match is recognised by the position:
        // `after` lies beyond `at` unless the line in the loop made them equal. For 'e' CC 81 at
        // the start of a text, both are 3 after the match. Without this step the bare letter would
        // be written after the composed one.
        if (at == after) continue;
      }
    }
    append_character(out, c);
  }
  return out;
}

}  // namespace orvane
