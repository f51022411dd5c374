#!/usr/bin/env bash
# Real-time recording in the window under a virtual X server: 10 minutes at
# the fastest counter interval (2 ms, dual emission) and 10 minutes with the
# ZR wheel (dual excitation), one after the other. For each it prints the recording
# time asked for and the time the screen took (entries lost to a full ring
# would make it longer), the half-buffers on disc against those expected,
# and the program's CPU use.
# Usage: benchmarks/recording_realtime.sh path/to/tyrven [seconds]
set -euo pipefail
binary=$(realpath "${1:?usage: $0 path/to/tyrven [seconds]}")
seconds=${2:-600}
for tool in xvfb-run python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ini() {  # drive, EX
  mkdir -p "$1/GEMAPPS/GEMSYS"
  python3 - "$1/GEMAPPS/GEMSYS/TYRVEN.INI" "$2" <<'PY'
import sys
s = 'PRK=0\r\nIFC=1\r\nDIR=C:\\\r\nFIL=C:\\default.tyv\r\nEX=%s\r\nDWL=F\r\nREP=F\r\nTRG=F\r\n' % sys.argv[2]
open(sys.argv[1], 'wb').write((s + ' ' * 512)[:512].encode())
PY
}

run() {  # name, EX, Rec. Setup keys, half-buffer s, channels
  local name=$1 dir=$work/$1
  mkdir -p "$dir/c" "$dir/snaps"
  ini "$dir/c" "$2"
  local halves rt
  halves=$(python3 -c "print(int($seconds / $4))")
  rt=$(python3 -c "print(round($halves * $4, 4))")
  printf 'F2 %s F7 F1 "%s" ENTER ESC F1 WAIT %s SNAP ended ESC "q" "y"\n' "$3" "$rt" "$((seconds + 15))" >"$dir/keys"
  ( cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/time -f "%P %U %S" -o "$dir/time" \
      env SDL_VIDEODRIVER=x11 "$binary" --root "$dir/c" --screen window --clock real --keys "$dir/keys" \
      --snapshots "$dir/snaps" >"$dir/stdout" 2>"$dir/stderr" ) || true
  echo "$name $rt $halves $5 $dir"
}

{
  run emission_2ms F "F7 F2 F1 ESC" 0.512 6
  run zr_wheel T "" 40.96 10
} >"$work/runs"
while read -r name rt halves nc dir; do
  took=$(grep -o 'T: *[0-9]*' "$dir/snaps/ended.txt" 2>/dev/null | grep -o '[0-9]*$' || echo "?")
  bytes=$(stat -c %s "$dir/c/DEFAULT.TYV" 2>/dev/null || echo 5632)
  on_disc=$(( (bytes / 512 - 11) / nc ))
  read -r cpu user sys <"$dir/time"
  echo "$name: recording time $rt s, took ${took} s; half-buffers on disc $on_disc of $halves; CPU $cpu (user $user s, system $sys s)"
done <"$work/runs"
