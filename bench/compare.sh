#!/usr/bin/env bash
# Shows that two versions of orvane32 behave alike on every file of the corpus:
# the same database bytes, exported text, messages and exit status.
#
#   bash bench/compare.sh [--texts DIR]... [--import-args ARGS]... [--export-args ARGS]... BASE [NEW]
#
# BASE and NEW are commits; NEW defaults to the working tree as it stands,
# uncommitted and untracked (not ignored) files included. Each is built
# (Release, tests off) in build/compare/<name>/, and both binaries run each
# case in scratch directories laid out alike, with the same relative names,
# because the messages quote the names they were given.
#
# Imports: every corpus file in six variants, each into a new database; besides
# the corpus, copies of its annotated files whose comments all ask for a
# diagram (derived/diagrams-*.pgn), which the corpus itself never does.
# Exports: from the database BASE made in the plain import (so that an export
# difference is not hidden behind an import one), every format plain, with
# -d cb, -s and -S, and appended twice with -a.
#
# Texts from elsewhere, the files of a folder named with --texts DIR (repeat
# for several; threads_stress.sh leaves its damaged texts in
# build/stress/work), go through every case as corpus files do.
#
# Extra argument sets for NEW only, from --import-args/--export-args (repeat
# for several sets) or EXTRA_IMPORT_ARGS/EXTRA_EXPORT_ARGS (sets separated by
# ';'), add a run of every import or export case by NEW with the set appended,
# compared with the same BASE run: an option that must not change any output,
# such as a thread count, is checked that way. Arguments split at blanks.
#
# Prints one line per difference and a summary line; the exit status is 0 only
# when nothing differs (1: differences, 2: no corpus, bad arguments or a
# failed build). Differing outputs are kept under build/compare/diffs.
# COMPARE_JOBS (default 2) cases run at once; COMPARE_TIMEOUT (default 600)
# seconds bound each run of a binary.
set -euo pipefail
export LC_ALL=C

usage() {
  echo "usage: bash bench/compare.sh [--texts DIR]... [--import-args ARGS]... [--export-args ARGS]... BASE [NEW]" >&2
  echo "  (NEW defaults to the working tree; see the comment at the top of the script)" >&2
  exit 2
}

fail() {
  echo "compare: $*" >&2
  exit 2
}

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/compare

import_sets=()
export_sets=()
text_dirs=()
read_sets() {  # read_sets ARRAY TEXT: the ';'-separated sets of TEXT, blank ones dropped
  local -n sets=$1
  local set parts
  IFS=';' read -ra parts <<< "$2"
  for set in "${parts[@]}"; do
    [ -n "${set// /}" ] && sets+=("$set")
  done
  return 0
}
read_sets import_sets "${EXTRA_IMPORT_ARGS:-}"
read_sets export_sets "${EXTRA_EXPORT_ARGS:-}"
while [ $# -gt 0 ]; do
  case $1 in
    --import-args) [ $# -ge 2 ] || usage; import_sets+=("$2"); shift 2 ;;
    --export-args) [ $# -ge 2 ] || usage; export_sets+=("$2"); shift 2 ;;
    --texts) [ $# -ge 2 ] || usage; [ -d "$2" ] || fail "no folder $2"; text_dirs+=("$(cd "$2" && pwd)"); shift 2 ;;
    -h | --help) usage ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ] || [ $# -gt 2 ]; then usage; fi

jobs=${COMPARE_JOBS:-2}
time_limit=${COMPARE_TIMEOUT:-600}
[[ $jobs =~ ^[1-9][0-9]*$ && $time_limit =~ ^[1-9][0-9]*$ ]] || fail "COMPARE_JOBS and COMPARE_TIMEOUT must be positive whole numbers"

corpus=$root/../shared/corpus
[ -d "$corpus" ] || fail "no corpus at $corpus (the shared corpus must sit beside the project as ../shared/corpus)"
corpus=$(cd "$corpus" && pwd)

# The runs read the corpus through a folder of links to its files, beside
# which lie texts made from it for what it lacks: derived/diagrams-*.pgn are
# the annotated files with every comment asking for a diagram (the word
# DIAGRAM at its start), so that diagrams are drawn after moves, inside and
# after variations and before the first move, in every form the exports use.
staging=$out/corpus
rm -rf "$staging"
mkdir -p "$staging/derived"
while IFS= read -r -d '' rel; do
  mkdir -p "$staging/$(dirname "$rel")"
  ln -s "$corpus/$rel" "$staging/$rel"
done < <(cd "$corpus" && find . -type f -printf '%P\0')
for text in "$corpus"/annotated/*/*.pgn; do
  [ -f "$text" ] || continue
  perl -pe 's/\{/{DIAGRAM /g' < "$text" > "$staging/derived/diagrams-$(basename "$(dirname "$text")")-$(basename "$text")"
done
for dir in "${text_dirs[@]}"; do
  extra=$staging/texts/$(basename "$dir")
  mkdir -p "$extra"
  for text in "$dir"/*; do
    [ -f "$text" ] && ln -s "$text" "$extra/$(basename "$text")"
  done
done
corpus=$staging
# Largest first, so that the big file's cases start at once and the small ones
# fill the other slots.
mapfile -t sized_files < <(cd "$corpus" && find -L . -type f -printf '%s\t%P\n' | sort -t $'\t' -k1,1nr -k2)
[ ${#sized_files[@]} -gt 0 ] || fail "the corpus at $corpus holds no files"
files=("${sized_files[@]#*$'\t'}")
for rel in "${files[@]}"; do
  [[ $rel == *$'\t'* ]] && fail "corpus file name with a tab: $rel"
done

# ---- the two binaries ------------------------------------------------------

build_tree() {  # build_tree DIR LABEL: configures and builds DIR/src in DIR/build
  local dir=$1 label=$2
  echo "compare: building $label in ${dir#"$root"/}" >&2
  if ! { cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DORVANE_TESTS=OFF -DORVANE_WERROR=OFF &&
    cmake --build "$dir/build" -j 2 --target orvane32; } > "$dir/build.log" 2>&1; then
    tail -n 30 "$dir/build.log" >&2
    fail "building $label failed; the whole log is ${dir#"$root"/}/build.log"
  fi
}

# A commit's files never change, so its sources are written once and its build
# directory is reused by later runs. A private index keeps the worktree's own
# index and files untouched.
prepare_commit() {  # prepare_commit SHA DIR
  local sha=$1 dir=$2
  [ -f "$dir/sources-written" ] && return 0
  rm -rf "$dir"
  mkdir -p "$dir/src"
  GIT_INDEX_FILE=$dir/index git -C "$root" read-tree "$sha"
  GIT_INDEX_FILE=$dir/index git -C "$root" checkout-index -a --prefix="$dir/src/"
  rm -f "$dir/index"
  touch "$dir/sources-written"
}

# The working tree is copied file by file, and only files whose bytes changed
# are written, so that Ninja rebuilds only what the change touches.
prepare_worktree() {  # prepare_worktree DIR
  local dir=$1 file
  local -A listed=()
  mkdir -p "$dir/src"
  while IFS= read -r -d '' file; do
    [ -f "$root/$file" ] || continue  # deleted but not yet committed
    listed[$file]=1
    cmp -s "$root/$file" "$dir/src/$file" && continue
    mkdir -p "$(dirname "$dir/src/$file")"
    cp "$root/$file" "$dir/src/$file"
  done < <(git -C "$root" ls-files -z --cached --others --exclude-standard)
  while IFS= read -r -d '' file; do
    [ -n "${listed[$file]:-}" ] || rm -f "$dir/src/$file"
  done < <(cd "$dir/src" && find . -type f -printf '%P\0')
}

commit_of() {
  git -C "$root" rev-parse --verify --quiet "$1^{commit}" || fail "$1 is not a commit"
}

base_sha=$(commit_of "$1")
base_dir=$out/commit-${base_sha:0:12}
prepare_commit "$base_sha" "$base_dir"
build_tree "$base_dir" "BASE $1 (${base_sha:0:12})"
if [ $# -eq 2 ]; then
  new_sha=$(commit_of "$2")
  new_dir=$out/commit-${new_sha:0:12}
  new_label="$2 (${new_sha:0:12})"
  prepare_commit "$new_sha" "$new_dir"
else
  new_dir=$out/worktree
  new_label="the working tree"
  prepare_worktree "$new_dir"
fi
build_tree "$new_dir" "NEW $new_label"

# ---- the cases -------------------------------------------------------------

# key|arguments, one per line. One variant runs without -q so that the banner,
# progress and summary lines are compared too: -I, which reads the whole file
# whatever it finds, so that its summary (games, errors, discarded comments)
# covers every game.
IMPORT_CASES="plain|-q
s|-q -s
S|-q -S
I|-I
sSI|-q -s -S -I
t|-q -t"
# key|arguments; a key ending in -a runs twice, appending to one text file.
# The plain pgn export is the one that shows its banner and progress.
EXPORT_CASES=
for format in pgn pgn_no_nag cb; do
  quiet=-q
  [ $format = pgn ] && quiet=
  EXPORT_CASES+="$format|${quiet:+$quiet }-f $format
$format-dcb|-q -f $format -d cb
$format-s|-q -f $format -s
$format-S|-q -f $format -S
$format-a|-q -f $format -a
"
done
EXPORT_CASES=${EXPORT_CASES%$'\n'}

export RUN=$out/run DIFFS=$out/diffs CORPUS=$corpus TIME_LIMIT=$time_limit
export BASE_BIN=$base_dir/build/orvane32 NEW_BIN=$new_dir/build/orvane32
IMPORT_SETS=$(printf '%s\n' "${import_sets[@]}")
EXPORT_SETS=$(printf '%s\n' "${export_sets[@]}")
export IMPORT_CASES EXPORT_CASES IMPORT_SETS EXPORT_SETS
rm -rf "$RUN" "$DIFFS"
mkdir -p "$RUN/results" "$DIFFS"

# The functions below run in the xargs children. A small file's cases share
# one child, and each case starts few processes: with over two thousand cases,
# process starts would otherwise cost more than the runs themselves. Each
# child records in its $RESULT a line per difference and, last, the number of
# comparisons it made.

# Fills SIDES (base, new, and new+N for each extra set), EXTRAS (each side's
# extra arguments) and BINARIES from the newline-separated sets in $1.
set_sides() {
  local set
  SIDES=(base new)
  EXTRAS=("" "")
  BINARIES=("$BASE_BIN" "$NEW_BIN")
  while IFS= read -r set; do
    [ -n "$set" ] || continue
    SIDES+=("new+$((${#SIDES[@]} - 1))")
    EXTRAS+=("$set")
    BINARIES+=("$NEW_BIN")
  done <<< "$1"
}

# run_binary DIR CAPTURE BINARY ARG...: runs the binary in DIR; its standard
# output, standard error and exit status go to CAPTURE.stdout/.stderr/.status.
run_binary() {
  local dir=$1 capture=$2 binary=$3 status=0
  shift 3
  cd "$dir" || return
  timeout "$TIME_LIMIT" "$binary" "$@" < /dev/null > "$capture.stdout" 2> "$capture.stderr" || status=$?
  echo "$status" > "$capture.status"
}

# The banner's second line carries the build date and time, which differ
# between any two builds; only that date and time are replaced.
normalise_banner() {
  sed -i -E '2s/ \[[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\]$/ [build date and time]/' "$1"
}

# report WHAT [DETAIL]: a difference in the case $LABEL of file $REL.
report() {
  printf 'DIFF %s | %s | %s%s\n' "$REL" "$LABEL" "$1" "${2:+: $2}" >> "$RESULT"
}

# same WHAT BASE_FILE NEW_FILE TAG: one comparison, byte for byte. A file
# missing on both sides agrees. A difference is reported, and both files (and
# a diff, or the first differing bytes) are kept under $KEEP as base.TAG and
# new.TAG.
same() {
  local what=$1 a=$2 b=$3 tag=$4
  COMPARED=$((COMPARED + 1))
  if [ -e "$a" ] && [ -e "$b" ]; then
    [ -s "$a" ] || [ -s "$b" ] || return 0  # both empty, as most messages are
    cmp -s "$a" "$b" && return 0
  elif [ ! -e "$a" ] && [ ! -e "$b" ]; then
    return 0
  fi
  report "$what"
  mkdir -p "$KEEP"
  if [ -e "$a" ]; then cp "$a" "$KEEP/base.$tag"; else echo "no such file" > "$KEEP/base.$tag.missing"; fi
  if [ -e "$b" ]; then cp "$b" "$KEEP/new.$tag"; else echo "no such file" > "$KEEP/new.$tag.missing"; fi
  if [ -e "$a" ] && [ -e "$b" ]; then
    cd "$KEEP" || return 1
    case $tag in
      cbf | cbi) { cmp "base.$tag" "new.$tag"; cmp -l "base.$tag" "new.$tag" | head -n 40; } > "$tag.cmp" 2>&1 ;;
      *) diff -a "base.$tag" "new.$tag" > "$tag.diff" ;;
    esac
  fi
  return 1
}

# same_run CAPTURE_A CAPTURE_B [RUN]: the messages and status of two runs (the
# RUNth of a case that runs more than once). Status 124 is timeout's: a run
# that did not end cannot be compared, whatever the other side did.
same_run() {
  local a=$1 b=$2 what=${3:+ (run $3)} tag=${3:+.$3} stream status_a status_b
  for stream in stdout stderr status; do
    same "$stream$what" "$a.$stream" "$b.$stream" "$stream$tag"
  done
  read -r status_a < "$a.status"
  read -r status_b < "$b.status"
  if [ "$status_a" = 124 ] || [ "$status_b" = 124 ]; then
    report "status$what" "timed out after ${TIME_LIMIT}s"
  fi
}

# set_case LABEL NAME: the label of side $i's comparisons in the report, and
# the directory (named after NAME) keeping their differing outputs.
set_case() {
  LABEL=$1
  KEEP=$DIFFS/$REL/$2
  [ -z "${EXTRAS[i]}" ] || LABEL="$LABEL (NEW with ${EXTRAS[i]})" KEEP=$KEEP.${SIDES[i]}
}

# import_case KEY: imports corpus file $REL into a new database db with the
# arguments $ARGS.
import_case() {
  local key=$1 i dir remove=()
  local case_dir=$RUN/import/$REL/$key name=${REL##*/}
  case $name in -*) name=./$name ;; esac
  for i in "${!SIDES[@]}"; do
    dir=$case_dir/${SIDES[i]}
    mkdir -p "$dir"
    ln -s "$CORPUS/$REL" "$dir/$name"
    # shellcheck disable=SC2086  # the arguments are words split at blanks
    run_binary "$dir" "$dir" "${BINARIES[i]}" -i $ARGS ${EXTRAS[i]} "$name" db
    [[ " $ARGS " == *" -q "* ]] || normalise_banner "$dir.stdout"
  done
  for i in "${!SIDES[@]}"; do
    ((i > 0)) || continue
    dir=$case_dir/${SIDES[i]}
    set_case "import $ARGS" "import-$key"
    same "database (db.cbf)" "$case_dir/base/db.cbf" "$dir/db.cbf" cbf
    same "database (db.cbi)" "$case_dir/base/db.cbi" "$dir/db.cbi" cbi
    same_run "$case_dir/base" "$dir"
  done
  # What differed is kept by now; the base side's plain import is the
  # database the exports read.
  for i in "${!SIDES[@]}"; do
    [ "$key" = plain ] && ((i == 0)) || remove+=("$case_dir/${SIDES[i]}")
    remove+=("$case_dir/${SIDES[i]}".{stdout,stderr,status})
  done
  rm -rf "${remove[@]}"
}

# export_case KEY: exports the database in $RUN/export/$REL/<side>, copied
# there from BASE's plain import, to the text file KEY.txt with the arguments
# $ARGS.
export_case() {
  local key=$1 i dir runs=1 run numbered remove=()
  local case_dir=$RUN/export/$REL text=$key.txt
  [[ $key == *-a ]] && runs=2
  for i in "${!SIDES[@]}"; do
    dir=$case_dir/${SIDES[i]}
    for ((run = 1; run <= runs; run++)); do
      # shellcheck disable=SC2086  # the arguments are words split at blanks
      run_binary "$dir" "$dir.$key.$run" "${BINARIES[i]}" -e $ARGS ${EXTRAS[i]} "$text" db
      [[ " $ARGS " == *" -q "* ]] || normalise_banner "$dir.$key.$run.stdout"
    done
  done
  for i in "${!SIDES[@]}"; do
    ((i > 0)) || continue
    dir=$case_dir/${SIDES[i]}
    set_case "export $ARGS" "export-$key"
    same text "$case_dir/base/$text" "$dir/$text" text
    for ((run = 1; run <= runs; run++)); do
      numbered=
      ((runs == 1)) || numbered=$run
      same_run "$case_dir/base.$key.$run" "$dir.$key.$run" "$numbered"
    done
  done
  for i in "${!SIDES[@]}"; do
    remove+=("$case_dir/${SIDES[i]}/$text")
    for ((run = 1; run <= runs; run++)); do
      remove+=("$case_dir/${SIDES[i]}.$key.$run".{stdout,stderr,status})
    done
  done
  rm -f "${remove[@]}"
}

# run_job LINE: "import|export <tab> file <tab> case numbers", the numbers
# counting lines of $IMPORT_CASES or $EXPORT_CASES from 0.
run_job() {
  local phase numbers number cases line
  IFS=$'\t' read -r phase REL numbers <<< "$1"
  set -f  # the arguments are split into words but never globbed
  if [ "$phase" = import ]; then
    mapfile -t cases <<< "$IMPORT_CASES"
    set_sides "$IMPORT_SETS"
  else
    mapfile -t cases <<< "$EXPORT_CASES"
    set_sides "$EXPORT_SETS"
  fi
  RESULT=$(mktemp "$RUN/results/job.XXXXXX")
  COMPARED=0
  for number in $numbers; do
    line=${cases[number]}
    ARGS=${line#*|}
    "${phase}_case" "${line%%|*}"
  done
  echo "COMPARED $COMPARED" >> "$RESULT"
}

export -f set_sides run_binary normalise_banner report same same_run set_case import_case export_case run_job

# write_jobs KIND CASES: the job lines of a phase. A file of a megabyte or
# more gets a job per case, so that both slots share its long runs.
write_jobs() {
  local kind=$1 count all size rel line number
  count=$(wc -l <<< "$2")
  all=$(seq -s ' ' 0 $((count - 1)))
  for line in "${sized_files[@]}"; do
    size=${line%%$'\t'*}
    rel=${line#*$'\t'}
    if [ "$size" -ge 1000000 ]; then
      for ((number = 0; number < count; number++)); do
        printf '%s\t%s\t%s\n' "$kind" "$rel" "$number"
      done
    else
      printf '%s\t%s\t%s\n' "$kind" "$rel" "$all"
    fi
  done > "$RUN/$kind.jobs"
  echo "compare: $kind: ${#files[@]} files x $count cases" >&2
}

run_phase() {  # run_phase KIND: runs the job lines in $RUN/KIND.jobs, $jobs at a time
  local started=$SECONDS
  # shellcheck disable=SC2016  # $1 is the child shell's
  xargs -d '\n' -n 1 -P "$jobs" bash -c 'run_job "$1"' _ < "$RUN/$1.jobs" ||
    fail "a $1 job failed to run (a fault in this script?)"
  echo "compare: $1: done in $((SECONDS - started))s" >&2
}

started=$SECONDS
echo "compare: BASE $1 (${base_sha:0:12}) against NEW $new_label, ${#files[@]} corpus files" >&2

write_jobs import "$IMPORT_CASES"
run_phase import

# Every side exports from its own copy of BASE's plain-import database, so a
# run that wrote to the database it reads shows as a difference below.
set_sides "$EXPORT_SETS"
for rel in "${files[@]}"; do
  for side in "${SIDES[@]}"; do
    mkdir -p "$RUN/export/$rel/$side"
    for extension in cbf cbi; do
      database=$RUN/import/$rel/plain/base/db.$extension
      [ ! -e "$database" ] || cp "$database" "$RUN/export/$rel/$side/"
    done
  done
done
write_jobs export "$EXPORT_CASES"
run_phase export

RESULT=$RUN/results/after-exports
COMPARED=0
for REL in "${files[@]}"; do
  for i in "${!SIDES[@]}"; do
    ((i > 0)) || continue
    set_case "after all exports" after-exports
    for extension in cbf cbi; do
      same "database (db.$extension)" "$RUN/export/$REL/base/db.$extension" \
        "$RUN/export/$REL/${SIDES[i]}/db.$extension" "$extension" || true
    done
  done
done
echo "COMPARED $COMPARED" >> "$RESULT"

# ---- the report --------------------------------------------------------------

job_count=$(cat "$RUN/import.jobs" "$RUN/export.jobs" | wc -l)
finished=$(cat "$RUN"/results/* | grep -c '^COMPARED ')
[ "$finished" -eq $((job_count + 1)) ] || fail "only $finished of $((job_count + 1)) jobs finished"
comparisons=$(cat "$RUN"/results/* | awk '/^COMPARED / { n += $2 } END { print n + 0 }')
cat "$RUN"/results/* | grep '^DIFF ' | sort || true
differences=$(cat "$RUN"/results/* | grep -c '^DIFF ' || true)
rm -rf "$RUN"
[ "$differences" -ne 0 ] || rmdir "$DIFFS"
import_count=$(wc -l <<< "$IMPORT_CASES")
export_count=$(wc -l <<< "$EXPORT_CASES")
echo "compare: BASE $1 (${base_sha:0:12}) vs NEW $new_label: ${#files[@]} files," \
  "$((${#files[@]} * import_count)) imports and $((${#files[@]} * export_count)) exports," \
  "$comparisons comparisons, $differences differences ($((SECONDS - started))s)"
if [ "$differences" -ne 0 ]; then
  echo "compare: the differing outputs are in ${DIFFS#"$root"/}"
  exit 1
fi
