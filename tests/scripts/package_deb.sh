#!/usr/bin/env bash
# The Debian package as a user gets it: cpack makes it from the build
# folder; unpacked into a folder of its own (as dpkg would put it under /),
# it holds the programs (stripped), the help file, the desktop entry with its
# icon, the man pages (compressed), the copyright and changelog, and
# tyvtool's writers' module where the installed tyvtool finds it; lintian
# finds no error in it and desktop-file-validate nothing in its desktop
# entry (where they are installed), and the installed program starts, finds
# its help file and runs a key script.
# Usage: package_deb.sh path/to/build/tyrven
set -uo pipefail
binary=${1:?usage: $0 path/to/build/tyrven}
build=$(cd "$(dirname "$binary")" && pwd)
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {  # name, then a command that must succeed
  local name=$1
  shift
  if "$@" >"$work/out" 2>&1; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; cat "$work/out"; fi
}

# A package folder of its own, so that parallel runs do not meet.
if ! (cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1); then
  echo "FAIL: cpack"; cat "$work/cpack.log"; exit 1
fi
deb=$(ls "$work"/pkg/tyrven_*.deb 2>/dev/null | head -n1)
check "a package was made" test -f "$deb"
check "it depends on the font and SDL" bash -c "dpkg-deb -f '$deb' Depends | grep -q fonts-dejavu-core && dpkg-deb -f '$deb' Depends | grep -q libsdl2"
dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/tyrven usr/bin/tyvtool usr/share/tyrven/tyrven.HLP usr/share/applications/tyrven.desktop \
         usr/share/icons/hicolor/scalable/apps/tyrven.svg usr/share/man/man1/tyrven.1.gz usr/share/man/man1/tyvtool.1.gz \
         usr/share/doc/tyrven/copyright usr/share/doc/tyrven/changelog.gz; do
  check "the package holds /$f" test -s "$work/root/$f"
done
module=$(ls "$work"/root/usr/lib/*/tyvtool/tyvtool-writers.so "$work"/root/usr/lib/tyvtool/tyvtool-writers.so 2>/dev/null | head -n1)
check "the package holds tyvtool's writers' module" test -s "$module"
recording=$(cd "$(dirname "$0")/../../fuzz/corpus/tyvtool_readers" && pwd)/emission.tyv
check "the installed tyvtool writes HDF5 and plots with its module" bash -c \
  "'$work/root/usr/bin/tyvtool' export '$recording' -o '$work/cell.h5' && test -s '$work/cell.h5' &&
   '$work/root/usr/bin/tyvtool' plot '$recording' -o '$work/cell.svg' && test -s '$work/cell.svg'"
check "the desktop entry starts tyrven" grep -qx "Exec=tyrven" "$work/root/usr/share/applications/tyrven.desktop"
check "the man pages are gzip files" bash -c "gzip -t '$work/root/usr/share/man/man1/tyrven.1.gz' '$work/root/usr/share/man/man1/tyvtool.1.gz'"
for program in tyrven tyvtool; do
  check "/usr/bin/$program is stripped" bash -c "! readelf -S '$work/root/usr/bin/$program' | grep -Eq '\.(symtab|debug_info)'"
done
if command -v desktop-file-validate >/dev/null; then
  # Nothing at all, not even a hint (two main categories give one).
  check "desktop-file-validate finds nothing in the desktop entry" bash -c \
    "out=\$(desktop-file-validate '$work/root/usr/share/applications/tyrven.desktop' 2>&1) && [[ -z \$out ]] || { echo \"\$out\"; false; }"
fi
if command -v lintian >/dev/null; then
  check "lintian finds no error" bash -c "! lintian --tag-display-limit 0 '$deb' 2>&1 | grep '^E:'"
fi
check "the installed program tells its version" bash -c "'$work/root/usr/bin/tyrven' --version | grep -q '^tyrven '"
# A first start in a fresh home: drive C: is made there with the installed help file.
printf '"q" "y"\n' >"$work/exit.keys"
check "the installed program runs and installs its help file" bash -c \
  "HOME='$work/home' XDG_DATA_HOME= '$work/root/usr/bin/tyrven' --screen headless --keys '$work/exit.keys' &&
   cmp '$work/root/usr/share/tyrven/tyrven.HLP' '$work/home/.local/share/tyrven/drive_c/GEMAPPS/GEMSYS/TYRVEN.HLP'"
echo "$passed passed, $failed failed"
((failed == 0))
