#!/usr/bin/env bash
# The real window under a virtual X server: the program is started as a
# person would start it, keys are typed into its window with xdotool, and
# it must react: the window fits the screen and maps no OpenGL stack, Help
# (F6) must change what the X server shows, back (Esc),
# then Exit (q, y) must end it with status 0, the console line and the
# initialisation file on drive C:.
# Usage: window_xvfb.sh path/to/tyrven
set -euo pipefail
binary=${1:?usage: $0 path/to/tyrven}
for tool in xvfb-run xdotool xwd; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

# Under the sanitizers, SDL's X11 and D-Bus libraries keep allocations to
# the end of the process; those are theirs, not the program's (the headless
# tests check the program for leaks).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c"

cat >"$work/session.sh" <<'SESSION'
set -u
binary=$1 work=$2
SDL_VIDEODRIVER=x11 "$binary" --root "$work/c" --screen window >"$work/stdout" 2>"$work/stderr" &
pid=$!
window=""
# Every wait below is for what the X server shows, with a generous limit:
# a busy host (a sanitizer build, other tests) slows the program, it does
# not make it fail.
for _ in $(seq 1 300); do
  window=$(xdotool search --name '^Tyrven$' 2>/dev/null | head -n1 || true)
  [[ -n $window ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $window ]]; then
  echo "FAIL: no window appeared"; cat "$work/stderr"; kill "$pid" 2>/dev/null; exit 1
fi
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 0.5
# The window fits the 1280x800 screen with room for a title bar, and no
# OpenGL stack is mapped into the program.
read -r width height < <(xdotool getwindowgeometry "$window" | awk '/Geometry/{split($2, g, "x"); print g[1], g[2]}')
aspect_error=$((width * 800 - height * 1280))  # a pixel of rounding is 1280
if ((width > 1280 || height > 800 - 40 || aspect_error * aspect_error > 2560 * 2560)); then
  echo "FAIL: window ${width}x${height} does not fit the screen with the picture's aspect"; kill "$pid"; exit 1
fi
if grep -q -E 'libGL|libEGL|swrast|gallium|_dri\.so' "/proc/$pid/maps"; then
  echo "FAIL: an OpenGL stack is mapped: $(grep -o -E '[^/]*(libGL|libEGL|swrast|gallium|_dri)[^ ]*' "/proc/$pid/maps" | sort -u | tr '\n' ' ')"
  kill "$pid"; exit 1
fi
echo "window ${width}x${height}, resident $(awk '/VmRSS/{print $2}' "/proc/$pid/status") kB" >"$work/window"
# What the X server shows, as a fingerprint.
screen() { xwd -root -silent | md5sum | cut -d' ' -f1; }
# Waits up to 20 s until the screen is no longer $1; a program that has
# ended leaves the verdict to the checks after the session.
wait_change() {
  for _ in $(seq 1 100); do
    [[ $(screen) != "$1" ]] && return 0
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.2
  done
  return 1
}
# The screen once the program has finished drawing it (two looks agree).
settled() {
  local a b
  a=$(screen)
  for _ in $(seq 1 60); do
    sleep 0.3
    b=$(screen)
    [[ $a == "$b" ]] && break
    a=$b
  done
  echo "$a"
}
before=$(settled)
xdotool key --clearmodifiers F6
wait_change "$before" || { echo "FAIL: F6 did not change the screen"; kill "$pid"; exit 1; }
# Each key once the program has answered the last, as a person types:
# back from Help, then the question of Exit, then yes.
help=$(settled)
xdotool key --clearmodifiers Escape
wait_change "$help" || { echo "FAIL: Esc did not leave Help"; kill "$pid"; exit 1; }
main=$(settled)
xdotool key --clearmodifiers q
wait_change "$main" || { echo "FAIL: q did not ask"; kill "$pid"; exit 1; }
settled >/dev/null
xdotool key --clearmodifiers y
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: the program did not end after q, y"; kill "$pid"; exit 1
fi
wait "$pid"
echo "status $?" >"$work/status"
SESSION

xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/session.sh" "$binary" "$work"

status=$(cat "$work/status" 2>/dev/null || echo "status none")
ini="$work/c/GEMAPPS/GEMSYS/TYRVEN.INI"
fail=0
[[ $status == "status 0" ]] || { echo "FAIL: exit $status"; fail=1; }
[[ $(cat "$work/stdout") == "Stop - Program terminated."* ]] || { echo "FAIL: console: $(cat "$work/stdout")"; fail=1; }
[[ -f $ini && $(stat -c %s "$ini") -eq 512 ]] || { echo "FAIL: no 512-byte initialisation file"; fail=1; }
grep -q "^PRK=0" "$ini" 2>/dev/null || { echo "FAIL: initialisation file content"; fail=1; }
cat "$work/window" 2>/dev/null
if ((fail)); then
  cat "$work/stderr"
  exit 1
fi
echo "1 passed, 0 failed"
