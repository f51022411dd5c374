#!/usr/bin/env bash
# Set up, build and start Tyrven, or build it and run all its tests.
#   ./setup.sh run   [launcher options]   install what is missing, build, start the program
#   ./setup.sh test                       install what is missing, build, run every test
#   ./setup.sh sanitize                   the tests again under AddressSanitizer and UBSan
#   ./setup.sh release                    a Release build, the tests on it, and its Debian package
#   ./setup.sh fuzz [seconds]             the libFuzzer targets (clang), each for seconds (default 60)
#   ./setup.sh lint [base]                clang-format and clang-tidy on the program files changed since base
# JOBS=n limits the build to n parallel jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkg-config libsdl2-dev libfreetype-dev libpng-dev fonts-dejavu-core
          googletest libgtest-dev libbenchmark-dev xvfb xauth xdotool x11-apps python3
          libcli11-dev nlohmann-json3-dev libeigen3-dev libhdf5-dev libcairo2-dev libfontconfig-dev
          python3-numpy python3-pandas python3-h5py hp2xx poppler-utils ghostscript go-md2man dpkg-dev
          libxlsxwriter-dev python3-openpyxl
          # The package test checks the Debian package and its desktop entry with these.
          lintian desktop-file-utils
          # What the NWB checking tools beside the source tree (../shared/python) need.
          python3-scipy python3-ruamel.yaml python3-jsonschema python3-dateutil python3-natsort python3-click
          python3-tqdm python3-isodate python3-yaml python3-packaging python3-requests python3-fsspec)

# Only for ./setup.sh fuzz: clang and its libFuzzer runtime.
fuzz_packages=(clang libclang-rt-14-dev)
# Only for ./setup.sh lint.
lint_packages=(clang-format clang-tidy)
fuzz_targets=(number_format key_script bench_file ini_file data_file tyvtool_readers)

install_missing() {  # extra packages
  local missing=()
  for p in "${packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS must be a number of parallel build jobs, not \"$jobs\"" >&2
  exit 2
fi

# What ./setup.sh run starts: the program, tyvtool and the man pages (the
# tests and benchmarks are built by the other commands), and the package's
# changelog, so that cmake --install on that build finds every file it names.
run_targets=(tyrven tyvtool package_documents)

build() {  # build dir, extra cmake options; $targets, when set, names what to build
  local dir=$1; shift
  # Warnings are errors here, as for every developer and CI.
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTYRVEN_WERROR=ON "$@"
  local what=()
  if [[ -n ${targets:-} ]]; then
    what=(--target $targets)
    # The man pages are made only where go-md2man or pandoc is found. grep
    # reads the whole list: with -q it would stop at the first match, and
    # make's broken pipe would fail the test under pipefail.
    if cmake --build "$dir" --target help | grep -w man_pages >/dev/null; then what+=(man_pages); fi
  fi
  cmake --build "$dir" -j"$jobs" "${what[@]}"
}

verb=${1:-run}
shift || true
case "$verb" in
  run)
    install_missing
    targets="${run_targets[*]}" build build
    exec ./build/tyrven "$@"
    ;;
  test)
    install_missing
    build build
    ctest --test-dir build --output-on-failure -j"$jobs"
    ;;
  sanitize)
    install_missing
    build build-sanitize -DTYRVEN_SANITIZE=ON -DTYRVEN_BENCHMARKS=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
    ;;
  release)
    install_missing
    build build-release -DCMAKE_BUILD_TYPE=Release -DTYRVEN_BENCHMARKS=OFF
    ctest --test-dir build-release --output-on-failure -j"$jobs"
    (cd build-release && cpack -G DEB)
    ;;
  fuzz)
    seconds=${1:-60}
    install_missing "${fuzz_packages[@]}"
    build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTYRVEN_FUZZ=ON
    mkdir -p build-fuzz/crashes
    for t in "${fuzz_targets[@]}"; do
      # New inputs go to the build folder; the seeds in fuzz/corpus stay as kept.
      mkdir -p "build-fuzz/corpus/$t"
      echo "fuzz_$t: $seconds s"
      ./build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -dict="fuzz/dict/$t.dict" -print_final_stats=1 \
        -artifact_prefix=build-fuzz/crashes/"$t"- "build-fuzz/corpus/$t" "fuzz/corpus/$t" \
        > "build-fuzz/$t.log" 2>&1 || { tail -60 "build-fuzz/$t.log"; exit 1; }
      grep -E "^#[0-9]+[[:space:]]+DONE" "build-fuzz/$t.log" | tail -1
    done
    ;;
  lint)
    install_missing "${lint_packages[@]}"
    build build  # clang-tidy reads the build's compile commands
    .ci/lint_changed.sh build "$@"
    ;;
  *)
    echo "usage: $0 run|test|sanitize|release|fuzz [seconds]|lint [base]" >&2
    exit 2
    ;;
esac
