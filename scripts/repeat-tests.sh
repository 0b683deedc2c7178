#!/usr/bin/env bash
# Runs the built configurations' tests again and again, to show they pass whatever the machine's pace.
# Usage: scripts/repeat-tests.sh ROUNDS LANE [LANE ...]
#   LANE is a configuration or several joined by '+' (normal+asan): lanes run at the same time,
#   each testing its configurations in turn, so two lanes load the machine as two suites at once.
# Each configuration's plugin registries are deleted before its run, as on a fresh clone. Nothing is
# built here: build first (scripts/build.sh CONFIG). Logs: build-CONFIG/repeat/round-K.log.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/ctest-config.sh"
rounds=${1:-}
shift || true
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]] || [ $# -eq 0 ]; then
  echo "usage: scripts/repeat-tests.sh ROUNDS LANE [LANE ...]   (LANE: normal, asan+tsan, ...)" >&2
  exit 2
fi
lanes=("$@")
for lane in "${lanes[@]}"; do
  IFS=+ read -ra cfgs <<< "$lane"
  for cfg in "${cfgs[@]}"; do
    if [ ! -f "$root/build-$cfg/CTestTestfile.cmake" ]; then
      echo "repeat-tests: build-$cfg is not built (scripts/build.sh $cfg)" >&2
      exit 2
    fi
  done
done

# One configuration's run; prints "CONFIG PASSED/TOTAL [failed: names]".
run_config() {
  local cfg=$1 round=$2 dir="$root/build-$cfg" log
  mkdir -p "$dir/repeat"
  log="$dir/repeat/round-$round.log"
  find "$dir/run" -name 'gst-registry*.bin' -delete 2>/dev/null
  ctest_config "$cfg"
  ctest --test-dir "$dir" "${CTEST_ARGS[@]}" > "$log" 2>&1
  local line total failed names
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1)
  if [ -z "$line" ]; then
    echo "$cfg ran-no-summary (see $log)"
    return
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<< "$line")
  failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<< "$line")
  names=$(sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' |
          sed -E 's/^\s+[0-9]+ - ([^ ]+).*/\1/' | paste -sd, -)
  echo "$cfg $(( total - failed ))/$total${names:+ failed: $names}"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
green=0
red=0
for (( k = 1; k <= rounds; ++k )); do
  loads="$tmp/load"
  ( while :; do cut -d' ' -f1 /proc/loadavg; sleep 5; done ) > "$loads" &
  sampler=$!
  outs=()
  pids=()
  for i in "${!lanes[@]}"; do
    outs+=("$tmp/lane-$i")
    (
      IFS=+ read -ra cfgs <<< "${lanes[$i]}"
      for cfg in "${cfgs[@]}"; do run_config "$cfg" "$k"; done
    ) > "${outs[$i]}" &
    pids+=($!)
  done
  wait "${pids[@]}"
  kill "$sampler" 2>/dev/null
  wait "$sampler" 2>/dev/null
  load=$(sort -n "$loads" | sed -n '1p;$p' | paste -sd- -)
  results=$(cat "${outs[@]}" | paste -sd' ' -)
  while read -r cfg score _; do
    if [[ "$score" =~ ^([0-9]+)/([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ]; then
      green=$(( green + 1 ))
    else
      red=$(( red + 1 ))
    fi
  done < <(grep -oE '[a-z]+ ([0-9]+/[0-9]+|ran-no-summary)' <<< "$results")
  echo "round $k/$rounds at $(date +%H:%M) (load ${load:-?}): $results"
done
echo "configuration runs: $green green, $red red"
[ "$red" -eq 0 ]
