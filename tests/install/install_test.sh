#!/usr/bin/env bash
# Installs a build into a scratch prefix and packs it as a .deb, then checks what a user gets:
# the files, that the programs start, the desktop entry, the file type, the manual page and the
# package's fields. Needs the programs built; builds nothing.
#   install_test.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
source_dir=$1
binary_dir=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The window and the tool may look for settings and queues in the user's folders.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/config XDG_DATA_HOME=$tmp/home/data
mkdir -p "$HOME"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

expected_files="bin/orvel2
bin/orvel2-decode
share/applications/orvel2.desktop
share/icons/hicolor/scalable/apps/orvel2.svg
share/man/man1/orvel2-decode.1
share/mime/packages/orvel2.xml"

prefix=$tmp/prefix
if ! timeout 60 cmake --install "$binary_dir" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi
installed=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
if [ "$installed" != "$expected_files" ]; then
    fail "installed files differ from the expected ones:"
    diff <(echo "$expected_files") <(echo "$installed") >&2 || true
fi

# The tool: its help, its version, and a sample decoded as the built one decodes it.
decode=$prefix/bin/orvel2-decode
help=$(timeout 20 "$decode" --help) || fail "orvel2-decode --help exited $?"
[[ $help == "Usage: orvel2-decode [OPTION]... LOG..."* ]] || fail "orvel2-decode --help: $help"
version_line=$(timeout 20 "$decode" --version) || fail "orvel2-decode --version exited $?"
version=${version_line#orvel2-decode }
[[ $version =~ ^[0-9]+(\.[0-9]+)+$ ]] || fail "orvel2-decode --version: '$version_line'"
sample=$source_dir/samples/pass-1.kss
stats=$(timeout 20 "$decode" --format stats "$sample") || fail "installed tool on $sample"
built_stats=$(timeout 20 "$binary_dir/src/orvel2-decode" --format stats "$sample") ||
    fail "built tool on $sample"
[[ $stats =~ \"records\":[1-9] ]] || fail "installed tool found no records: $stats"
[ "$stats" = "$built_stats" ] || fail "installed tool: $stats; built tool: $built_stats"

# The window starts and keeps running until stopped.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$prefix/bin/orvel2" >"$tmp/window.log" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
    cat "$tmp/window.log" >&2
    fail "the window ended by itself with status $status"
fi

# The desktop entry: valid without a remark, and naming what the package installs.
entry=$prefix/share/applications/orvel2.desktop
remarks=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate failed"
[ -z "$remarks" ] || fail "desktop-file-validate: $remarks"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Type)" = Application ] || fail "Type=$(key Type)"
[ "$(key Name)" = "Orvel-2 Telemetry Decoder" ] || fail "Name=$(key Name)"
[ "$(key Exec)" = "orvel2 %F" ] || fail "Exec=$(key Exec)"
[ "$(key Terminal)" = false ] || fail "Terminal=$(key Terminal)"
[ -n "$(key GenericName)" ] && [ -n "$(key Comment)" ] || fail "no GenericName or Comment"
icon=$(key Icon)
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon file for Icon=$icon"
[ "$(key MimeType)" = "application/x-kiss-log;" ] || fail "MimeType=$(key MimeType)"

# The file type and the icon: well-formed XML with the type, its glob and a comment.
python3 - "$prefix/share/mime/packages/orvel2.xml" \
    "$prefix/share/icons/hicolor/scalable/apps/orvel2.svg" <<'EOF' || fail "MIME type or icon"
import sys
import xml.etree.ElementTree as ET

ns = "{http://www.freedesktop.org/standards/shared-mime-info}"
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == ns + "mime-info", root.tag
types = {t.get("type"): t for t in root.findall(ns + "mime-type")}
assert list(types) == ["application/x-kiss-log"], list(types)
kiss = types["application/x-kiss-log"]
globs = [g.get("pattern") for g in kiss.findall(ns + "glob")]
assert globs == ["*.kss"], globs
comment = kiss.find(ns + "comment")
assert comment is not None and comment.text == "KISS log", comment
svg = ET.parse(sys.argv[2]).getroot()
assert svg.tag == "{http://www.w3.org/2000/svg}svg" and svg.get("viewBox"), svg.attrib
EOF
command -v update-mime-database >/dev/null || fail "update-mime-database is missing"
mkdir "$tmp/share" && cp -r "$prefix/share/mime" "$tmp/share/"
# In the search path, or the tool adds a note that this database is not.
remarks=$(XDG_DATA_DIRS=$tmp/share update-mime-database "$tmp/share/mime" 2>&1) ||
    fail "update-mime-database failed"
[ -z "$remarks" ] || fail "update-mime-database: $remarks"
grep -qx "50:application/x-kiss-log:\*\.kss" "$tmp/share/mime/globs2" ||
    fail "no *.kss in globs2"

# The manual page: of this version, naming every option of --help, rendered without warnings.
page=$prefix/share/man/man1/orvel2-decode.1
head -n 1 "$page" | grep -qF "\"orvel2 $version\"" || fail "manual page not of $version"
options=$(grep -oE -- '(^| )--?[A-Za-z][a-z-]*' <<<"$help" | tr -d ' ' | LC_ALL=C sort -u)
# A guard against reading none: the tool has 19 long options.
[ "$(grep -c -- '^--' <<<"$options")" -ge 19 ] || fail "options read from --help: $options"
# The heads of the OPTIONS section's entries.
heads=$(awk '/^\.SH/ { section = $2 }
            section == "OPTIONS" && last == ".TP" { print }
            { last = $0 }' "$page")
for option in $options; do
    # Written \-\-name in roff; "\-f" must not be found inside "\-\-format".
    grep -qE -- "(^|[^-])${option//-/\\\\-}([^A-Za-z-]|\$)" <<<"$heads" ||
        fail "the manual page's OPTIONS lack $option"
done
command -v groff >/dev/null || fail "groff is missing"
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed"
[ -z "$warnings" ] || fail "groff: $warnings"

# The package, from the same build: the installed files under /usr, and its fields.
if ! timeout 180 cpack -G DEB --config "$binary_dir/CPackConfig.cmake" -B "$tmp/pkg" \
    >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
fi
shopt -s nullglob
debs=("$tmp"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: packages made: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
[ "$(basename "$deb")" = "orvel2_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "package file $(basename "$deb")"
packed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
if [ "$packed" != "$(sed 's|^|./usr/|' <<<"$expected_files")" ]; then
    fail "packed files differ from the installed ones:"
    diff <(sed 's|^|./usr/|' <<<"$expected_files") <(echo "$packed") >&2 || true
fi
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = orvel2 ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = hamradio ] || fail "Section: $(field Section)"
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for dependency in fonts-liberation2 libqt6widgets6 libqt6serialport6 'libqcustomplot.*-qt6'; do
    grep -qx -- "$dependency" <<<"$depends" || fail "Depends lacks $dependency: $(field Depends)"
done
# The data files go in as they are installed.
dpkg-deb -x "$deb" "$tmp/unpacked"
for file in $(grep -v '^bin/' <<<"$expected_files"); do
    cmp -s "$prefix/$file" "$tmp/unpacked/usr/$file" || fail "packed $file differs"
done

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "installed and packed: $(wc -l <<<"$expected_files") files, $(basename "$deb")"
