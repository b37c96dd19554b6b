#!/usr/bin/env bash
# Shows that reading and writing with threads gives what one thread gives on
# damaged text as well as on clean text. The corpus files are clean for the
# most part, and the pieces a threaded import cuts are large, so this script
# builds larger texts from the corpus and damages them in the ways real files
# are damaged, where a cut between two games is easy to get wrong:
#
#   crlf      every line ended by a carriage return and a line feed
#   noresult  some games lose their result, so a tag pair follows the moves
#   noise     stray bytes here and there: '%' and ';' lines, lone braces and
#             parentheses, tag lines inside comments, NUL and Latin-1 bytes
#   braces    comments over several lines holding brackets and tag lines
#   cr        every line ended by a lone carriage return (old Macintosh text)
#   packed    no blank line between games, each game's moves on one long
#             line, and some tag pairs sharing a line
#   long      comments of 50 to 400 KB (longer than a piece) in every 250th
#             game, and one brace that is never closed near the middle
#   gzip, zstd, xz, bzip2: the noisy text compressed
#
# Each text is imported with -j 1, 2, 7 and 64 (64 cuts the text into the
# smallest pieces) under several option sets, comparing the database bytes,
# standard output, standard error and the exit status; the database of the one-thread run is then exported with
# -j 1, 2 and 5 in pgn and cb form, comparing text, messages and status.
#
#   bash bench/threads_stress.sh [orvane32]    (default: a Release build here)
#
# Needs ../shared/corpus and perl; gzip, zstd, xz and bzip2 when present.
# Prints one line per difference and a summary; exits 1 on differences.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$root/../shared/corpus
[ -d "$corpus" ] || { echo "threads_stress: no corpus at $corpus" >&2; exit 2; }
bin=${1:-}
if [ -z "$bin" ]; then
  cmake -S "$root" -B "$root/build/stress" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF >/dev/null
  cmake --build "$root/build/stress" -j "$(nproc)" --target orvane32 >/dev/null
  bin=$root/build/stress/orvane32
fi
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
work=$root/build/stress/work
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# Two base texts: the first 6 MB of the large file (many plain master games),
# and the annotated and odd files together (comments, variations, errors).
head -c 6000000 "$corpus/bench/bench-1.pgn" > clean-games.pgn
cat "$corpus"/edge/chesslablab/*.pgn "$corpus"/edge/pychess/*.pgn "$corpus"/annotated/pychess/*.pgn \
  "$corpus"/annotated/pgn4web/*.pgn > annotated.pgn

# damage KIND SEED < text > damaged text
damage() {
  perl -e '
    use strict; use warnings;
    my ($kind, $seed) = @ARGV; srand($seed);
    local $/; binmode STDIN; binmode STDOUT; my $t = <STDIN>;
    # The large file has CRLF line ends; the kinds below that work on lines
    # start from plain line feeds.
    $t =~ s/\r\n/\n/g if $kind eq "cr" || $kind eq "packed" || $kind eq "long";
    if ($kind eq "crlf") { $t =~ s/\n/\r\n/g; }
    elsif ($kind eq "noresult") {
      $t =~ s/(1-0|0-1|1\/2-1\/2|\*)(\s*\n\s*\n\[Event)/(rand() < 0.3 ? "" : $1) . $2/ge;
    } elsif ($kind eq "noise") {
      my @bits = ("\n%escaped line { ( [Event \"x\"]\n", "; line comment {\n", ")", "(", "{", "}",
                  "\n[Event \"Inserted\"]\n", "\$", "!!", " 1-0 ", "\n\n", "{ multi\nline\n[Event \"no\"]\ncomment }",
                  "\x00", "\xc3\xa9", "\xe9");
      my $n = int(length($t) / 20000) + 1;
      my @at = sort { $a <=> $b } map { int(rand(length $t)) } 1 .. $n;
      my ($out, $last) = ("", 0);
      for my $p (@at) { $out .= substr($t, $last, $p - $last) . $bits[int(rand(@bits))]; $last = $p; }
      $t = $out . substr($t, $last);
    } elsif ($kind eq "braces") {
      my @games = split /\n\n/, $t, -1;
      for (my $i = 0; $i < @games; $i += 7) {
        $games[$i] .= " {a comment\nover\nlines with ( and ) and [Event \"x\"] inside\n}";
      }
      $t = join "\n\n", @games;
    } elsif ($kind eq "cr") {
      $t =~ s/\n/\r/g;
    } elsif ($kind eq "packed") {
      my @games = split /\n\n+(?=\[)/, $t, -1;
      for my $g (@games) {
        my ($head, $moves) = split /\n\n/, $g, 2;
        $moves = "" unless defined $moves;
        $moves =~ s/\n/ /g;
        $head =~ s/\]\n\[(Round|Black|ECO)/] [$1/g if rand() < 0.5;
        $g = $head . "\n" . $moves;
      }
      $t = join "\n", @games;
    } elsif ($kind eq "long") {
      my @games = split /\n\n/, $t, -1;
      my $movetext = 0;
      for my $g (@games) {
        next if $g =~ /^\[/ || ++$movetext % 250 != 3;
        my $size = 50000 + int(rand(350000));
        my $c = join "", map { ("word ", "[Event \"x\"]\n", "(", ")", "\n", "1-0 ", "% ", "; ") [int(rand(8))] } 1 .. $size / 4;
        $g =~ s/^(\S+ \S+)/$1 {$c}/;
      }
      $games[int(@games / 2)] .= " { never closed";
      $t = join "\n\n", @games;
    }
    print $t;
  ' "$1" "$2"
}

texts=()
for base in clean-games annotated; do
  for kind in crlf noresult noise:1 noise:2 braces cr packed long; do
    name=${kind%%:*}
    seed=${kind#*:}
    [ "$seed" = "$kind" ] && seed=1
    damage "$name" "$seed" < $base.pgn > "$base-$name-$seed.pgn"
    texts+=("$base-$name-$seed.pgn")
  done
done
for tool in gzip:gz zstd:zst xz:xz bzip2:bz2; do
  command -v "${tool%%:*}" >/dev/null || continue
  "${tool%%:*}" -c < clean-games-noise-1.pgn > "clean-games-noise-1.pgn.${tool#*:}"
  texts+=("clean-games-noise-1.pgn.${tool#*:}")
done

differences=0
comparisons=0
differ() {
  echo "DIFF $*"
  differences=$((differences + 1))
}

for text in "${texts[@]}"; do
  for options in "-q" "-I" "-q -s -S -I" "-q -I -L 40000"; do
    for threads in 1 2 7 64; do
      run=run-$threads
      rm -rf "$run"
      mkdir "$run"
      ln -s "../$text" "$run/$text"
      # shellcheck disable=SC2086  # the options split at blanks
      (cd "$run" && set +e && "$bin" -i $options -j "$threads" "$text" db > stdout 2> stderr; echo $? > status)
    done
    for threads in 2 7 64; do
      comparisons=$((comparisons + 1))
      for file in db.cbf db.cbi stdout stderr status; do
        cmp -s "run-1/$file" "run-$threads/$file" || differ "$text | -i $options -j $threads | $file"
      done
    done
  done
  # Exports of the last one-thread database (made with -q -I -L 40000 or
  # whatever the last set was): the threads must not change a byte.
  [ -s run-1/db.cbi ] || continue
  for format in pgn cb; do
    for threads in 1 2 5; do
      (set +e; "$bin" -e -q -f $format -j $threads "out-$threads.txt" run-1/db > "eout-$threads" 2> "eerr-$threads"
       echo $? >> "eerr-$threads")
    done
    for threads in 2 5; do
      comparisons=$((comparisons + 1))
      for file in out-THREADS.txt eout-THREADS eerr-THREADS; do
        cmp -s "${file/THREADS/1}" "${file/THREADS/$threads}" || differ "$text | -e -f $format -j $threads | ${file/-THREADS/}"
      done
    done
  done
done
echo "threads_stress: ${#texts[@]} texts, $comparisons comparisons with one thread, $differences differences"
[ "$differences" -eq 0 ]
