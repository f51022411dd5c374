#!/usr/bin/env bash
# The launcher's answers on the command line, as a user meets them: --help
# and --version, no display, a headless run with nothing to type, a key
# script that is a folder.
# Usage: launcher_cli.sh path/to/tyrven
set -uo pipefail
binary=${1:?usage: $0 path/to/tyrven}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# expect NAME STATUS STREAM TEXT -- command...: the status and a line of
# stdout or stderr that holds TEXT, within 60 s (a hang guard: a busy host
# or a sanitizer build is slow, not wrong).
expect() {
  local name=$1 want=$2 stream=$3 text=$4
  shift 5
  timeout 60 "$@" >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  local file="$work/out"
  [[ $stream == err ]] && file="$work/err"
  if [[ $got == "$want" ]] && grep -qF -- "$text" "$file"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name: status $got (want $want); stdout: $(cat "$work/out"); stderr: $(cat "$work/err")"
  fi
}

expect help 0 out "usage: tyrven" -- "$binary" --help
expect help_short 0 out "--disc-free KB" -- "$binary" -h
expect version 0 out "tyrven " -- "$binary" --version
expect no_display 1 err "tyrven: no display: use --screen headless with a key script (--keys FILE), or run under xvfb-run" -- \
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$binary" --root "$work/c1"
expect headless_no_keys 2 err "nothing can be typed" -- "$binary" --screen headless --root "$work/c2"
mkdir -p "$work/folder"
expect keys_folder 2 err "is a folder" -- "$binary" --screen headless --root "$work/c3" --keys "$work/folder"
# A run stopped at the command line leaves no drive behind.
[[ ! -e $work/c2 && ! -e $work/c3 ]] && passed=$((passed + 1)) || { failed=$((failed + 1)); echo "FAIL: a drive was made"; }
echo "$passed passed, $failed failed"
((failed == 0))
