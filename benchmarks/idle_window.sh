#!/usr/bin/env bash
# The program idle in its main menu in a window under a virtual X server,
# real time: its share of a core and its wake-ups a second (context
# switches of all its threads) over a stretch of seconds, after 5 s to
# settle. The peer in the same run: xclock (x11-apps) updating every second
# in the same X server, an idle X program. The goals: under 1 % of a core,
# at most 120 wake-ups a second.
# Usage: benchmarks/idle_window.sh path/to/tyrven [seconds]
set -euo pipefail
binary=$(realpath "${1:?usage: $0 path/to/tyrven [seconds]}")
seconds=${2:-20}
for tool in xvfb-run xclock; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c"
printf 'WAIT %s "q" "y"\n' "$((seconds + 30))" >"$work/keys"

cat >"$work/measure.sh" <<'INNER'
#!/usr/bin/env bash
# Inside the X server: start both, measure both over the same stretch.
set -euo pipefail
work=$1 binary=$2 seconds=$3
SDL_VIDEODRIVER=x11 "$binary" --root "$work/c" --screen window --clock real --keys "$work/keys" \
  --snapshots "$work" >"$work/stdout" 2>"$work/stderr" &
program=$!
xclock -update 1 &
clock=$!
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ {n += $2} END {print n}'; }
sleep 5
t0p=$(ticks $program) s0p=$(switches $program) t0c=$(ticks $clock) s0c=$(switches $clock)
[[ -n "${IDLE_WINDOW_THREADS:-}" ]] && for t in /proc/$program/task/*; do grep ctxt "$t/status" >"$work/threads.0.${t##*/}"; done
sleep "$seconds"
[[ -n "${IDLE_WINDOW_THREADS:-}" ]] && for t in /proc/$program/task/*; do grep ctxt "$t/status" >"$work/threads.1.${t##*/}"; done
t1p=$(ticks $program) s1p=$(switches $program) t1c=$(ticks $clock) s1c=$(switches $clock)
kill "$program" "$clock" 2>/dev/null || true
wait "$program" "$clock" 2>/dev/null || true
hz=$(getconf CLK_TCK)
report() {  # name, ticks, switches
  awk -v n="$1" -v t="$2" -v s="$3" -v hz="$hz" -v secs="$seconds" \
    'BEGIN {printf "%s: %.2f %% of a core, %.0f wake-ups/s\n", n, 100 * t / hz / secs, s / secs}'
}
report tyrven $((t1p - t0p)) $((s1p - s0p))
report xclock $((t1c - t0c)) $((s1c - s0c))
[[ -n "${IDLE_WINDOW_THREADS:-}" ]] && grep -H ctxt "$work"/threads.* 2>/dev/null || true
INNER
chmod +x "$work/measure.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/measure.sh" "$work" "$binary" "$seconds"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
