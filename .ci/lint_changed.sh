#!/usr/bin/env bash
# clang-format and clang-tidy on the program's C++ files that a change
# touches: those of the folders in layers.txt, changed since BASE (default:
# the merge base with main, or the last commit when HEAD is main itself).
# Only the changed lines are held to the format, so that older code is
# reformatted when it is next edited, not all at once.
#   .ci/lint_changed.sh BUILD_DIR [BASE]    # exit 1 on a finding
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR [BASE]}
base=${2:-}
if [[ -z $base ]]; then
  if git rev-parse -q --verify main >/dev/null && [[ $(git rev-parse HEAD) != $(git rev-parse main) ]]; then
    base=$(git merge-base HEAD main)
  else
    base=HEAD~1
  fi
fi
mapfile -t folders < <(grep -E '^[a-z]' layers.txt)
files=()
while IFS= read -r f; do
  for d in "${folders[@]}"; do
    if [[ $(dirname "$f") == "$d" ]]; then
      files+=("$f")
      break
    fi
  done
done < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h')
if ((${#files[@]} == 0)); then
  echo "lint: no program file changed since $base"
  exit 0
fi
echo "lint: ${#files[@]} program files changed since $base"
status=0
format=$(git diff -U0 --no-color "$base" -- "${files[@]}" | clang-format-diff -p1 -style=file)
if [[ -n $format ]]; then
  echo "$format"
  echo "lint: the changed lines above are not laid out as .clang-format says"
  status=1
fi
sources=()
for f in "${files[@]}"; do [[ $f == *.cpp ]] && sources+=("$f"); done
# The build's flags are GCC's; clang-tidy skips those it does not know.
if ((${#sources[@]})) && ! clang-tidy --quiet -p "$build" --extra-arg=-Wno-unknown-warning-option "${sources[@]}"; then
  echo "lint: clang-tidy found the faults above"
  status=1
fi
exit $status
