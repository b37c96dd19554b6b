#include <gtest/gtest.h>

#include <string>

#include "database/game_record.h"
#include "import/text_encoding.h"

namespace orvane {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

// What export writes for a stored text.
std::string rendered(const std::string& stored) {
  std::string out;
  for (char c : stored) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x80 ? std::string(1, c) : std::string(COMMENT_SYMBOLS[byte - 0x80]);
  }
  return out;
}

bool is_reserved(unsigned char byte) { return byte < 0x20 || byte == 0x7F || byte >= 0xFE; }

TEST(TextEncoding, EveryCp437CharacterRoundTrips) {
  for (unsigned byte = 0x80; byte <= 0xFD; ++byte) {
    const char32_t c = cp437_code_point(static_cast<unsigned char>(byte));
    EXPECT_EQ(to_cp437(utf8(c)), std::string(1, static_cast<char>(byte))) << std::hex << byte;
    if (c >= 0xA0 && c <= 0xFF) {  // the same character as one Latin-1 byte
      EXPECT_EQ(to_cp437(std::string(1, static_cast<char>(c))), std::string(1, static_cast<char>(byte)))
          << std::hex << byte;
    }
  }
  EXPECT_EQ(cp437_code_point(0x94), U'\u00F6');
  EXPECT_EQ(cp437_code_point('A'), U'A');
}

// The letters of the code page, as export writes them.
TEST(TextEncoding, LettersExportAsTheirAsciiSpelling) {
  struct Case {
    const char* character;  // UTF-8
    unsigned char byte;
    const char* exported;
  };
  const Case cases[] = {
      {"\u00C7", 0x80, "C"},  {"\u00FC", 0x81, "ue"}, {"\u00E9", 0x82, "e"},  {"\u00E2", 0x83, "a"},
      {"\u00E4", 0x84, "ae"}, {"\u00E0", 0x85, "a"},  {"\u00E5", 0x86, "a"},  {"\u00E7", 0x87, "c"},
      {"\u00EA", 0x88, "e"},  {"\u00EB", 0x89, "e"},  {"\u00E8", 0x8A, "e"},  {"\u00EF", 0x8B, "i"},
      {"\u00EE", 0x8C, "i"},  {"\u00EC", 0x8D, "i"},  {"\u00C4", 0x8E, "Ae"}, {"\u00C5", 0x8F, "A"},
      {"\u00C9", 0x90, "E"},  {"\u00E6", 0x91, "ae"}, {"\u00C6", 0x92, "AE"}, {"\u00F4", 0x93, "o"},
      {"\u00F6", 0x94, "oe"}, {"\u00F2", 0x95, "o"},  {"\u00FB", 0x96, "u"},  {"\u00F9", 0x97, "u"},
      {"\u00FF", 0x98, "y"},  {"\u00D6", 0x99, "Oe"}, {"\u00DC", 0x9A, "Ue"}, {"\u00E1", 0xA0, "a"},
      {"\u00ED", 0xA1, "i"},  {"\u00F3", 0xA2, "o"},  {"\u00FA", 0xA3, "u"},  {"\u00F1", 0xA4, "n"},
      {"\u00D1", 0xA5, "N"},  {"\u00DF", 0xE1, "ss"},
  };
  for (const Case& c : cases) {
    const std::string stored = to_cp437(c.character);
    EXPECT_EQ(stored, std::string(1, static_cast<char>(c.byte))) << c.exported;
    EXPECT_EQ(rendered(stored), c.exported) << std::hex << int{c.byte};
  }
}

TEST(TextEncoding, NamesFromUtf8AndLatin1) {
  struct Case {
    const char* utf8_text;
    const char* latin1_text;  // nullptr where Latin-1 cannot write it
    const char* stored;
    const char* exported;
  };
  const Case cases[] = {
      {"M\u00FCller", "M\xFCller", "M\x81ller", "Mueller"},
      {"Gy\u00F6rgy", "Gy\xF6rgy", "Gy\x94rgy", "Gyoergy"},
      {"Nu\u00F1ez", "Nu\xF1" "ez", "Nu\xA4" "ez", "Nunez"},
      {"R\u00E9ti", "R\xE9ti", "R\x82ti", "Reti"},
      {"Stra\u00DFe", "Stra\xDF" "e", "Stra\xE1" "e", "Strasse"},
      {"\u00C4gypten", "\xC4gypten", "\x8Egypten", "Aegypten"},
      {"\u00D8ystein H\u00E5rstad", "\xD8ystein H\xE5rstad", "Oystein H\x86rstad", "Oystein Harstad"},
      {"L\u00E9k\u00F3 P\u00E9ter", "L\xE9k\xF3 P\xE9ter", "L\x82k\xA2 P\x82ter", "Leko Peter"},
      {"Jo\u00E3o", "Jo\xE3o", "Joao", "Joao"},
      {"\u0160ahovi\u0107", nullptr, "Sahovic", "Sahovic"},
      {"Dvo\u0159\u00E1k", nullptr, "Dvor\xA0k", "Dvorak"},
      {"\u0141ukasz \u015Awi\u0105tek", nullptr, "Lukasz Swiatek", "Lukasz Swiatek"},
      {"\u00C7a\u011Flar \u0130nan", nullptr, "\x80" "aglar Inan", "Caglar Inan"},
      {"Ler\u0151", nullptr, "Lero", "Lero"},
      {"Nguy\u1EC5n", nullptr, "Nguyen", "Nguyen"},
      {"Rom\u00E2n\u0103 \u0218tef\u0103nescu", nullptr, "Rom\x83na Stefanescu", "Romana Stefanescu"},
      {"M\u0259mm\u0259dyarov", nullptr, "Memmedyarov", "Memmedyarov"},
      {"\u041A\u0430\u0440\u043F\u043E\u0432, \u0410\u043D\u0430\u0442\u043E\u043B\u0438\u0439", nullptr,
       "Karpov, Anatoliy", "Karpov, Anatoliy"},
      {"\u0429\u0451\u0440\u0431\u0430", nullptr, "Shchyorba", "Shchyorba"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_cp437(c.utf8_text), c.stored) << c.exported;
    EXPECT_EQ(rendered(to_cp437(c.utf8_text)), c.exported);
    if (c.latin1_text != nullptr) {
      EXPECT_EQ(to_cp437(c.latin1_text), c.stored) << c.exported;
    }
  }
}

TEST(TextEncoding, PunctuationAndSpecialCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      // Typographic quotes, dashes, ellipsis and spaces, in UTF-8 ...
      {"\u201CBest\u201D \u2013 \u2018only\u2019 move\u2026", "\"Best\" - 'only' move..."},
      {"a\u00A0b\u202Fc\u2009d", "a b c d"},
      {"\u201EGut\u201C \u2014 \u00AB\u00BB", "\"Gut\" - \xAE\xAF"},
      // ... and in Windows-1252.
      {"\x93" "Best\x94 \x96 \x91only\x92 move\x85", "\"Best\" - 'only' move..."},
      {"\x80 \x8A\x9A \x8C\x9C \x8E\x9E \x9F \x99 \x83", "EUR Ss OEoe Zz Y TM \x9F"},
      // Bytes that Windows-1252 leaves undefined.
      {"a\x81\x8D\x8F\x90\x9D" "b", "a?????b"},
      // Chess figurines and annotation signs.
      {"\u2658f3 \u265Ac7 \u00B1 \u2213 \u2A72 \u2A71 \u221E", "Nf3 Kc7 \xF1 -/+ +/= =/+ \xEC"},
      // Characters whose code page 437 byte is reserved in stored texts.
      {"\u25A0 \u263A \u2302 \u2191\u2192 \u2022 \u00A7\u00B6 \u203C", "? ? ? ^-> * ?? !!"},
      // No sensible spelling; invisible characters vanish.
      {"\u4E2D\u6587 \U0001F600 x\u200By\uFEFF\u00ADz", "?? ? xyz"},
      // Full-width letters, ligatures.
      {"\uFF2D\uFF55 \uFB01n", "Mu fin"},
  };
  for (const auto& [text, stored] : cases) EXPECT_EQ(to_cp437(text), stored) << stored;
}

TEST(TextEncoding, DecomposedLetters) {
  EXPECT_EQ(to_cp437("Mu\u0308ller"), "M\x81ller");
  EXPECT_EQ(to_cp437("Re\u0301ti"), "R\x82ti");
  EXPECT_EQ(to_cp437("S\u030Cahovic\u0301"), "Sahovic");  // no such letter in the code page
  EXPECT_EQ(to_cp437("\u0308x"), "x");                    // a mark on nothing
  EXPECT_EQ(to_cp437("\u00FC\u0308"), "\x81");           // a second mark is dropped
}

TEST(TextEncoding, AsciiAndControlBytesPass) {
  const std::string ascii = "plain {text} \"quoted\" \x01\x04\x1F\x7F end";
  EXPECT_EQ(to_cp437(ascii), ascii);
  EXPECT_EQ(to_cp437(""), "");
  EXPECT_EQ(to_cp437(std::string("\x04M\xC3\xBCller\x01", 9)), "\x04M\x81ller\x01");
  EXPECT_EQ(to_cp437(std::string("a\0\xFC", 3)), std::string("a\0\x81", 3));
}

// A text that is not valid UTF-8 is read as Windows-1252 as a whole; each
// text is decided on its own.
TEST(TextEncoding, InvalidUtf8FallsBackToWindows1252) {
  const std::pair<const char*, const char*> cases[] = {
      {"M\xC3\xBCller M\xFCller", "MA\xAC" "ller M\x81ller"},  // one Latin-1 byte decides
      {"abc\xC3", "abcA"},                                      // cut sequence
      {"\xC0\xAF", "A-"},                                       // overlong '/'
      {"\xED\xA0\x80", "\xA1 EUR"},                             // a surrogate
      {"\xF4\x90\x80\x80", "\x93?EUREUR"},                      // above U+10FFFF
      {"\xFF\xFE", "\x98th"},                                   // y with diaeresis, thorn
  };
  for (const auto& [text, stored] : cases) EXPECT_EQ(to_cp437(text), stored) << stored;
  EXPECT_EQ(to_cp437("M\xC3\xBCller"), "M\x81ller");
  EXPECT_EQ(to_cp437("M\xFCller"), "M\x81ller");
}

// No character outside ASCII may become a byte that means something else in
// a stored text, and a single stored byte is always the character itself.
TEST(TextEncoding, NoCharacterBecomesAReservedByte) {
  auto check = [](char32_t c, const std::string& input) {
    const std::string out = to_cp437(input);
    for (char byte : out) {
      ASSERT_FALSE(is_reserved(static_cast<unsigned char>(byte))) << std::hex << static_cast<std::uint32_t>(c);
    }
    if (c != 0 && out.size() == 1 && static_cast<unsigned char>(out[0]) >= 0x80) {
      ASSERT_EQ(cp437_code_point(static_cast<unsigned char>(out[0])), c) << std::hex << static_cast<std::uint32_t>(c);
    }
  };
  for (char32_t c = 0x80; c <= 0x10FFFF; c += (c < 0x10000 ? 1 : 31)) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    check(c, utf8(c));
  }
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    // 0x80..0x9F are Windows-1252 characters, not checked for identity.
    check(byte >= 0xA0 ? byte : 0, std::string(1, static_cast<char>(byte)));
  }
}

}  // namespace
}  // namespace orvane
