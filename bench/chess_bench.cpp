// Chess core speed: list generation, the check test (direct and by count-mode
// generation), the legality test, the SAN writer and parser, and perft nodes per
// second, and the per-move loops of importing and exporting one whole game.
// Replaying or importing a million-game file runs these for every move.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "chess/position.h"
#include "base/messages.h"

namespace orvane {
namespace {

// Placement, side and en-passant fields only.
int load(ChessCore& core, const char* fen) {
  std::memset(core.position.board, 0, 64);
  core.position.ep_file = 0;
  int rank = 7, file = 0;
  const char* p = fen;
  for (; *p != '\0' && *p != ' '; ++p) {
    if (*p == '/') {
      --rank;
      file = 0;
    } else if (*p >= '1' && *p <= '8') {
      file += *p - '0';
    } else {
      core.position.board[make_square(file++, rank)] = piece_from_letter(*p);
    }
  }
  const int side = p[0] == ' ' && p[1] == 'b' ? 1 : 0;
  return side;
}

constexpr const char* POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w",
};

struct Fixture {
  explicit Fixture(int position) : core(messages) { side = load(core, POSITIONS[position]); }
  Messages messages;
  ChessCore core;
  int side = 0;
};

void BM_GenerateMoves(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(generate_moves(f.core, f.side));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenerateMoves)->DenseRange(0, 2);

void BM_AttackCount(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(attack_count(f.core, f.side));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AttackCount)->DenseRange(0, 2);

void BM_AttackCountByGeneration(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(attack_count_by_generation(f.core, f.side));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AttackCountByGeneration)->DenseRange(0, 2);

// Every entry of the list through the legality test, as parse_move and perft do.
void BM_LeavesKingAttacked(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  const int count = generate_moves(f.core, f.side);
  const MoveList list = f.core.list;
  for (auto _ : state) {
    int legal = 0;
    for (int i = 0; i < count; ++i) legal += leaves_king_attacked(f.core, f.side, list.entries[i]) == 0;
    benchmark::DoNotOptimize(legal);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LeavesKingAttacked)->DenseRange(0, 2);

// Writing one move (with its check and mate test) and reading it back.
void BM_SanRoundTrip(benchmark::State& state) {
  Fixture f(1);
  const Position start = f.core.position;
  generate_moves(f.core, 0);
  const MoveList list = f.core.list;
  int index = 0;
  // Ne5xf7, a capture: written "Nxf7", read back as a piece capture.
  while (index < list.move_count &&
         !(list.entries[index].from == make_square(4, 4) && list.entries[index].to == make_square(5, 6))) {
    ++index;
  }
  const MoveEntry move = list.entries[index];
  char text[16];
  for (auto _ : state) {
    f.core.position = start;
    f.core.list = list;
    f.core.current_move = move;
    f.core.current_move_index = index;
    make_move(f.core, move.from, move.to, move.promotion);
    std::strcpy(text, san_text(f.core, 0));
    f.core.position = start;
    benchmark::DoNotOptimize(parse_move(f.core, KIND_PIECE_CAPTURE, text, 1, "bench", 1));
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

int token_kind(const char* text) {
  const bool capture = std::strchr(text, 'x') != nullptr;
  if (text[0] >= 'A' && text[0] <= 'Z') return capture ? KIND_PIECE_CAPTURE : KIND_PIECE_MOVE;
  return capture ? KIND_PAWN_CAPTURE : KIND_PAWN_MOVE;
}

void BM_ImportGame(benchmark::State& state) {
  Fixture f(0);
  for (auto _ : state) {
    set_start_position(f.core.position.board);
    f.core.position.ep_file = 0;
    for (int ply = 1; ply <= GAME_PLIES; ++ply) {
      const char* text = GAME[ply - 1];
      const int index = parse_move(f.core, token_kind(text), text, ply, "bench", 1);
      if (index < 0) {
        state.SkipWithError("game did not parse");
        return;
      }
      const MoveEntry entry = f.core.list.entries[index];
      make_move(f.core, entry.from, entry.to, entry.promotion);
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
    indices[ply - 1] = parse_move(f.core, token_kind(text), text, ply, "bench", 1);
    const MoveEntry entry = f.core.list.entries[indices[ply - 1]];
    make_move(f.core, entry.from, entry.to, entry.promotion);
  }
  std::size_t characters = 0;
  for (auto _ : state) {
    set_start_position(f.core.position.board);
    f.core.position.ep_file = 0;
    for (int ply = 1; ply <= GAME_PLIES; ++ply) {
      const int side = ply % 2 == 0 ? 1 : 0;
      generate_moves(f.core, side);
      const MoveEntry entry = f.core.list.entries[indices[ply - 1]];
      f.core.current_move = entry;
      f.core.current_move_index = indices[ply - 1];
      make_move(f.core, entry.from, entry.to, entry.promotion);
      characters += std::strlen(san_text(f.core, side));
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
  for (auto _ : state) mates += no_escape(f.core, 0);
  benchmark::DoNotOptimize(mates);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoEscapeMate);


std::uint64_t perft(ChessCore& core, int side, int depth) {
  const int count = generate_moves(core, side);
  const MoveList list = core.list;
  std::uint64_t nodes = 0;
  for (int i = 0; i < count; ++i) {
    const MoveEntry& entry = list.entries[i];
    if (is_off_board(entry) || leaves_king_attacked(core, side, entry) != 0) continue;
    if (depth == 1) {
      ++nodes;
      continue;
    }
    const Position saved = core.position;
    make_move(core, entry.from, entry.to, entry.promotion);
    nodes += perft(core, side != 0 ? 0 : 1, depth - 1);
    core.position = saved;
  }
  return nodes;
}

void BM_Perft(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  const int depth = static_cast<int>(state.range(1));
  std::uint64_t nodes = 0;
  for (auto _ : state) nodes += perft(f.core, f.side, depth);
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Perft)->Args({0, 4})->Args({1, 3})->Args({2, 5})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
