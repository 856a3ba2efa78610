#!/usr/bin/env bash
# The schedule preview's cost in the real window: the share of one core that
# the program takes while it shows a schedule of 8 or 32 playing tasks on a
# 256 x 64 sign, under the X display in DISPLAY (a window manager running).
# bench_preview measures the control offscreen, which leaves out what
# painting under X costs; this measures the whole program.
#
#   bench/preview_window_cost.sh BUILD_DIR [SECONDS] [RUNS] [CORE]
#
# For each scene, RUNS times quiet and RUNS times beside a busy loop on the
# same core (program and loop both bound to CORE): the program is started on
# the scene with settings in a scratch HOME, and after 6 s the utime + stime
# of /proc/PID/stat are read SECONDS apart. Only the program's own processor
# time counts, so other work on the machine does not change the figure much.
# Goals: 8 tasks at most 3%, 32 tasks at most 6%.
set -euo pipefail

build=${1:?build folder}
seconds=${2:-30}
runs=${3:-3}
core=${4:-$(($(nproc) - 1))}
[[ -n "${DISPLAY:-}" ]] || { echo "preview_window_cost: no DISPLAY (start Xvfb and a window manager)" >&2; exit 1; }

work=$(mktemp -d)
busy=
app=
cleanup() {
  [[ -n "$app" ]] && kill "$app" 2>/dev/null
  [[ -n "$busy" ]] && kill "$busy" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

QT_QPA_PLATFORM=offscreen "$build/bench/bench_preview" --write-scenes "$work/scenes" >/dev/null 2>&1
# No first-start questions: the sign is set up already.
mkdir -p "$work/home/.config/Darvik"
printf '[General]\nHideSignSpec=true\nColorType=2\nSignWidth=256\nSignHeight=64\n' \
  >"$work/home/.config/Darvik/Qor2006 Lumacor.ini"

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

printf '%-6s %-6s %s\n' tasks load "share of one core (%), each run of ${seconds} s"
for tasks in 8 32; do
  for load in quiet busy; do
    shares=()
    for ((run = 0; run < runs; run++)); do
      if [[ $load == busy ]]; then
        taskset -c "$core" sh -c 'while :; do :; done' &
        busy=$!
      fi
      HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
        XDG_CACHE_HOME="$work/home/.cache" taskset -c "$core" "$build/shell/lumacor" \
        "$work/scenes/preview-$tasks.rdf" >"$work/app.log" 2>&1 &
      app=$!
      sleep 6
      before=$(cpu_ticks "$app")
      start=$(date +%s.%N)
      sleep "$seconds"
      after=$(cpu_ticks "$app")
      end=$(date +%s.%N)
      shares+=("$(awk -v t=$((after - before)) -v hz="$ticks" -v s="$start" -v e="$end" \
        'BEGIN { printf "%.2f", 100 * t / hz / (e - s) }')")
      kill "$app"; wait "$app" 2>/dev/null || true; app=
      if [[ -n "$busy" ]]; then kill "$busy"; wait "$busy" 2>/dev/null || true; busy=; fi
    done
    printf '%-6s %-6s %s\n' "$tasks" "$load" "${shares[*]}"
  done
done
echo "load average: $(cat /proc/loadavg)"
