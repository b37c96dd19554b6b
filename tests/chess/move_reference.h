// What the chess tests and the chess fuzz target both need to compare the
// counted core with the list: readable move names, the board predicate written
// out, the members of two views, and the texts a SAN may be read back from.
// Free of GoogleTest, so that a fuzz target can include it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "chess/move_index.h"
#include "chess/position.h"

namespace orvane::test {

inline std::string square_name(int square) {
  if (square < 0 || square > 63) return "off(" + std::to_string(square) + ")";
  return std::string{static_cast<char>('a' + square_file(square)), static_cast<char>('1' + square_rank(square))};
}

// The places in `list`, the list of `side` in `position`, of the entries
// that are moves and leave the side's king safe.
inline std::vector<int> legal_indexes(const Position& position, int side, const MoveList& list) {
  std::vector<int> legal;
  for (int i = 0; i < list.move_count; ++i) {
    const MoveEntry& e = list.entries[i];
    if (!is_off_board(e) && !leaves_king_attacked(position, side, e)) legal.push_back(i);
  }
  return legal;
}

// "e2-e4", "e7-e8=Q", "a5-off(253)"; a promotion byte above 7 as "=(200)".
inline std::string move_name(const MoveEntry& e) {
  std::string text = square_name(e.from) + "-" + square_name(e.to);
  if (e.promotion > 7) {
    text += "=(" + std::to_string(e.promotion) + ")";
  } else if (e.promotion != 0) {
    text += std::string("=") + PIECE_LETTERS[e.promotion];
  }
  return text;
}

inline bool same_entry(const MoveEntry& a, const MoveEntry& b) {
  return a.from == b.from && a.to == b.to && a.promotion == b.promotion;
}

// The board predicate (BoardView::fast_path) written out square by square.
inline bool expected_fast_path(const Position& position) {
  for (int square = 0; square < 64; ++square) {
    const int code = position.board[square];
    const bool ordinary = code == 0 || (code >= 1 && code <= 6) || (code >= 9 && code <= 14);
    if (!ordinary) return false;
    if (code == PAWN && square_rank(square) == 7) return false;
    if (code == (PAWN | BLACK_BIT) && square_rank(square) == 0) return false;
  }
  return true;
}

// Everything a view holds, compared member by member (no padding): the first
// member that differs with both values, or an empty text.
inline std::string view_difference(const BoardView& got, const BoardView& expected) {
  auto differs = [](const std::string& name, auto x, auto y) {
    return name + " " + std::to_string(x) + ", not " + std::to_string(y);
  };
  for (int square = 0; square < 64; ++square) {
    if (got.board[square] != expected.board[square]) {
      return differs("board[" + square_name(square) + "]", got.board[square], expected.board[square]);
    }
  }
  if (got.ep_file != expected.ep_file) return differs("ep_file", got.ep_file, expected.ep_file);
  if (got.fast_path != expected.fast_path) return differs("fast_path", got.fast_path, expected.fast_path);
  const PieceSets& a = got.pieces;
  const PieceSets& b = expected.pieces;
  if (a.occupied != b.occupied) return differs("occupied", a.occupied, b.occupied);
  for (int colour = 0; colour < 2; ++colour) {
    if (a.by_colour[colour] != b.by_colour[colour]) {
      return differs("by_colour[" + std::to_string(colour) + "]", a.by_colour[colour], b.by_colour[colour]);
    }
  }
  for (int kind = 0; kind < 8; ++kind) {
    if (a.by_kind[kind] != b.by_kind[kind]) {
      return differs("by_kind[" + std::to_string(kind) + "]", a.by_kind[kind], b.by_kind[kind]);
    }
  }
  return {};
}

// The parse_move kind of a SAN text as san_text writes it (capture marks and
// "=" included; "exd" and "exd=Q", which san_text never writes, are not told
// apart from kinds 3 and 5 here).
inline int san_kind(const std::string& san) {
  std::string body = san;
  while (!body.empty() && (body.back() == '+' || body.back() == '#')) body.pop_back();
  if (body == "O-O") return KIND_CASTLE_KINGSIDE;
  if (body == "O-O-O") return KIND_CASTLE_QUEENSIDE;
  const bool capture = body.find('x') != std::string::npos;
  const bool promotion = body.find('=') != std::string::npos;
  if (body[0] >= 'a' && body[0] <= 'h') {
    if (capture) return promotion ? KIND_PAWN_CAPTURE_PROMOTION : KIND_PAWN_CAPTURE;
    return promotion ? KIND_PAWN_PROMOTION : KIND_PAWN_MOVE;
  }
  const std::size_t between = body.size() - 3 - (capture ? 1 : 0);
  int shape = 0;
  if (between == 2) {
    shape = 3;
  } else if (between == 1) {
    shape = body[1] >= 'a' && body[1] <= 'h' ? 1 : 2;
  }
  return (capture ? KIND_PIECE_CAPTURE : KIND_PIECE_MOVE) + shape;
}

// The texts, with their kinds, a reader may meet for an entry whose SAN is
// `san` (not empty): the SAN itself, without its disambiguation, a promotion
// without its piece, and a pawn capture without the destination rank ("exd",
// "exd=Q").
inline std::vector<std::pair<int, std::string>> san_readings(const std::string& san) {
  std::vector<std::pair<int, std::string>> texts;
  std::string body = san;
  while (!body.empty() && (body.back() == '+' || body.back() == '#')) body.pop_back();
  texts.emplace_back(san_kind(san), body);
  const std::size_t eq = body.find('=');
  const std::string plain = eq == std::string::npos ? body : body.substr(0, eq);
  if (eq != std::string::npos) texts.emplace_back(san_kind(plain), plain);
  if (body[0] >= 'a' && body[0] <= 'h' && body.find('x') != std::string::npos) {
    const std::string rankless = plain.substr(0, plain.size() - 1);
    texts.emplace_back(KIND_PAWN_CAPTURE_FILE, rankless);
    if (eq != std::string::npos) texts.emplace_back(KIND_PAWN_CAPTURE_FILE_PROMOTION, rankless + body.substr(eq));
  }
  if (body[0] >= 'B' && body[0] <= 'R' && body.size() > 3) {
    const std::size_t keep_from = body.size() - (body[body.size() - 3] == 'x' ? 3 : 2);
    if (keep_from > 1) {
      const std::string bare = body.substr(0, 1) + body.substr(keep_from);
      texts.emplace_back(san_kind(bare), bare);
    }
  }
  return texts;
}

}  // namespace orvane::test
