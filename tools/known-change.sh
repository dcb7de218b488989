#!/usr/bin/env bash
# Makes a copy of a program folder in which one program does a known amount more work, so that a
# run of one build against another (zelbench --against) can be shown to find a change of known
# size. OUT_DIR becomes a copy of BIN_DIR whose PROGRAM is the wrapper build/microbench/slowed: it
# spins a number of work units, then runs the original, kept beside it as PROGRAM.original. The
# units are calibrated on this machine: the spin's time per unit, the wrapper's own cost and the
# program's median time, each over a few runs, give the count that adds PERCENT of the program's
# time. What the programs load from ../lib beside their folder is copied to OUT_DIR/../lib, so
# that the copy runs.
#
# Usage: tools/known-change.sh BIN_DIR PROGRAM PERCENT OUT_DIR
#   e.g. tools/known-change.sh build/bin fractal-reference 2 build-known/bin
set -euo pipefail
export LC_ALL=C  # the clock's and awk's decimal point
root=$(cd "$(dirname "$0")/.." && pwd)
slowed=$root/build/microbench/slowed
program_runs=7              # timed runs of the program, for its median
wrapper_pairs=31            # pairs of runs of the idle wrapper and of true, for the wrapper's cost
spin_pairs=7                # pairs of runs of the wrapper with units and without, for a unit
calibration_units=50000000  # about a tenth of a second of spin

fail() {
  echo "known-change.sh: $*" >&2
  exit 2
}
if (($# != 4)); then
  echo "usage: tools/known-change.sh BIN_DIR PROGRAM PERCENT OUT_DIR" >&2
  exit 2
fi
bin_dir=$1 program=$2 percent=$3 out_dir=$4
# A folder whose name begins with - goes by ./ before it, so that no command takes it for options.
[[ $bin_dir != -* ]] || bin_dir=./$bin_dir
[[ $out_dir != -* ]] || out_dir=./$out_dir
lib_dir=$bin_dir/../lib
out_lib=$(dirname "$out_dir")/lib

program_name='^[A-Za-z0-9_][A-Za-z0-9_.-]*$'
decimal='^[0-9]+(\.[0-9]+)?$'
[[ -x $slowed ]] || fail "$slowed is not built (cmake --build build --target slowed builds it)"
[[ -d $bin_dir ]] || fail "'$bin_dir' is not a folder"
[[ $program =~ $program_name ]] || fail "'$program' is not a program name"
[[ -f $bin_dir/$program && -x $bin_dir/$program ]] ||
  fail "'$program' is not a program of '$bin_dir'"
[[ ! -e $bin_dir/$program.original ]] || fail "'$program' of '$bin_dir' is slowed already"
[[ $percent =~ $decimal ]] && awk -v percent="$percent" 'BEGIN { exit !(percent > 0) }' ||
  fail "'$percent' is not a percentage above 0"
[[ ! -e $out_dir && ! -L $out_dir ]] || fail "'$out_dir' exists already"
[[ $(realpath -m "$out_dir")/ != "$(realpath "$bin_dir")"/* ]] ||
  fail "'$out_dir' lies inside '$bin_dir'"
# A library folder the copy would share must hold the same libraries.
if [[ -d $lib_dir && -e $out_lib ]]; then
  shopt -s nullglob
  for library in "$lib_dir"/*; do
    diff -rq "$library" "$out_lib/${library##*/}" >/dev/null 2>&1 ||
      fail "'$out_lib' does not hold the same ${library##*/} as '$lib_dir'"
  done
fi

scratch=$(mktemp -d)
made=
remove_scratch() {
  rm -rf "$scratch"
  [[ -z $made ]] || rm -rf "$made"
}
trap remove_scratch EXIT

# The seconds a run of the command takes, its output dropped; a failed run stops the script.
seconds_of() {
  local start=$EPOCHREALTIME status=0
  "$@" >/dev/null 2>&1 </dev/null || status=$?
  local end=$EPOCHREALTIME
  ((status == 0)) || fail "$1 ended with status $status while being timed"
  awk -v start="$start" -v end="$end" 'BEGIN { printf "%.6f\n", end - start }'
}

# The median over COUNT runs of the command, in seconds.
median_seconds() {
  local count=$1 run
  shift
  for ((run = 0; run < count; run++)); do
    seconds_of "$@"
  done | sort -g | sed -n "$((count / 2 + 1))p"
}

# The median over COUNT pairs of runs, one of each command in turn, of how much longer the first
# takes than the second, in seconds: the machine's drifts fall on both alike.
median_difference() {
  local count=$1 first=$2 second=$3 run first_seconds second_seconds
  for ((run = 0; run < count; run++)); do
    first_seconds=$(seconds_of "$first")
    second_seconds=$(seconds_of "$second")
    awk -v first="$first_seconds" -v second="$second_seconds" \
      'BEGIN { printf "%.6f\n", first - second }'
  done | sort -g | sed -n "$((count / 2 + 1))p"
}

program_seconds=$(median_seconds "$program_runs" "$bin_dir/$program")
# The wrapper in the scratch folder, running true: with no units it gives the wrapper's own cost
# (its start and the exec) over true run alone, with many units the time of a unit.
true_program=$(type -P true)
cp "$slowed" "$scratch/idle"
printf '0\n%s\n' "$true_program" >"$scratch/idle.slowed"
cp "$slowed" "$scratch/busy"
printf '%s\n%s\n' "$calibration_units" "$true_program" >"$scratch/busy.slowed"
own=$(median_difference "$wrapper_pairs" "$scratch/idle" "$true_program")
spin=$(median_difference "$spin_pairs" "$scratch/busy" "$scratch/idle")
# The count that, with the wrapper's own cost, adds PERCENT of the program's median (-1 when the
# spin showed no time, 0 when the wrapper's own cost leaves no room, -2 when it is more than the
# shell's arithmetic and the wrapper can count, 2^63), and the figures it rests on.
read -r units unit_ns own_ms program_ms expected < <(
  awk -v own="$own" -v spin="$spin" -v count="$calibration_units" -v program="$program_seconds" \
    -v percent="$percent" 'BEGIN {
      unit = spin / count
      if (own < 0) own = 0
      units = unit <= 0 ? -1 : int((percent / 100 * program - own) / unit + 0.5)
      if (units < 0 && unit > 0) units = 0
      if (units >= 2 ^ 63) units = -2
      added = own + (units > 0 ? units * unit : 0)
      printf "%.0f %.2f %.2f %.1f %.2f\n", units, unit * 1e9, own * 1e3, program * 1e3,
             added / program * 100
    }')
((units != -2)) || fail "$percent% of $program's time is more work units than the wrapper can count"
((units >= 0)) ||
  fail "the spin showed no time over $calibration_units units; the machine is too busy to calibrate"
((units > 0)) ||
  fail "$percent% of $program's median of $program_ms ms is less than the wrapper's own" \
    "$own_ms ms and one unit"

# The copy, made in a scratch folder beside OUT_DIR and moved there whole.
out_parent=$(dirname "$out_dir")
mkdir -p "$out_parent"
made=$(mktemp -d "$out_parent/.known-change.XXXXXX")
if [[ -d $lib_dir && ! -e $out_lib ]]; then
  cp -a "$lib_dir" "$made/lib"
  mv -T "$made/lib" "$out_lib"
fi
mkdir "$made/bin"
cp -a "$bin_dir/." "$made/bin/"
mv "$made/bin/$program" "$made/bin/$program.original"
cp "$slowed" "$made/bin/$program"
printf '%s\n%s\n' "$units" "$program.original" >"$made/bin/$program.slowed"
mv -T "$made/bin" "$out_dir"
echo "$program: $units work units of $unit_ns ns and the wrapper's own $own_ms ms;" \
  "its median $program_ms ms over $program_runs runs; expected slow-down $expected%"
