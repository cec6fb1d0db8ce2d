#!/usr/bin/env bash
# The Debian package as a user's system sees it: its fields and Depends, its files unpacked
# (the program behind the command on PATH, its own helpers beside it and runnable, the launcher
# entry, icons and metainfo naming each other and the README's screenshots), then the checks of
# desktop-file-validate, appstreamcli, apt-get (every dependency resolves) and lintian (no error).
# usage: package_contents.sh PACKAGE.deb VERSION SOURCE_DIR
set -uo pipefail
deb=$1
version=$2
source_dir=$3
app_id=com.tamberlyx.corvanthel

if [ ! -f "$deb" ]; then
  echo "SKIP: no package at $deb (make package builds it)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Fields: name, the project's version, the architecture, and Depends naming the helpers' and
# the linked libraries' packages (the latter with the versions dpkg-shlibdeps found).
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = corvanthel ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
[ "$(basename "$deb")" = "corvanthel_${version}_amd64.deb" ] || fail "the file is named $(basename "$deb")"
depends=$(field Depends)
for wanted in ffmpeg qpdf ghostscript yt-dlp libcurl4 libgl1-mesa-dri 'libc6 (>= ' \
  'libwebkit2gtk-4.1-0 (>= ' 'libgtk-3-0 (>= ' 'libqpdf29 (' 'libstdc++6 (>= '; do
  [[ ", $depends, " == *", $wanted"* ]] || fail "Depends lacks '$wanted': $depends"
done

# The files, exactly.
expected="./usr/bin/corvanthel
./usr/lib/corvanthel/bun
./usr/lib/corvanthel/corvanthel
./usr/lib/corvanthel/pdfcpu
./usr/share/applications/$app_id.desktop
./usr/share/doc/corvanthel/changelog.gz
./usr/share/doc/corvanthel/copyright
./usr/share/icons/hicolor/128x128/apps/$app_id.png
./usr/share/icons/hicolor/128x128@2/apps/$app_id.png
./usr/share/icons/hicolor/32x32/apps/$app_id.png
./usr/share/man/man1/corvanthel.1.gz
./usr/share/metainfo/$app_id.metainfo.xml"
listed=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$listed" = "$(sort <<<"$expected")" ] || fail "the package holds other files:
$(diff <(sort <<<"$expected") <(cat <<<"$listed"))"

root=$work/root
dpkg-deb -x "$deb" "$root" || { fail "dpkg-deb -x failed"; exit 1; }

# The command on PATH is a relative link to the program in its private folder, so the program
# file the system reports (/proc/self/exe) lies beside the helpers.
link=$(readlink "$root/usr/bin/corvanthel")
[ "$link" = ../lib/corvanthel/corvanthel ] || fail "usr/bin/corvanthel links to '$link'"
[ "$(readlink -f "$root/usr/bin/corvanthel")" = "$root/usr/lib/corvanthel/corvanthel" ] ||
  fail "usr/bin/corvanthel does not lead to usr/lib/corvanthel/corvanthel"
for program in corvanthel pdfcpu bun; do
  [ -x "$root/usr/lib/corvanthel/$program" ] || fail "usr/lib/corvanthel/$program is not executable"
done
pdfcpu_version=$("$root/usr/lib/corvanthel/pdfcpu" version 2>&1) || fail "the unpacked pdfcpu does not run: $pdfcpu_version"
bun_version=$("$root/usr/lib/corvanthel/bun" --version 2>&1) || fail "the unpacked bun does not run: $bun_version"
[[ "$bun_version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the unpacked bun answers '$bun_version'"

# The launcher entry names the command, the icon files and the window class.
desktop=$root/usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the entry"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec)" = corvanthel ] || fail "Exec is '$(entry Exec)'"
[ "$(entry Icon)" = "$app_id" ] || fail "Icon is '$(entry Icon)'"
[ "$(entry StartupWMClass)" = "$app_id" ] || fail "StartupWMClass is '$(entry StartupWMClass)'"
[ "$(entry Name)" = Corvanthel ] || fail "Name is '$(entry Name)'"
for icon in 32x32=32x32 128x128=128x128 128x128@2=256x256; do
  file=$root/usr/share/icons/hicolor/${icon%%=*}/apps/$app_id.png
  size=$(identify -format %wx%h "$file" 2>&1)
  [ "$size" = "${icon#*=}" ] || fail "the ${icon%%=*} icon is '$size'"
done

# The metainfo: valid, launched by that entry, at this version, with the README's screenshots.
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refuses the metainfo"
grep -qF "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app_id.desktop"
grep -qF "<release version=\"$version\" date=\"" "$metainfo" || fail "the metainfo has no release $version"
shown=$(sed -n 's|.*<image>.*/screens/\([^<]*\)</image>.*|\1|p' "$metainfo" | sort)
readme=$(sed -n 's|^!\[[^]]*\](docs/screens/\([^)]*\))$|\1|p' "$source_dir/README.md" | sort)
on_disk=$(cd "$source_dir/docs/screens" && ls ./*.png | sed 's|^\./||' | sort)
[ -n "$shown" ] && [ "$shown" = "$readme" ] && [ "$shown" = "$on_disk" ] ||
  fail "the metainfo's screenshots ($(echo $shown)) are not the README's ($(echo $readme)) and docs/screens' ($(echo $on_disk))"

# apt resolves every dependency on this system (a simulation; nothing is installed).
apt_output=$(apt-get install --simulate "$deb" 2>&1)
apt_status=$?
[ "$apt_status" = 0 ] && grep -q "^Inst corvanthel (.*$version" <<<"$apt_output" ||
  fail "apt-get cannot install the package (status $apt_status):
$apt_output"

# lintian: no error; its other findings are printed for the log.
lintian_output=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1)
lintian_status=$?
echo "--- lintian"
echo "$lintian_output"
[ "$lintian_status" = 0 ] || fail "lintian reports errors (status $lintian_status)"

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "package contents: $(basename "$deb") $version, $(wc -l <<<"$listed") files, entry, icons and metainfo valid, apt resolves, lintian without errors"
