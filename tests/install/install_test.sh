#!/usr/bin/env bash
# Installs the build into a temporary prefix, validates the desktop entry and the AppStream
# metainfo, checks that they, the icon and the program name each other, then builds the
# Debian package and reads its control file and contents.
# Usage: install_test.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
id=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tools below may keep caches or settings: in the work folder, not the developer's home.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
       XDG_STATE_HOME=$work/home/.local/state XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
icon=$prefix/share/icons/hicolor/scalable/apps/$id.svg
[ -x "$prefix/bin/ringfetch" ] || fail "no program in bin/"
[ -f "$desktop" ] || fail "no desktop entry"
# The installed program is aimed at a site from its command line, without a display.
[ "$(DISPLAY= "$prefix/bin/ringfetch" --version)" = "ringfetch 1.0" ] || fail "--version does not answer"
code=0
DISPLAY= "$prefix/bin/ringfetch" --site "not an address" 2>/dev/null || code=$?
[ "$code" = 2 ] || fail "a malformed --site ends with $code, not 2"
# So is the command-line program, which needs no display at all.
[ -x "$prefix/bin/ringfetch-cli" ] || fail "no ringfetch-cli in bin/"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/ringfetch-cli" --version)" = "ringfetch-cli 1.0" ] \
  || fail "ringfetch-cli --version does not answer"
code=0
env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/ringfetch-cli" --pages 0 /channel/1 2>/dev/null || code=$?
[ "$code" = 2 ] || fail "ringfetch-cli --pages 0 ends with $code, not 2"
grep -q '^\.TH RINGFETCH-CLI 1' "$prefix/share/man/man1/ringfetch-cli.1" || fail "no manual page for ringfetch-cli"
[ -f "$metainfo" ] || fail "no metainfo"
file -b "$icon" | grep -q SVG || fail "no scalable icon"

desktop-file-validate "$desktop" || fail "desktop entry does not validate"
appstreamcli validate --no-net "$metainfo" || fail "metainfo does not validate"

entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec)" = ringfetch ] || fail "Exec is not the installed program"
[ "$(entry Icon)" = "$id" ] || fail "Icon is not the installed icon"
[ -n "$(entry 'Name\[zh_CN\]')" ] || fail "no Chinese name"
for category in Network AudioVideo; do
  entry Categories | tr ';' '\n' | grep -qx "$category" || fail "not in category $category"
done
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo does not launch the entry"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >/dev/null
debs=("$work"/deb/*.deb)
[ -f "${debs[0]}" ] || fail "no .deb built"
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6webenginewidgets6 libqt6svg6 libcurl4 libpcre2-16-0 libicu72 libxml2 libtag1v5 libavformat59 \
               libavcodec59 libswresample4 libavutil57 fonts-noto-cjk; do
  tr ',|' '\n\n' <<<"$depends" | sed 's/ *(.*//; s/^ *//; s/ *$//' | grep -qx "$package" \
    || fail "Depends lacks $package: $depends"
done
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/ringfetch ./usr/bin/ringfetch-cli ./usr/share/man/man1/ringfetch-cli.1 \
            "./usr/share/applications/$id.desktop" \
            "./usr/share/icons/hicolor/scalable/apps/$id.svg" "./usr/share/metainfo/$id.metainfo.xml"; do
  grep -q " $path\$" <<<"$contents" || fail "package lacks $path"
done
echo "install and package: ok"
