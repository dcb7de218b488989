#!/usr/bin/env bash
# Did a change make the programs faster or slower? Builds the programs of two revisions, each in a
# detached worktree of its own (build-compare/<commit>/, kept and reused), and runs NEW's programs
# against BASE's in one interleaved run of this checkout's runner, which prints the paired ratios
# new / base. Options after "--" go to the runner; the exit status is the runner's.
#
# Usage: tools/compare-commits.sh BASE [NEW] [-- ZELBENCH_OPTIONS...]   (NEW: HEAD by default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
usage="usage: tools/compare-commits.sh BASE [NEW] [-- ZELBENCH_OPTIONS...]"
revisions=()
while (($#)) && [[ $1 != -- ]]; do
  revisions+=("$1")
  shift
done
(($#)) && shift
if ((${#revisions[@]} < 1 || ${#revisions[@]} > 2)); then
  echo "$usage" >&2
  exit 2
fi
((${#revisions[@]} == 2)) || revisions+=(HEAD)
# The sides are the two commits' programs: a runner option that names other folders would run
# something else under the commits' names.
for option in "$@"; do
  case $option in
    --bin | --bin=* | --against | --against=*)
      echo "compare-commits.sh: ${option%%=*} is not for the runner here: the sides are the" \
        "commits' own programs" >&2
      exit 2
      ;;
  esac
done

# The full commit of a revision; one line naming it and exit 2 when it names none.
commit_of() {
  local commit
  if [[ $1 == -* ]] || ! commit=$(git rev-parse --verify --quiet "$1^{commit}"); then
    echo "compare-commits.sh: '$1' is not a commit of this repository" >&2
    exit 2
  fi
  echo "$commit"
}
base=$(commit_of "${revisions[0]}")
new=$(commit_of "${revisions[1]}")
echo "current side: ${revisions[1]} ($new); against side: ${revisions[0]} ($base)"

# The commit's own worktree, checked out at it, or kept from an earlier comparison.
worktree_at() {
  local tree=build-compare/$1
  if [[ ! -e $tree ]]; then
    # --force: a worktree removed by hand stays registered until pruned, which would stop it.
    git worktree add --quiet --force --detach "$tree" "$1"
  elif [[ ! -e $tree/.git || $(git -C "$tree" rev-parse HEAD) != "$1" ]]; then
    echo "compare-commits.sh: $tree is not a worktree at commit $1; remove it to rebuild it" >&2
    exit 2
  fi
}
commits=("$base")
[[ $new == "$base" ]] || commits+=("$new")
for commit in "${commits[@]}"; do worktree_at "$commit"; done

tools/install-deps.sh suite
tools/build-suite.sh --target zelbench
# Each commit is built with its own sources and presets: only its programs and the libraries they
# load, as the runner is this checkout's.
for commit in "${commits[@]}"; do
  (cd "build-compare/$commit" && "$root/tools/build-suite.sh" --target programs)
done

exec build/zelbench --bin "build-compare/$new/build/bin" --against "build-compare/$base/build/bin" \
  --output build-compare/results "$@"
