#!/usr/bin/env bash
# Installs the Debian package with the package manager as a user would, uses the installed
# programs, checks what desktops and software centres read, then removes it and checks that
# no file is left. Needs root (CI's throw-away machine); the machine is left as it was.
# Usage: package_test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
  echo "package test skipped: installing a package needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' corvina 2>/dev/null | grep -q "install ok installed"; then
  fail "corvina is installed already; the test would remove it"
fi
export DEBIAN_FRONTEND=noninteractive
deb=$(scripts/package.sh build-package | tail -n1)
work=$(mktemp -d)
cleanup() {
  apt-get remove -y -qq corvina >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

lintian --fail-on error "$deb" 2>&1 | grep -v "root privileges" || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"
apt-get install -y -qq "$deb" >/dev/null || fail "apt-get install $deb"
dpkg -L corvina | sort > "$work/files"

corvina-convert --version | grep -q '^corvina-convert ' || fail "corvina-convert --version"
# A one-file conversion with the installed program.
clip="$work/clip.mov"
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440 \
  -t 2 -c:v mpeg4 -c:a aac "$clip" || fail "making a sample clip"
mkdir "$work/out"
corvina-convert -f 8 -o "$work/out" "$clip" >/dev/null || fail "installed conversion"
ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$work/out/clip.mp4" |
  sort | tr '\n' ' ' | grep -q "audio video" || fail "the converted file lacks a stream"
# A built-in preset from the package: H.264 High for the web.
mkdir "$work/web"
corvina-convert -f 47 -o "$work/web" "$clip" >/dev/null || fail "installed preset conversion"
ffprobe -v error -select_streams v -show_entries stream=profile -of csv=p=0 "$work/web/clip.mp4" |
  grep -qx High || fail "the web preset's output is not H.264 High"

# "Open with": the installed window started as a file manager starts it, with a file; its
# row read as a screen reader reads it. The window must still run when it is stopped.
cat > "$work/open-with.sh" <<'SCRIPT'
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 xvfb-run -a timeout 12 corvina "$1" >/dev/null 2>&1 &
window=$!
"$2" 10 > "$3"
status=0
wait "$window" || status=$?
kill "$bus" 2>/dev/null
echo "$status" > "$3.status"
SCRIPT
HOME="$work" XDG_CONFIG_HOME="$work/.config" dbus-run-session -- \
  bash "$work/open-with.sh" "$clip" "$PWD/tests/install/window_rows.py" "$work/rows" 2>/dev/null ||
  true
[ "$(cat "$work/rows.status" 2>/dev/null)" = 124 ] ||
  fail "corvina FILE ended with status $(cat "$work/rows.status" 2>/dev/null) before it was stopped"
printf '%s\t320x240\t25\t00:00:02\t3GP\t\t\n' "$clip" | cmp -s - "$work/rows" ||
  fail "corvina FILE: the list shows $(cat -A "$work/rows") rather than the file's row"
corvina --bogus >/dev/null 2>&1 && fail "an unknown option was taken"

desktop-file-validate /usr/share/applications/org.harlowe.Corvina.desktop || fail "desktop entry"
grep -qx 'Exec=corvina %F' /usr/share/applications/org.harlowe.Corvina.desktop || fail "Exec line"
grep -q '^MimeType=video/quicktime;' /usr/share/applications/org.harlowe.Corvina.desktop ||
  fail "MimeType line"
appstreamcli validate --no-net /usr/share/metainfo/org.harlowe.Corvina.metainfo.xml >/dev/null ||
  fail "AppStream data"
for page in corvina corvina-convert; do
  warnings=$(MANWIDTH=80 man "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
  MANWIDTH=80 man "$page" 2>/dev/null | grep -q "^NAME" || fail "man $page shows nothing"
done

apt-get remove -y -qq corvina >/dev/null || fail "apt-get remove corvina"
left=$(while read -r f; do [ -f "$f" ] && echo "$f"; done < "$work/files" || true)
[ -z "$left" ] || fail "left after removal: $left"
echo "package installed, used, validated and removed: $(basename "$deb")"
