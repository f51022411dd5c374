#!/usr/bin/env bash
# Set up, build and start Tyrven, or build it and run all its tests.
#   ./setup.sh run   [launcher options]   install what is missing, build, start the program
#   ./setup.sh test                       install what is missing, build, run every test
#   ./setup.sh sanitize                   the tests again under AddressSanitizer and UBSan
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkg-config libsdl2-dev libfreetype-dev libpng-dev fonts-dejavu-core
          googletest libgtest-dev libbenchmark-dev xvfb xauth xdotool x11-apps python3)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

build() {  # build dir, extra cmake options
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j"$(nproc)"
}

verb=${1:-run}
shift || true
case "$verb" in
  run)
    install_missing
    build build
    exec ./build/tyrven "$@"
    ;;
  test)
    install_missing
    build build
    ctest --test-dir build --output-on-failure -j"$(nproc)"
    ;;
  sanitize)
    install_missing
    build build-sanitize -DTYRVEN_SANITIZE=ON -DTYRVEN_BENCHMARKS=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
    ;;
  *)
    echo "usage: $0 run|test|sanitize" >&2
    exit 2
    ;;
esac
