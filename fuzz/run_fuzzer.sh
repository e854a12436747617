#!/bin/sh
# Runs the title scanner fuzz target over a copy of the seed corpus, in a
# temporary working folder that is removed afterwards.
#   run_fuzzer.sh FUZZER SEEDS ARTIFACTS SECONDS [libFuzzer options...]
# Inputs that make the scanner and the reference differ are kept in
# ARTIFACTS. Exits 77 (a skip for ctest) when the fuzzer was not built.
set -eu
fuzzer=$1 seeds=$2 artifacts=$3 seconds=$4
shift 4
if [ ! -x "$fuzzer" ]; then
  echo "no fuzz target at $fuzzer (clang++ without libFuzzer?): skipped"
  exit 77
fi
# The run happens elsewhere, so every path is made absolute first.
mkdir -p "$artifacts"
fuzzer=$(cd "$(dirname "$fuzzer")" && pwd)/$(basename "$fuzzer")
seeds=$(cd "$seeds" && pwd)
artifacts=$(cd "$artifacts" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/corpus"
cd "$work"
# New inputs go to the first folder only, so the seeds stay as checked in.
"$fuzzer" -max_total_time="$seconds" -error_exitcode=1 -timeout=10 \
  -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$@" "$work/corpus" "$seeds"
