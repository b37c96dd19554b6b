/*
 * Feeds chess game text to the scanner and checks the code, text and line number of the tokens
 * that come back. The helpers do the running: scan wraps a string in a source, and scan_stream
 * drives one Scanner over it up to the end token. The rows of scan_cases fix the tokens of small
 * inputs, and later tests run the same rows again with small reads and with the plain-token calls,
 * where the result must not change. Other tests drive a Scanner by hand to look at line counting,
 * failed reads and reached_end. A Scanner is set up in a fixed order: its settings, then
 * scanner_set_input, then the calls for tokens.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "import/scanner.h"
#include "test_support.h"

namespace orvane {
namespace {

// The text is an owned std::string built from pointer and length, so a token stays usable after
// the scanner moves on, and one that holds a NUL byte is compared in full.
struct Token {
  int code;
  std::string text;
  // A comment over two lines therefore carries the line of its closing brace, while a tag line
  // carries its own line, as its newline is not counted yet when the token is returned.
  std::uint32_t line;  // line_number right after the token was returned
  // Compares all three members, so a wrong line number fails a test even when code and text are
  // right.
  bool operator==(const Token&) const = default;
};

// GoogleTest finds this operator through the namespace of Token and prints mismatches with it.
// Codes appear as numbers, also for single characters: '.' shows as 46.
std::ostream& operator<<(std::ostream& out, const Token& t) {
  return out << "{" << t.code << ", \"" << t.text << "\", " << t.line << "}";
}

// How a scan asks for its tokens: from next_token alone, or from
// peek_plain_token first whenever it has one (then taking it, or taking
// every other one and leaving the rest to next_token).
enum class Asking { NEXT_TOKEN, PLAIN_FIRST, PLAIN_EVERY_OTHER };

// Scans `input` to its end; the last entry is the end token.
std::vector<Token> scan_stream(ByteSource& source, std::size_t max_read, Asking asking = Asking::NEXT_TOKEN) {
  Scanner scanner;
  // Set before scanner_set_input, as in the other tests. The value 0 stands for a scan that asks
  // for no particular read size.
  scanner.max_read = max_read;
  scanner_set_input(scanner, &source);
  std::vector<Token> tokens;
  // Flipped before it is looked at, so with PLAIN_EVERY_OTHER the first plain token offered is
  // left to next_token, the second is taken, the third is left again.
  bool take = true;
  for (;;) {
    PlainToken plain;
    // A peek that is not followed by a take must leave the scanner where it was: next_token below
    // then has to return the very token that was offered.
    if (asking != Asking::NEXT_TOKEN && peek_plain_token(scanner, plain)) {
      if (asking == Asking::PLAIN_EVERY_OTHER) take = !take;
      if (take) {
        // The text is copied and line_number is read only after the take, so the bytes that plain
        // points to have to survive it.
        take_plain_token(scanner, plain);
        tokens.push_back({plain.code, std::string(plain.text, plain.length), scanner.line_number});
        continue;
      }
    }
    const int code = next_token(scanner);
    tokens.push_back({code, std::string(scanner.token_text, scanner.token_length), scanner.line_number});
    // A NUL byte in the input is a token as well, with code 0 and length 1, so the end is
    // recognised by its code together with an empty text. Nothing else leaves the loop: a source
    // whose read fails gives TOK_INPUT_FAILED again and again, so this function needs a source
    // that reaches its end.
    if (code == TOK_END && scanner.token_length == 0) break;
  }
  return tokens;
}

std::vector<Token> scan(const std::string& input, std::size_t max_read = 0, Asking asking = Asking::NEXT_TOKEN) {
  // The source has to outlive the scan but not the result, because the tokens own their text.
  MemorySource source(input);
  return scan_stream(source, max_read, asking);
}

// The single-character tokens of `chars`, all on `line`.
std::vector<Token> singles(const std::string& chars, std::uint32_t line) {
  std::vector<Token> tokens;
  // The cast makes a code negative for bytes from 0x80 on whatever the sign of plain char,
  // matching the table, where 0x80 is -128. Blanks give no token when the scanner reads text
  // character by character, so callers leave them out: the expectation for ` [Event "x"]` is
  // written `[Event"x"]`.
  for (char c : chars) tokens.push_back({static_cast<signed char>(c), std::string(1, c), line});
  return tokens;
}

// Lets a table row mix whole tokens with runs from singles: "exd6 e.p." becomes one capture
// followed by the four tokens e . p and another point.
std::vector<Token> join(std::initializer_list<std::vector<Token>> parts) {
  std::vector<Token> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct ScanCase {
  const char* name;
  // A std::string and not a C string, so that a row can hold a NUL byte, given with an explicit
  // length.
  std::string input;
  std::vector<Token> tokens;  // without the end token
};

// The table is built on the first call and shared by the tests that walk over it, so a new row is
// at once also checked with tiny reads and with plain tokens. Codes are written as numbers, so
// renumbering a token constant shows up here as a failure.
const std::vector<ScanCase>& scan_cases() {
  // Reading the rows: the longest form wins, and an incomplete one falls back to shorter tokens,
  // so "N1f3" is one token but "N1 " gives N and then the number "1 ". In a comment the braces, an
  // inner opening brace and newlines each become one blank, which is why "{}" has a text of two
  // blanks. A tag line counts as one token only at the start of a line and with its newline
  // present; otherwise it comes back in single characters.
  static const std::vector<ScanCase> cases = {
      {"move numbers and moves", "1. e4 e5 2.Nf3\n",
       {{350, "1.", 1}, {356, "e4", 1}, {356, "e5", 1}, {350, "2.", 1}, {362, "Nf3", 1}}},
      {"black move number", "10...Nb8", {{351, "10...", 1}, {362, "Nb8", 1}}},
      {"spaced black move number", "3 . ..", {{351, "3 . ..", 1}}},
      {"black move number with tabs", "4\t.\t..", {{351, "4\t.\t..", 1}}},
      {"four points leave one", "12.... e4", {{351, "12...", 1}, {'.', ".", 1}, {356, "e4", 1}}},
      {"number without point keeps its blanks", "7  e4", {{350, "7  ", 1}, {356, "e4", 1}}},
      {"number, point, single point", "5. . e4", {{350, "5.", 1}, {'.', ".", 1}, {356, "e4", 1}}},
      {"en passant suffix", "exd6 e.p.", join({{{358, "exd6", 1}}, singles("e.p.", 1)})},
      {"promotion and check", "e8=Q+", {{357, "e8=Q", 1}, {380, "+", 1}}},
      {"capture promotion and mate", "exd8N#", {{360, "exd8N", 1}, {381, "#", 1}}},
      {"pawn capture forms", "ed axb=Q exd5 ed5 axb ab=Q abQ ab1Q ab1=Q axb1=Q Xb",
       {{359, "ed", 1}, {361, "axb=Q", 1}, {358, "exd5", 1}, {358, "ed5", 1}, {359, "axb", 1},
        {361, "ab=Q", 1}, {361, "abQ", 1}, {360, "ab1Q", 1}, {360, "ab1=Q", 1}, {360, "axb1=Q", 1},
        {'X', "X", 1}, {'b', "b", 1}}},
      {"capital capture mark", "eXd5 NXe4", {{358, "eXd5", 1}, {366, "NXe4", 1}}},
      {"promotion letters K and P are scanned", "e8K e1=P", {{357, "e8K", 1}, {357, "e1=P", 1}}},
      {"incomplete promotions fall back", "e8= ab1= axb=",
       {{356, "e8", 1}, {'=', "=", 1}, {358, "ab1", 1}, {'=', "=", 1}, {359, "axb", 1}, {'=', "=", 1}}},
      {"piece moves", "Raxb1 R1xe2 Ra1b1 Ra1xb1 Pe4 Nxe4 Nbd7 N1f3",
       {{367, "Raxb1", 1}, {368, "R1xe2", 1}, {365, "Ra1b1", 1}, {369, "Ra1xb1", 1}, {362, "Pe4", 1},
        {366, "Nxe4", 1}, {363, "Nbd7", 1}, {364, "N1f3", 1}}},
      {"incomplete piece moves", "Ne N1 Nxe Ra1x",
       {{'N', "N", 1}, {'e', "e", 1}, {'N', "N", 1}, {350, "1 ", 1}, {'N', "N", 1}, {'x', "x", 1},
        {'e', "e", 1}, {362, "Ra1", 1}, {'x', "x", 1}}},
      {"lower-case piece letters are not pieces", "nf3", {{'n', "n", 1}, {356, "f3", 1}}},
      {"castling", "O-O O-O-O 0-0 0-0-0 o-o o-o-o",
       {{370, "O-O", 1}, {371, "O-O-O", 1}, {370, "0-0", 1}, {371, "0-0-0", 1}, {370, "o-o", 1},
        {371, "o-o-o", 1}}},
      {"castling letters must agree", "O-o", singles("O-o", 1)},
      {"results", "1-0 1:0 0-1 0:1 * draw 1/2 1/2-1/2 1/2:1/2",
       {{400, "1-0", 1}, {400, "1:0", 1}, {401, "0-1", 1}, {401, "0:1", 1}, {402, "*", 1},
        {403, "draw", 1}, {403, "1/2", 1}, {403, "1/2-1/2", 1}, {403, "1/2:1/2", 1}}},
      {"results cut short", "1/2-1/ drawn 1-",
       {{403, "1/2", 1}, {'-', "-", 1}, {350, "1", 1}, {'/', "/", 1}, {403, "draw", 1}, {'n', "n", 1},
        {350, "1", 1}, {'-', "-", 1}}},
      {"0-0-1 is castling then a character", "0-0-1",
       {{370, "0-0", 1}, {'-', "-", 1}, {350, "1", 1}}},
      {"symbols", "+ # ! ? !? ?! !! ?? !!! ( )",
       {{380, "+", 1}, {381, "#", 1}, {382, "!", 1}, {383, "?", 1}, {384, "!?", 1}, {385, "?!", 1},
        {386, "!!", 1}, {387, "??", 1}, {386, "!!", 1}, {382, "!", 1}, {421, "(", 1}, {422, ")", 1}}},
      {"NAGs", "$14 $ $# $N $1234",
       {{388, "$14", 1}, {'$', "$", 1}, {389, "$#", 1}, {390, "$N", 1}, {388, "$1234", 1}}},
      {"comment over lines", "{a comment\nover lines} e4\n",
       {{420, " a comment over lines ", 2}, {356, "e4", 2}}},
      {"comments do not nest", "{a {b} c}",
       {{420, " a  b ", 1}, {'c', "c", 1}, {'}', "}", 1}}},
      {"unterminated comment", "e4 { e5\nNf3",
       {{356, "e4", 1}, {'{', "{", 1}, {356, "e5", 1}, {362, "Nf3", 2}}},
      {"empty comment", "{}", {{420, "  ", 1}}},
      {"semicolon and percent lines", "e4 ; e5 {\nNf3 % x }\n%e4\nd4",
       {{356, "e4", 1}, {362, "Nf3", 2}, {356, "d4", 4}}},
      {"semicolon on the last line without newline", "e4 ; end", {{356, "e4", 1}}},
      {"percent on the last line without newline", "% end", {}},
      {"tag lines", "[Event \"F/S Return Match\"]\n[WhiteElo \"2700\"] x ] y\n[LongECO \"a]b\"]\n",
       {{300, "[Event \"F/S Return Match\"]", 1},
        {309, "[WhiteElo \"2700\"] x ] y", 2},
        {337, "[LongECO \"a]b\"]", 3}}},
      {"every known tag name",
       "[Site \"\"]\n[Date \"\"]\n[Round \"\"]\n[White \"\"]\n[Black \"\"]\n[Result \"\"]\n"
       "[WhiteTitle \"\"]\n[BlackTitle \"\"]\n[BlackElo \"\"]\n[WhiteUSCF \"\"]\n[BlackUSCF \"\"]\n"
       "[WhiteNA \"\"]\n[BlackNA \"\"]\n[WhiteType \"\"]\n[BlackType \"\"]\n[EventDate \"\"]\n"
       "[EventSponsor \"\"]\n[Section \"\"]\n[Stage \"\"]\n[Board \"\"]\n[Opening \"\"]\n"
       "[Variation \"\"]\n[SubVariation \"\"]\n[ECO \"\"]\n[NIC \"\"]\n[Time \"\"]\n[UTCTime \"\"]\n"
       "[UTCDate \"\"]\n[TimeControl \"\"]\n[SetUp \"\"]\n[FEN \"\"]\n[Termination \"\"]\n"
       "[Annotator \"\"]\n[Mode \"\"]\n[PlyCount \"\"]\n",
       {{301, "[Site \"\"]", 1}, {302, "[Date \"\"]", 2}, {303, "[Round \"\"]", 3},
        {304, "[White \"\"]", 4}, {305, "[Black \"\"]", 5}, {306, "[Result \"\"]", 6},
        {307, "[WhiteTitle \"\"]", 7}, {308, "[BlackTitle \"\"]", 8}, {310, "[BlackElo \"\"]", 9},
        {311, "[WhiteUSCF \"\"]", 10}, {312, "[BlackUSCF \"\"]", 11}, {313, "[WhiteNA \"\"]", 12},
        {314, "[BlackNA \"\"]", 13}, {315, "[WhiteType \"\"]", 14}, {316, "[BlackType \"\"]", 15},
        {317, "[EventDate \"\"]", 16}, {318, "[EventSponsor \"\"]", 17}, {319, "[Section \"\"]", 18},
        {320, "[Stage \"\"]", 19}, {321, "[Board \"\"]", 20}, {322, "[Opening \"\"]", 21},
        {323, "[Variation \"\"]", 22}, {324, "[SubVariation \"\"]", 23}, {325, "[ECO \"\"]", 24},
        {326, "[NIC \"\"]", 25}, {327, "[Time \"\"]", 26}, {328, "[UTCTime \"\"]", 27},
        {329, "[UTCDate \"\"]", 28}, {330, "[TimeControl \"\"]", 29}, {331, "[SetUp \"\"]", 30},
        {332, "[FEN \"\"]", 31}, {333, "[Termination \"\"]", 32}, {334, "[Annotator \"\"]", 33},
        {335, "[Mode \"\"]", 34}, {336, "[PlyCount \"\"]", 35}}},
      {"other tag names", "[WhiteFideId \"123\"]\n[event \"x\"]\n[White_2 \"x\"]\n[Eventx \"x\"]\n",
       {{338, "[WhiteFideId \"123\"]", 1}, {338, "[event \"x\"]", 2}, {338, "[White_2 \"x\"]", 3},
        {338, "[Eventx \"x\"]", 4}}},
      {"tag after a percent and a semicolon line", "% x\n[Event \"x\"]\ne4 ; y\n[Foo \"y\"]\n",
       {{300, "[Event \"x\"]", 2}, {356, "e4", 3}, {338, "[Foo \"y\"]", 4}}},
      {"second blank belongs to the value", "[Event  \"x\"]\n", {{300, "[Event  \"x\"]", 1}}},
      {"tag preceded by blanks", " [Event \"x\"]\n", singles("[Event\"x\"]", 1)},
      {"tag without the blank", "[Event\"x\"]\n", singles("[Event\"x\"]", 1)},
      {"tag without closing bracket", "[Event \"x\n", join({singles("[Event\"x", 1)})},
      {"tag on the last line without newline", "[Event \"x\"]", singles("[Event\"x\"]", 1)},
      {"tag name must start with a letter", "[_x \"x\"]\n", singles("[_x\"x\"]", 1)},
      {"tag not at line start", "e4 [Event \"x\"]\n",
       join({{{356, "e4", 1}}, singles("[Event\"x\"]", 1)})},
      {"tag after a comment is not at line start", "{c}[Event \"x\"]\n",
       join({{{420, " c ", 1}}, singles("[Event\"x\"]", 1)})},
      {"NUL byte", std::string("e4\0e5", 5), {{356, "e4", 1}, {0, std::string(1, '\0'), 1}, {356, "e5", 1}}},
      {"high bytes", "\x80\xff\xe9",
       {{-128, "\x80", 1}, {-1, "\xff", 1}, {-23, "\xe9", 1}}},
      {"lone carriage return", "e4\re5\r", {{356, "e4", 1}, {13, "\r", 1}, {356, "e5", 1}, {13, "\r", 1}}},
      {"carriage return before line feed is dropped", "[Event \"x\"]\r\ne4\r\r\n",
       {{300, "[Event \"x\"]", 1}, {356, "e4", 2}, {13, "\r", 2}}},
      {"byte-order mark at the start", "\xEF\xBB\xBF[Event \"x\"]\n", {{300, "[Event \"x\"]", 1}}},
      {"byte-order mark later is data", "e4 \xEF\xBB\xBF",
       {{356, "e4", 1}, {-17, "\xEF", 1}, {-69, "\xBB", 1}, {-65, "\xBF", 1}}},
      {"blank lines and tabs", "\n\n\t 1.\te4\n", {{350, "1.", 3}, {356, "e4", 3}}},
      {"empty input", "", {}},
  };
  return cases;
}

TEST(Scanner, TokenTable) {
  for (const ScanCase& c : scan_cases()) {
    std::vector<Token> expected = c.tokens;
    std::uint32_t last_line = 1 + static_cast<std::uint32_t>(std::count(c.input.begin(), c.input.end(), '\n'));
    expected.push_back({TOK_END, "", last_line});
    EXPECT_EQ(scan(c.input), expected) << c.name;
  }
}

// Block boundaries anywhere inside tokens, held-back carriage returns and
// the byte-order mark split over reads must not change a single token.
TEST(Scanner, TinyReadsGiveTheSameTokens) {
  for (const ScanCase& c : scan_cases()) {
    // The reference is the scan with default reads and not the row's own list, so a wrong row
    // fails in TokenTable alone.
    const std::vector<Token> whole = scan(c.input);
    // The byte-order mark is three bytes long, so reads of 1 and 2 split it. Reads of 1 also part
    // every "\r\n".
    for (std::size_t max_read : {1, 2, 3, 5}) {
      EXPECT_EQ(scan(c.input, max_read), whole) << c.name << ", reads of " << max_read;
    }
  }
}

// Holds 14 newlines, two of them inside one comment. CrlfScansLikeLf relies on that number, so
// adding or removing a line here means changing the 15 there.
const char* const SAMPLE_GAMES =
    "[Event \"Casual\"]\n"
    "[Site \"?\"]\n"
    "[WhiteFideId \"4100018\"]\n"
    "\n"
    "{Opening remark\nover two lines} 1. e4 e5 2. Nf3 (2. f4 exf4 3. Nf3 g5) 2... Nc6 $1\n"
    "3. Bb5 a6 ; the Spanish\n"
    "4. Ba4 Nf6 5. O-O Be7 {A long\n\ncomment} 6. Re1 b5 7. Bb3 d6 1/2-1/2\n"
    "\n"
    "% an escaped line\n"
    "[Event \"Next\"]\n"
    "1. d4 d5 2. c4 dxc4 3. e3 b5 4. a4 c6 5. axb5 cxb5 6. Qf3 Ra7 7. Qxa8 0-1\n";

TEST(Scanner, CrlfScansLikeLf) {
  std::string lf = SAMPLE_GAMES;
  std::string crlf;
  for (char c : lf) {
    // Newlines inside comments get a carriage return too, so "\r\n" in a comment must still turn
    // into one blank and not two.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const std::vector<Token> expected = scan(lf);
  EXPECT_EQ(expected.back().line, 15u);
  for (std::size_t max_read : {0, 1, 2, 7}) {
    EXPECT_EQ(scan(crlf, max_read), expected) << "reads of " << max_read;
    EXPECT_EQ(scan("\xEF\xBB\xBF" + crlf, max_read), expected) << "with BOM, reads of " << max_read;
  }
}

// Carriage returns at every offset within a line, before a line feed or alone,
// and runs of them: only those right before a line feed go. (One before a
// line feed after another stays: "e4\r\r\n" in the token table.)
TEST(Scanner, CarriageReturnsAtEveryOffset) {
  std::string crlf;
  std::string lf;
  for (int length = 0; length < 70; ++length) {
    std::string line;
    // Words of six letters with a blank after each: offsets 0 to 5 give "abcdef", offset 6 the
    // blank, and offset 7 goes on with 'h'.
    for (int i = 0; i < length; ++i) line += i % 7 == 6 ? ' ' : static_cast<char>('a' + i % 26);
    // Added to the line before it goes into both texts, so these carriage returns are expected as
    // tokens on both sides; only the one in front of the line feed differs. Length 8 gets its
    // extra one at offset 4, and length 13 meets this condition and the next.
    if (length % 5 == 3) line.insert(static_cast<std::size_t>(length / 2), "\r");  // a lone one inside
    if (length % 9 == 4) line.insert(0, "\r\r");                                  // two at the start
    crlf += line + "\r\n";
    lf += line + "\n";
  }
  crlf += "\r";  // a last one with nothing after it stays
  lf += "\r";
  for (std::size_t max_read : {0, 1, 3, 16, 17, 31}) {
    EXPECT_EQ(scan(crlf, max_read), scan(lf)) << "reads of " << max_read;
  }
}

// Tokens that straddle the end of the first 16384-byte block.
TEST(Scanner, TokensAcrossTheFirstBlockEnd) {
  const std::string tail = "Ra1xb1 {x\ny} 1/2-1/2\r\n[Event \"x\"]\n12... O-O-O";
  // Line numbers count from the start of the tail: the newline in the comment leads to 2, the one
  // after the result to 3 and the one after the tag to 4.
  const std::vector<Token> tail_tokens = {
      {369, "Ra1xb1", 1}, {420, " x y ", 2}, {403, "1/2-1/2", 2}, {300, "[Event \"x\"]", 3},
      {351, "12...", 4}, {371, "O-O-O", 4}, {TOK_END, "", 4}};
  // Moves the block end backwards through the tail. With 16370 blanks, 14 bytes of the tail still
  // fit and the cut falls inside "1/2-1/2"; with 16380 it falls inside "Ra1xb1"; from 16384 on the
  // whole tail lies in the next block.
  for (std::size_t filler = 16370; filler <= 16390; ++filler) {
    const std::string input = std::string(filler, ' ') + tail;
    EXPECT_EQ(scan(input), tail_tokens) << "after " << filler << " blanks";
    // Before the tag: a newline filler, so the filler ends in line counting.
    const std::string lines = std::string(filler - 1, ' ') + "\n" + tail;
    std::vector<Token> shifted = tail_tokens;
    // The newline takes the place of one blank, so the cut stays where it was and only the line
    // numbers move up by one, that of the end token included.
    for (Token& t : shifted) ++t.line;
    EXPECT_EQ(scan(lines), shifted) << "after " << filler << " bytes with a newline";
  }
}

TEST(Scanner, TokensLongerThanTheBuffer) {
  std::string body;
  for (int i = 0; i < 5000; ++i) body += "word word\n";  // 50000 bytes, 5000 newlines
  const std::string input = "e4 {" + body + "} e5\n[Event \"" + std::string(40000, 'v') + "\"]\n";
  // The two added blanks stand for the braces, and the replacement below does for the newlines
  // what the scanner does inside a comment.
  std::string comment_text = " " + body + " ";
  std::replace(comment_text.begin(), comment_text.end(), '\n', ' ');
  const std::vector<Token> expected = {
      {356, "e4", 1}, {420, comment_text, 5001}, {356, "e5", 5001},
      {300, "[Event \"" + std::string(40000, 'v') + "\"]", 5002}, {TOK_END, "", 5003}};
  EXPECT_EQ(scan(input), expected);
  // With reads far smaller than the tokens, a token has to be put together from many reads without
  // losing or repeating a byte.
  EXPECT_EQ(scan(input, 1000), expected);
  EXPECT_EQ(scan(input, 1), expected);

  // An unclosed brace before a long rest comes back as a character, and the
  // rest is scanned as usual.
  const std::string unclosed = "{ " + std::string(30000, '\n') + "e4 {";
  const std::vector<Token> unclosed_tokens = {
      {'{', "{", 1}, {356, "e4", 30001}, {'{', "{", 30001}, {TOK_END, "", 30001}};
  EXPECT_EQ(scan(unclosed), unclosed_tokens);
  EXPECT_EQ(scan(unclosed, 3), unclosed_tokens);
}

// A pipe delivers the text in small pieces and cannot be rewound.
TEST(Scanner, ReadsFromAPipe) {
  int fds[2];
  // An ASSERT, because without a pipe the descriptors below would have no value.
  ASSERT_EQ(pipe(fds), 0);
  const std::string input = std::string("\xEF\xBB\xBF") + SAMPLE_GAMES;
  // Writing happens in a thread of its own, so the reader can find the pipe empty or holding only
  // part of a token and has to wait for more.
  std::thread writer([&] {
    for (std::size_t at = 0; at < input.size(); at += 5) {
      const std::size_t count = std::min<std::size_t>(5, input.size() - at);
      EXPECT_EQ(write(fds[1], input.data() + at, count), static_cast<ssize_t>(count));
    }
    // Closing the writing end is what lets the reader see the end of the input. Without it the
    // scan would wait forever and the join would never be reached.
    close(fds[1]);
  });
  std::unique_ptr<ByteSource> source = make_fd_source(fds[0], true);
  const std::vector<Token> tokens = scan_stream(*source, 0);
  // A std::thread must be joined before it is destroyed, or the program is terminated. By now the
  // scan has seen the end, so the writer has closed its end.
  writer.join();
  // The expected scan has no byte-order mark while the piped text starts with one, so this also
  // checks that the mark is dropped when it arrives in a pipe.
  EXPECT_EQ(tokens, scan(SAMPLE_GAMES));
}

TEST(Scanner, KeepsPositionAndEndsCleanly) {
  MemorySource source("e4\n");
  Scanner scanner;
  // Set before scanner_set_input, which must therefore keep it: 7 plus the one newline gives the 8
  // checked below.
  scanner.line_number = 7;  // the driver counts the lines it skipped itself
  scanner_set_input(scanner, &source);
  EXPECT_EQ(next_token(scanner), TOK_PAWN_MOVE);
  EXPECT_EQ(next_token(scanner), TOK_END);
  EXPECT_EQ(scanner.token_length, 0u);
  EXPECT_STREQ(scanner.token_text, "");
  EXPECT_EQ(scanner.line_number, 8u);
  EXPECT_EQ(next_token(scanner), TOK_END);  // and stays at the end
}

// A source that gives its text, then fails.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string text, StreamError error) : text_(std::move(text)), error_(error) {}
  // Hands out the text in pieces of at most `size` bytes, each without an error. Only a call after
  // the last byte returns the error, with a count of 0, and so does every later call.
  ReadResult read(char* buffer, std::size_t size) override {
    if (position_ < text_.size()) {
      const std::size_t count = std::min(size, text_.size() - position_);
      std::memcpy(buffer, text_.data() + position_, count);
      position_ += count;
      return ReadResult{count, {}};
    }
    return ReadResult{0, error_};
  }

 private:
  std::string text_;
  StreamError error_;
  // Bytes handed out so far; never more than the length of the text, as each count is limited to
  // what is left.
  std::size_t position_ = 0;
};

// A failed read ends the tokens with TOK_INPUT_FAILED, never with the end of
// the input, and the token it cut off is not returned.
TEST(Scanner, AFailedReadIsReportedNotTakenForTheEnd) {
  const StreamError truncated{STREAM_TRUNCATED, 0, ""};
  for (std::size_t max_read : {0, 3}) {
    // The text stops inside a piece move. At a real end "Nf" would come back as two characters;
    // here neither may appear.
    FailingSource source("1. e4 e5\n2. Nf", truncated);
    Scanner scanner;
    scanner.max_read = max_read;
    scanner_set_input(scanner, &source);
    std::vector<int> codes;
    int code;
    do {
      code = next_token(scanner);
      // The limit of 20 codes turns a scanner that never ends into a failed comparison instead of
      // a hanging test.
      codes.push_back(code);
    } while (code != TOK_END && code != TOK_INPUT_FAILED && codes.size() < 20);
    EXPECT_EQ(codes, (std::vector<int>{TOK_MOVE_NUMBER, TOK_PAWN_MOVE, TOK_PAWN_MOVE, TOK_MOVE_NUMBER,
                                       TOK_INPUT_FAILED}));
    EXPECT_EQ(scanner.failure, SCAN_READ_FAILED);
    EXPECT_EQ(scanner.stream_error.kind, STREAM_TRUNCATED);
    EXPECT_EQ(scanner.line_number, 2u);
    // The failure stays: asking again must not turn it into an ordinary end.
    EXPECT_EQ(next_token(scanner), TOK_INPUT_FAILED);
  }
}

// reached_end: how many tokens of a piece of text come out before the end of
// the piece cuts something short. Those tokens are the whole text's; a piece
// that ends cleanly never sets the flag.
TEST(Scanner, ReachedEndMarksWhereAPieceWasCut) {
  struct Case {
    const char* name;
    std::string piece;
    std::size_t clean_tokens;  // tokens returned before reached_end is set
    bool reached_end;          // after the end token
  };
  // The flag depends on whether more text could have changed the result. In "1. e4" the number is
  // complete, but the move touches the end, so one token is clean; in "1. e4 e5\n" the newline
  // closes the last move, so all three are. "e4" alone gives none, because two bytes are too few
  // to rule out a byte-order mark.
  const Case cases[] = {
      {"after a complete line", "1. e4 e5\n", 3, false},
      {"after blank lines", "e4\n\n  \n", 1, false},
      {"inside a comment", "e4 {a comm", 1, true},
      {"inside a long comment", "e4 {" + std::string(40000, 'c'), 1, true},
      {"inside a tag line", "[Event \"Cas", 0, true},
      {"tag line without its newline", "[Event \"x\"]", 0, true},
      {"after a tag line", "[Event \"x\"]\n", 1, false},
      {"right after a move", "1. e4", 1, true},  // "e4" could have gone on as "e4=Q"
      {"right after a move number", "e4 12", 1, true},
      {"inside a result", "e4 1/2-1", 1, true},
      {"inside a semicolon line", "e4 ; rest of the li", 1, true},
      {"inside a percent line", "% escaped", 0, true},
      {"after a closed comment", "{done} ", 1, false},
      {"a carriage return at the end", "e4 \r", 1, true},  // "\r\n" would have dropped it
      {"shorter than a byte-order mark", "e4", 0, true},
  };
  for (const Case& c : cases) {
    for (std::size_t max_read : {0, 1, 3}) {
      MemorySource source(c.piece);
      Scanner scanner;
      scanner.max_read = max_read;
      scanner_set_input(scanner, &source);
      // Counts the tokens returned while the flag is still false; the one that comes with the flag
      // set is not counted. The second loop then runs on to the end token, since reached_end is
      // compared as it stands after that.
      std::size_t clean = 0;
      int code;
      while ((code = next_token(scanner)) != TOK_END && !scanner.reached_end) ++clean;
      while (code != TOK_END) code = next_token(scanner);
      EXPECT_EQ(clean, c.clean_tokens) << c.name << ", reads of " << max_read;
      EXPECT_EQ(scanner.reached_end, c.reached_end) << c.name << ", reads of " << max_read;
    }
  }
}

// Cut anywhere, a piece gives the whole text's tokens for as long as
// reached_end stays false: what lets a piece be read on its own.
TEST(Scanner, APieceAgreesWithTheWholeUntilReachedEnd) {
  const std::string texts[] = {
      SAMPLE_GAMES,
      "[Event \"x\"]\r\n1. e4 {a\r\nb} 1-0\r\n",
      "\xEF\xBB\xBF[Event \"x\"]\n1.e4 e5 2.Nf3 $1 !? 0-0-0 e8=Q+ 1/2-1/2 *\n",
  };
  for (const std::string& text : texts) {
    const std::vector<Token> whole = scan(text);
    // Includes the empty piece and, with cut equal to the size, the whole text.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      MemorySource source(text.substr(0, cut));
      Scanner scanner;
      scanner_set_input(scanner, &source);
      for (std::size_t i = 0;; ++i) {
        const int code = next_token(scanner);
        // Checked before the comparison, because the token that comes with the flag may differ
        // from the whole text's: a cut after "e8" gives a plain pawn move where the whole has
        // "e8=Q". How early the flag appears is not tested here but by clean_tokens in the test
        // before.
        if (scanner.reached_end || (code == TOK_END && scanner.token_length == 0)) break;
        // Guards the access to whole[i] below; a piece must never give more tokens than the whole.
        ASSERT_LT(i, whole.size());
        const Token token{code, std::string(scanner.token_text, scanner.token_length), scanner.line_number};
        ASSERT_EQ(token, whole[i]) << "cut at " << cut << " of " << text;
      }
    }
  }
}

// The plain tokens handed out in place are exactly the tokens next_token gives
// there, whichever way they are asked for: tokens near the end of what was
// read, long digit runs, results and moves cut short all go to next_token.
TEST(Scanner, PlainTokensAreTheTokensNextTokenGives) {
  std::vector<std::string> inputs;
  for (const ScanCase& c : scan_cases()) {
    inputs.push_back(c.input);
    // The first copy has plenty of text after it while the second ends at the end of the input, so
    // the same tokens are met both with and without enough bytes ahead. The blanks in the next
    // form put even the last token well away from the end.
    inputs.push_back(c.input + std::string(20, ' ') + c.input);
    inputs.push_back(std::string(20, ' ') + c.input + "\n" + std::string(30, ' '));
  }
  inputs.push_back(SAMPLE_GAMES);
  inputs.push_back("1. e4 e5 12345678901234567890. Nf3 1234567890123 . ... Nc6 1/2-1/2 1-0 0-0-0 draw   ");
  inputs.push_back("3. Qxh7+ Kxh7 4. Rh3# 0-1\n" + std::string(13, ' ') + "Nf3");
  // Shifts the same moves by 0 to 19 bytes, so that the ends of 16-byte and 17-byte reads fall on
  // different places in the tokens.
  for (std::size_t padding = 0; padding < 20; ++padding) {
    inputs.push_back(std::string(padding, ' ') + "12... Ra1xb1+ 13. exd8=Q# O-O-O e4");
  }
  // Handed out in place while 16 bytes are there to look at, then no more.
  MemorySource source("\n1. e4 e5 2. Nf3+ Nc6 3. Bb5 a6 4. Ba4 Nf6");
  Scanner scanner;
  scanner_set_input(scanner, &source);
  PlainToken token;
  EXPECT_FALSE(peek_plain_token(scanner, token));  // nothing read yet
  EXPECT_EQ(next_token(scanner), TOK_MOVE_NUMBER);
  std::vector<Token> plain;
  while (peek_plain_token(scanner, token)) {
    take_plain_token(scanner, token);
    plain.push_back({token.code, std::string(token.text, token.length), scanner.line_number});
  }
  // The list stops by the 16-byte rule: from Bb5 to the end there are 17 bytes, from a6 only 13,
  // so a6 is left to next_token.
  const std::vector<Token> expected_plain = {
      {356, "e4", 2},  {356, "e5", 2},  {350, "2.", 2}, {362, "Nf3", 2},
      {380, "+", 2},   {362, "Nc6", 2}, {350, "3.", 2}, {362, "Bb5", 2}};
  EXPECT_EQ(plain, expected_plain);
  EXPECT_EQ(next_token(scanner), TOK_PAWN_MOVE);
  EXPECT_STREQ(scanner.token_text, "a6");

  for (const std::string& input : inputs) {
    for (std::size_t max_read : {0, 1, 7, 16, 17}) {
      // Scanned with the same read size, so a difference can come only from the way the tokens are
      // asked for.
      const std::vector<Token> expected = scan(input, max_read);
      EXPECT_EQ(scan(input, max_read, Asking::PLAIN_FIRST), expected) << input << ", reads of " << max_read;
      EXPECT_EQ(scan(input, max_read, Asking::PLAIN_EVERY_OTHER), expected) << input << ", reads of " << max_read;
    }
  }
}

// Every real file: tiny reads change nothing, every newline is counted once.
TEST(Scanner, CorpusFiles) {
#ifdef ORVANE_CORPUS_DIR
  const std::string dir = ORVANE_CORPUS_DIR;
  const char* const files[] = {
      "/annotated/pychess/dortmund.pgn",             // CRLF, Latin-1
      "/annotated/python-chess/immortal-games.pgn",  // CRLF, % lines
      "/edge/chesslablab/players-Stein.pgn",         // CRLF, ends in NUL bytes
      "/annotated/pgn4web/wch08ak.pgn",              // long comments
  };
  int found = 0;
  for (const char* name : files) {
    // A missing file is passed over, so a partly present corpus still tests what it has; the test
    // is skipped only when none of the files is found.
    if (!std::filesystem::is_regular_file(dir + name)) continue;
    ++found;
    const std::string text = testing_support::read_file(dir + name);
    const std::vector<Token> tokens = scan(text);
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Drops a carriage return only when a line feed follows directly, the same rule the scanner
      // has to follow. The bounds check keeps one that is the last byte of the file.
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    }
    EXPECT_EQ(tokens.back().line, 1 + static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n')))
        << name;
    EXPECT_EQ(scan(text, 7), tokens) << name;
    EXPECT_EQ(scan(lf), tokens) << name;
    EXPECT_EQ(scan(text, 0, Asking::PLAIN_FIRST), tokens) << name;
    EXPECT_EQ(scan(text, 7, Asking::PLAIN_EVERY_OTHER), tokens) << name;
  }
  if (found == 0) GTEST_SKIP() << "corpus not present";
#else
  GTEST_SKIP() << "corpus not configured";
#endif
}

}  // namespace
}  // namespace orvane
