#!/usr/bin/env bash
# Compares the compile work of a clean `dev` build of an older commit with that of the work tree:
# the sum of job-seconds in ninja's log (every step's own duration, whatever ran beside it), so
# the figure says how much compiling there is rather than how many cores were free. Both builds
# run one after the other on this machine, with ccache off, each in a temporary folder.
#
#   scripts/measure-compile-work.sh [commit]     (default: 54b53e0)
#   scripts/measure-compile-work.sh --same-sources
#       the work tree twice instead: first set up as before the build-speed work (no precompiled
#       headers, no batches, full debug information, optimised tests), then as configured; this
#       separates what the build set-up saves from how much code was added since the commit
#   KORVALUNE_MEASURE_JOBS   parallel jobs (default: nproc)
#   KORVALUNE_MEASURE_KEEP=1 keep the temporary folder (its path is printed)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
same_sources=0
if [[ "${1:-}" == "--same-sources" ]]; then
  same_sources=1
  shift
fi
base="${1:-54b53e0}"
jobs="${KORVALUNE_MEASURE_JOBS:-$(nproc)}"
base_rev="$(git rev-parse --verify "$base^{commit}")"

work="$(mktemp -d -t korvalune-compile-work.XXXXXX)"
cleanup() {
  git -C "$root" worktree remove --force "$work/base" > /dev/null 2>&1 || true
  git -C "$root" worktree prune > /dev/null 2>&1 || true
  if [[ "${KORVALUNE_MEASURE_KEEP:-0}" != 1 ]]; then rm -rf "$work"; fi
}
trap cleanup EXIT

# The work tree as it is now, uncommitted edits included, so it may change while this runs.
mkdir -p "$work/tree"
git ls-files -z --cached --others --exclude-standard |
  xargs -0 -I{} cp --parents -- {} "$work/tree/" 2> /dev/null || true
if [[ "$same_sources" == 1 ]]; then
  cp -a "$work/tree" "$work/base"
  base_flags=(-DKORVALUNE_PCH=OFF -DKORVALUNE_UNITY_BUILD=OFF -DKORVALUNE_OPTIMIZE_TESTS=ON
              "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g -DNDEBUG")
  base_label="work tree set up as before"
else
  git worktree add --detach "$work/base" "$base_rev" > /dev/null 2>&1
  base_flags=()
  base_label="commit $base_rev"
fi

# One clean build of the given source folder, with any extra cache settings; stops everything if
# it fails.
build_clean() {
  local src="$1" name
  name="$(basename "$1")"
  shift
  if ! (cd "$src" && export CCACHE_DISABLE=1 &&
        cmake --preset dev "$@" > "$work/$name-configure.log" 2>&1 &&
        cmake --build build/dev -j"$jobs" > "$work/$name-build.log" 2>&1); then
    echo "The build of $src failed; see $work/$name-build.log" >&2
    KORVALUNE_MEASURE_KEEP=1
    exit 1
  fi
}

# Prints "<job-seconds> <steps>". A step with several outputs appears once per output in the
# log, with the same times and command hash.
job_seconds() {
  awk -F'\t' '!/^#/ && !seen[$1 FS $2 FS $5]++ { sum += ($2 - $1); n++ }
              END { printf "%.1f %d\n", sum / 1000, n }' "$1/build/dev/.ninja_log"
}

# The five longest steps, for a first look at where the time goes. Every line is read, so that no
# stage of the pipe ends early and fails the script under pipefail.
longest() {
  awk -F'\t' '!/^#/ && !seen[$1 FS $2 FS $5]++ { printf "%8.1f s  %s\n", ($2 - $1) / 1000, $4 }' \
    "$1/build/dev/.ninja_log" | sort -rn | awk 'NR <= 5'
}

echo "Clean dev builds, ccache off, $jobs jobs, one after the other."
echo "Building the $base_label…"
build_clean "$work/base" "${base_flags[@]}"
read -r base_sum base_steps <<< "$(job_seconds "$work/base")"
echo "Building the work tree…"
build_clean "$work/tree"
read -r tree_sum tree_steps <<< "$(job_seconds "$work/tree")"

echo
echo "$base_label: $base_sum job-seconds in $base_steps steps"
longest "$work/base"
echo "work tree:  $tree_sum job-seconds in $tree_steps steps"
longest "$work/tree"
awk -v a="$base_sum" -v b="$tree_sum" 'BEGIN { printf "ratio (work tree / first build): %.3f\n", b / a }'
