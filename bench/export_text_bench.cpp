// The text side of export, apart from the chess core: the head of a game (the
// players and source texts taken apart, tidied and escaped) and a comment
// (symbol bytes expanded, lines filled), in each form and character set.
// Exporting a database runs the head once per game and the comment writer
// once per comment.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/messages.h"
#include "database/game_record.h"
#include "export/export.h"
#include "export/export_state.h"

namespace orvane {
namespace {

// The pieces an ExportState refers to.
struct Harness {
  explicit Harness(bool cb, bool utf8) {
    settings.export_format = cb ? FORMAT_CB : FORMAT_PGN;
    settings.comment_start = cb ? 0 : '{';
    settings.comment_end = cb ? 0 : '}';
    settings.utf8_text = utf8;
    set_start_position(record->start_board);
    record->first_ply = 1;
  }
  Messages messages;
  ExportSettings settings;
  std::unique_ptr<Walker> walker = std::make_unique<Walker>(messages);
  std::unique_ptr<GameRecord> record = std::make_unique<GameRecord>();
  ExportState state{settings, messages, *walker, *record};
};

void set_field(char* field, std::uint16_t& length, const char* text) {
  std::snprintf(field, TEXT_FIELD_MAX + 1, "%s", text);
  length = static_cast<std::uint16_t>(std::string(field).size());
}

// Arguments: form (0 PGN, 1 "cb"), and whether the texts hold code page
// letters (0 plain ASCII, 1 letters written as ASCII, 2 letters in UTF-8).
void BM_WriteGameTags(benchmark::State& state) {
  const bool letters = state.range(1) != 0;
  Harness h(state.range(0) == 1, state.range(1) == 2);
  GameRecord& record = *h.record;
  set_field(record.players, record.players_length,
            letters ? "M\x81ller,J\x81rgen-\x8Fstr\x94m,E" : "Alekhine,Alexander-Capablanca,J");
  set_field(record.source, record.source_length, letters ? "G\x94teborg Open (5) [Pe\xA4" "a]" : "Nottingham (5) [Holt]");
  record.year = 1936;
  record.white_elo = 2700;
  record.black_elo = 2725;
  record.eco_letter = 'C';
  record.eco_number = 42;
  record.result() = RESULT_DRAW;
  for (auto _ : state) {
    h.state.out.clear();
    write_game_tags(h.state);
    benchmark::DoNotOptimize(h.state.out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteGameTags)->ArgsProduct({{0, 1}, {0, 1, 2}});

// Arguments as for BM_WriteGameTags; the comment is some 600 characters.
void BM_WriteComment(benchmark::State& state) {
  const bool letters = state.range(1) != 0;
  Harness h(state.range(0) == 1, state.range(1) == 2);
  std::vector<std::uint8_t> block{ANNOT_MARK, 0, 0, 0, 0};
  const std::string sentence = letters ? "Der Springer steht auf f5 gro\xE1" "artig, aber Wei\xE1 hat \x81" "ber "
                                         "die {offene} Linie mehr Spiel \xB1 "
                                       : "The knight on f5 is strong, but White has more play on the {open} file "
                                         "after the exchange \xB1 ";
  for (int i = 0; i < 8; ++i) block.insert(block.end(), sentence.begin(), sentence.end());
  block.push_back(ANNOT_MARK);
  GameRecord& record = *h.record;
  record.annotations = block;
  record.annotations_length = static_cast<std::uint16_t>(block.size());
  AnnotationReader reader(record);
  EntryView entry;
  reader.next(entry);
  std::size_t written = 0;
  for (auto _ : state) {
    h.state.out.clear();
    h.state.output_column = 10;
    write_comment(h.state, entry, false);
    written += h.state.out.size();
  }
  benchmark::DoNotOptimize(written);
  state.SetBytesProcessed(static_cast<std::int64_t>(written));
}
BENCHMARK(BM_WriteComment)->ArgsProduct({{0, 1}, {0, 1, 2}});

}  // namespace
}  // namespace orvane
