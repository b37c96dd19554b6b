// Chess core speed: list generation, the check test (direct and by count-mode
// generation), the legality test, the SAN writer and parser, and perft nodes per
// second, and the per-move loops of importing and exporting one whole game.
// Replaying or importing a million-game file runs these for every move.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "chess/move_index.h"
#include "chess/perft.h"
#include "chess/notation.h"
#include "chess/position.h"

namespace orvane {
namespace {

// A position and a list, the working state of the reference functions.
struct Scratch {
  Position position{};
  MoveList list{};
};

// The list of `side`; its length.
int listed(Scratch& s, int side) {
  generate_moves(s.position, side, s.list);
  return s.list.move_count;
}

// parse_move for the side of `ply`: the index, or -1.
int parse_index(Scratch& s, int kind, const char* text, int ply) {
  int dropped = 0;
  const SanMatch match = parse_move(s.position, (ply & 1) != 0 ? 0 : 1, kind, text, s.list, dropped);
  return match.error == SanError::NONE ? match.index : -1;
}

// The side to move of the loaded board.
int load(Scratch& core, const char* fen) { return test::load_board(core.position, fen).side; }

constexpr const char* POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w",
};

struct Fixture {
  explicit Fixture(int position) { side = load(core, POSITIONS[position]); }
  Scratch core;
  int side = 0;
};

void BM_GenerateMoves(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(listed(f.core, f.side));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenerateMoves)->DenseRange(0, 2);

void BM_AttackCount(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(attack_count(f.core.position, f.side));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AttackCount)->DenseRange(0, 2);

void BM_AttackCountByGeneration(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(attack_count_by_generation(f.core.position, f.side));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AttackCountByGeneration)->DenseRange(0, 2);

// Every entry of the list through the legality test, as parse_move and perft do.
void BM_LeavesKingAttacked(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  const int count = listed(f.core, f.side);
  const MoveList list = f.core.list;
  for (auto _ : state) {
    int legal = 0;
    for (int i = 0; i < count; ++i) legal += !leaves_king_attacked(f.core.position, f.side, list.entries[i]);
    benchmark::DoNotOptimize(legal);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LeavesKingAttacked)->DenseRange(0, 2);

// Writing one move (with its check and mate test) and reading it back.
void BM_SanRoundTrip(benchmark::State& state) {
  Fixture f(1);
  const Position start = f.core.position;
  listed(f.core, 0);
  const MoveList list = f.core.list;
  int index = 0;
  // Ne5xf7, a capture: written "Nxf7", read back as a piece capture.
  while (index < list.move_count &&
         !(list.entries[index].from == make_square(4, 4) && list.entries[index].to == make_square(5, 6))) {
    ++index;
  }
  char text[16];
  for (auto _ : state) {
    std::strcpy(text, san_text(start, list, index, 0).text);
    f.core.position = start;
    benchmark::DoNotOptimize(parse_index(f.core, KIND_PIECE_CAPTURE, text, 1));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SanRoundTrip);

// ---- Whole games ---------------------------------------------------------------
//
// The two loops the converter runs per move, over one real game (Anderssen -
// Kieseritzky, London 1851: checks, captures, a mate): importing reads each SAN
// token with parse_move and plays the entry; exporting regenerates the list,
// plays the stored entry and writes its SAN with the check and mate test.

constexpr const char* GAME[] = {
    "e4",   "e5",   "f4",   "exf4", "Bc4",  "Qh4",  "Kf1",  "b5",   "Bxb5", "Nf6",  "Nf3",  "Qh6",
    "d3",   "Nh5",  "Nh4",  "Qg5",  "Nf5",  "c6",   "g4",   "Nf6",  "Rg1",  "cxb5", "h4",   "Qg6",
    "h5",   "Qg5",  "Qf3",  "Ng8",  "Bxf4", "Qf6",  "Nc3",  "Bc5",  "Nd5",  "Qxb2", "Bd6",  "Bxg1",
    "e5",   "Qxa1", "Ke2",  "Na6",  "Nxg7", "Kd8",  "Qf6",  "Nxf6", "Be7"};
constexpr int GAME_PLIES = sizeof GAME / sizeof GAME[0];

// The parse_move kind of a SAN token of the games here: castling, pawn moves,
// and piece moves by the characters between the letter and the destination.
int token_kind(const char* text) {
  std::size_t length = std::strcspn(text, "+#");
  if (text[0] == 'O') return length > 3 ? KIND_CASTLE_QUEENSIDE : KIND_CASTLE_KINGSIDE;
  const bool capture = std::strchr(text, 'x') != nullptr;
  if (text[0] < 'A' || text[0] > 'Z') return capture ? KIND_PAWN_CAPTURE : KIND_PAWN_MOVE;
  const std::size_t from_part = length - 3 - (capture ? 1 : 0);  // Nbd7: 1, Qa1b2: 2
  const int shape = from_part == 2 ? 3 : from_part == 1 ? (text[1] >= 'a' ? 1 : 2) : 0;
  return (capture ? KIND_PIECE_CAPTURE : KIND_PIECE_MOVE) + shape;
}

void BM_ImportGame(benchmark::State& state) {
  Fixture f(0);
  for (auto _ : state) {
    set_start_position(f.core.position.board);
    f.core.position.ep_file = 0;
    for (int ply = 1; ply <= GAME_PLIES; ++ply) {
      const char* text = GAME[ply - 1];
      const int index = parse_index(f.core, token_kind(text), text, ply);
      if (index < 0) {
        state.SkipWithError("game did not parse");
        return;
      }
      const MoveEntry entry = f.core.list.entries[index];
      play_move(f.core.position, entry.from, entry.to, entry.promotion);
    }
  }
  state.SetItemsProcessed(state.iterations() * GAME_PLIES);
}
BENCHMARK(BM_ImportGame);

void BM_ExportGame(benchmark::State& state) {
  Fixture f(0);
  // The stored form: the list index of every move.
  int indices[GAME_PLIES];
  set_start_position(f.core.position.board);
  f.core.position.ep_file = 0;
  for (int ply = 1; ply <= GAME_PLIES; ++ply) {
    const char* text = GAME[ply - 1];
    indices[ply - 1] = parse_index(f.core, token_kind(text), text, ply);
    const MoveEntry entry = f.core.list.entries[indices[ply - 1]];
    play_move(f.core.position, entry.from, entry.to, entry.promotion);
  }
  std::size_t characters = 0;
  for (auto _ : state) {
    set_start_position(f.core.position.board);
    f.core.position.ep_file = 0;
    for (int ply = 1; ply <= GAME_PLIES; ++ply) {
      const int side = ply % 2 == 0 ? 1 : 0;
      listed(f.core, side);
      characters += static_cast<std::size_t>(san_text(f.core.position, f.core.list, indices[ply - 1], side).length);
      play_move(f.core.position, f.core.list.entries[indices[ply - 1]]);
    }
  }
  benchmark::DoNotOptimize(characters);
  state.SetItemsProcessed(state.iterations() * GAME_PLIES);
}
BENCHMARK(BM_ExportGame);

// The mate test in a position where every defence has to be tried: after
// 23.Be7# of the game above.
void BM_NoEscapeMate(benchmark::State& state) {
  Fixture f(0);
  load(f.core, "r1bk3r/p2pBpNp/n4n2/1p1NP2P/6P1/3P4/P1P1K3/q5b1 b");
  int mates = 0;
  MoveList replies;
  int dropped = 0;
  for (auto _ : state) mates += no_escape(f.core.position, 0, replies, dropped);
  benchmark::DoNotOptimize(mates);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoEscapeMate);

// ---- The counted list against the list -------------------------------------------------
//
// Every position of two real games (the one above and Colle - Van Nuess,
// Dortmund 1928, 124 plies: castling, disambiguation, a queen ending full of
// checks), with the move played there. Each benchmark runs one question over
// all positions; the counted side gets the position's view made beforehand,
// as a caller makes it once per position, and BM_BoardView prices that.

constexpr const char* COLLE_GAME[] = {
    "d4",   "Nf6",  "Nf3",  "e6",   "e3",   "d5",   "Bd3",  "c5",   "c3",   "Nbd7", "Nbd2", "Be7",  "O-O",
    "Qc7",  "e4",   "cxd4", "cxd4", "dxe4", "Nxe4", "Nxe4", "Bxe4", "Nf6",  "Bd3",  "O-O",  "Bg5",  "Rd8",
    "Rc1",  "Qb6",  "Qe2",  "Bd7",  "Ne5",  "Be8",  "Rfd1", "Rac8", "Nc4",  "Qc7",  "Ne3",  "Qd7",  "Rxc8",
    "Rxc8", "d5",   "g6",   "d6",   "Qxd6", "Bxg6", "Qc5",  "Bxf6", "Bxf6", "Bb1",  "Bc6",  "b3",   "Qg5",
    "h3",   "h5",   "Qd3",  "Kf8",  "Kh1",  "Rd8",  "Qf1",  "Rxd1", "Qxd1", "Be5",  "Qe2",  "Bc7",  "Bd3",
    "Bb6",  "Kg1",  "f5",   "h4",   "Qxh4", "Bb5",  "Bxe3", "Qxe3", "Bxb5", "Qc5+", "Qe7",  "Qxb5", "Kf7",
    "Qe5",  "Kg6",  "Qb8",  "a6",   "Qg8+", "Kh6",  "Qh8+", "Qh7",  "Qf6+", "Qg6",  "Qh8+", "Qh7",  "Qf6+",
    "Qg6",  "Qe7",  "f4",   "Qf8+", "Kg5",  "Qd8+", "Qf6",  "Qg8+", "Kh6",  "Qc8",  "Qf7",  "Kh2",  "Kg6",
    "Qc2+", "Kf6",  "Qd2",  "Ke7",  "Qb4+", "Kd8",  "Qd6+", "Kc8",  "f3",   "Qf5",  "a4",   "h4",   "b4",
    "h3",   "gxh3", "Qc2+", "Kg1",  "Qg6+", "Kf1",  "Qb1+"};

struct GamePly {
  Position position;  // before the move
  BoardView view;
  int side;
  int index;  // the move's index in the list: what a stored game records
  MoveEntry move;
  const char* text;
  int kind;
};

std::vector<GamePly> game_plies() {
  Scratch core;
  std::vector<GamePly> plies;
  for (const auto& [moves, count] : {std::pair{GAME, GAME_PLIES}, std::pair{COLLE_GAME, 124}}) {
    set_start_position(core.position.board);
    core.position.ep_file = 0;
    for (int ply = 1; ply <= count; ++ply) {
      const char* text = moves[ply - 1];
      GamePly record{core.position, make_board_view(core.position), ply % 2 == 0 ? 1 : 0, 0, {}, text, token_kind(text)};
      record.index = parse_index(core, record.kind, text, ply);
      if (record.index < 0) return {};
      record.move = core.list.entries[record.index];
      plies.push_back(record);
      play_move(core.position, record.move.from, record.move.to, record.move.promotion);
    }
  }
  return plies;
}

template <class Question>
void over_game_plies(benchmark::State& state, Question question) {
  const std::vector<GamePly> plies = game_plies();
  if (plies.empty()) {
    state.SkipWithError("a game did not parse");
    return;
  }
  Scratch core;
  for (auto _ : state) {
    for (const GamePly& ply : plies) benchmark::DoNotOptimize(question(core, ply));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(plies.size()));
}

void BM_BoardView(benchmark::State& state) {
  over_game_plies(state, [](Scratch&, const GamePly& ply) { return make_board_view(ply.position).pieces.occupied; });
}
BENCHMARK(BM_BoardView);

// Playing a move on a view kept through the game, against making the view
// anew from the position played.
void BM_PlayEntry(benchmark::State& state) {
  over_game_plies(state, [](Scratch&, const GamePly& ply) {
    BoardView view = ply.view;
    return play_entry(view, ply.move) + view.pieces.occupied;
  });
}
BENCHMARK(BM_PlayEntry);

void BM_PlayMoveAndView(benchmark::State& state) {
  over_game_plies(state, [](Scratch& core, const GamePly& ply) {
    core.position = ply.position;
    return play_move(core.position, ply.move) + make_board_view(core.position).pieces.occupied;
  });
}
BENCHMARK(BM_PlayMoveAndView);

// The census of the side's list: every piece's entries and the sums per file.
void BM_Census(benchmark::State& state) {
  over_game_plies(state, [](Scratch&, const GamePly& ply) { return take_census(ply.view, ply.side).total; });
}
BENCHMARK(BM_Census);

void BM_IndexOfMove_Counted(benchmark::State& state) {
  over_game_plies(state, [](Scratch&, const GamePly& ply) { return index_of_entry(ply.view, ply.side, ply.move); });
}
BENCHMARK(BM_IndexOfMove_Counted);

void BM_IndexOfMove_List(benchmark::State& state) {
  over_game_plies(state, [](Scratch& core, const GamePly& ply) {
    core.position = ply.position;
    const int count = listed(core, ply.side);
    int i = 0;
    while (i < count && std::memcmp(&core.list.entries[i], &ply.move, sizeof ply.move) != 0) ++i;
    return i;
  });
}
BENCHMARK(BM_IndexOfMove_List);

void BM_MoveAtIndex_Counted(benchmark::State& state) {
  over_game_plies(state, [](Scratch&, const GamePly& ply) { return entry_at_index(ply.view, ply.side, ply.index).entry.to; });
}
BENCHMARK(BM_MoveAtIndex_Counted);

void BM_MoveAtIndex_List(benchmark::State& state) {
  over_game_plies(state, [](Scratch& core, const GamePly& ply) {
    core.position = ply.position;
    listed(core, ply.side);
    return core.list.entries[ply.index].to;
  });
}
BENCHMARK(BM_MoveAtIndex_List);

void BM_ListLength_Counted(benchmark::State& state) {
  over_game_plies(state, [](Scratch&, const GamePly& ply) {
    return surely_fits(ply.view, ply.side) ? 0 : count_entries(ply.view, ply.side);
  });
}
BENCHMARK(BM_ListLength_Counted);

void BM_ListLength_Exact(benchmark::State& state) {
  over_game_plies(state, [](Scratch&, const GamePly& ply) { return count_entries(ply.view, ply.side); });
}
BENCHMARK(BM_ListLength_Exact);

// Does the side to move attack the other king (the check test after a move).
void BM_CheckTest_Counted(benchmark::State& state) {
  over_game_plies(state, [](Scratch&, const GamePly& ply) { return attacks_enemy_king(ply.view, ply.side); });
}
BENCHMARK(BM_CheckTest_Counted);

void BM_CheckTest_Reference(benchmark::State& state) {
  over_game_plies(state, [](Scratch& core, const GamePly& ply) {
    core.position = ply.position;
    return attack_count(core.position, ply.side);
  });
}
BENCHMARK(BM_CheckTest_Reference);

void BM_LegalityTest_Counted(benchmark::State& state) {
  over_game_plies(state, [](Scratch&, const GamePly& ply) { return entry_leaves_king_attacked(ply.view, ply.side, ply.move); });
}
BENCHMARK(BM_LegalityTest_Counted);

void BM_LegalityTest_Reference(benchmark::State& state) {
  over_game_plies(state, [](Scratch& core, const GamePly& ply) {
    core.position = ply.position;
    return leaves_king_attacked(core.position, ply.side, ply.move);
  });
}
BENCHMARK(BM_LegalityTest_Reference);

// The SAN of the move played, with its check and mate marks. The reference
// needs the list of the position before and the move played on the core.
void BM_SanWriting_Counted(benchmark::State& state) {
  over_game_plies(state, [](Scratch&, const GamePly& ply) { return write_san(ply.view, ply.side, ply.move).length; });
}
BENCHMARK(BM_SanWriting_Counted);

void BM_SanWriting_Reference(benchmark::State& state) {
  over_game_plies(state, [](Scratch& core, const GamePly& ply) {
    core.position = ply.position;
    listed(core, ply.side);
    return san_text(core.position, core.list, ply.index, ply.side).text[0];
  });
}
BENCHMARK(BM_SanWriting_Reference);

void BM_SanParsing_Counted(benchmark::State& state) {
  over_game_plies(state, [](Scratch&, const GamePly& ply) { return resolve_san(ply.view, ply.side, ply.kind, ply.text).index; });
}
BENCHMARK(BM_SanParsing_Counted);

// As importing resolves a token: counting only the pieces below the entry's.
void BM_SanParsing_Fitting(benchmark::State& state) {
  over_game_plies(state, [](Scratch&, const GamePly& ply) {
    SanMatch match{};
    const bool fits = resolve_san_if_fits(ply.view, ply.side, ply.kind, ply.text, match);
    return match.index + (fits ? 0 : 1000);
  });
}
BENCHMARK(BM_SanParsing_Fitting);

void BM_SanParsing_Reference(benchmark::State& state) {
  over_game_plies(state, [](Scratch& core, const GamePly& ply) {
    core.position = ply.position;
    return parse_index(core, ply.kind, ply.text, 1 + ply.side);
  });
}
BENCHMARK(BM_SanParsing_Reference);

// What replaying a stored move costs in all, as the walker does it: decode the
// byte (stored_move), write the SAN (export), then play the move on the view
// kept through the game and on the position.
void BM_ExportMove_Counted(benchmark::State& state) {
  over_game_plies(state, [](Scratch& core, const GamePly& ply) {
    core.position = ply.position;
    BoardView view = ply.view;
    const StoredMove stored = stored_move(view, ply.side, ply.index, core.list);
    const int length = move_san(view, ply.side, stored.entry, ply.index, nullptr).length;
    play_entry(view, stored.entry);
    play_move(core.position, stored.entry);
    return length;
  });
}
BENCHMARK(BM_ExportMove_Counted);

void BM_ExportMove_Reference(benchmark::State& state) {
  over_game_plies(state, [](Scratch& core, const GamePly& ply) {
    core.position = ply.position;
    listed(core, ply.side);
    const char first = san_text(core.position, core.list, ply.index, ply.side).text[0];
    play_move(core.position, core.list.entries[ply.index]);
    return first;
  });
}
BENCHMARK(BM_ExportMove_Reference);

// Importing a SAN token in all, as the importer does it: the view made from
// the position, the token resolved (find_move), then the move played.
void BM_ImportMove_Counted(benchmark::State& state) {
  over_game_plies(state, [](Scratch& core, const GamePly& ply) {
    core.position = ply.position;
    const BoardView view = make_board_view(core.position);
    int dropped = 0;
    const SanMatch match = find_move(view, ply.side, ply.kind, ply.text, core.list, dropped);
    play_move(core.position, match.entry.from, match.entry.to, match.entry.promotion);
    return match.index;
  });
}
BENCHMARK(BM_ImportMove_Counted);

void BM_ImportMove_Reference(benchmark::State& state) {
  over_game_plies(state, [](Scratch& core, const GamePly& ply) {
    core.position = ply.position;
    const int index = parse_index(core, ply.kind, ply.text, 1 + ply.side);
    const MoveEntry move = core.list.entries[index];
    play_move(core.position, move.from, move.to, move.promotion);
    return index;
  });
}
BENCHMARK(BM_ImportMove_Reference);

void BM_Perft(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  const int depth = static_cast<int>(state.range(1));
  std::uint64_t nodes = 0;
  for (auto _ : state) nodes += test::perft(f.core.position, f.side, depth);
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Perft)->Args({0, 4})->Args({1, 3})->Args({2, 5})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
