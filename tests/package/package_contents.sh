#!/usr/bin/env bash
# The Debian package as a user's system sees it: its fields and Depends, its files unpacked
# (the program behind the command on PATH, its own helpers beside it and runnable, our programs
# hardened, the launcher entry, icons and metainfo naming each other and the README's
# screenshots), then the checks of desktop-file-validate, appstreamcli, apt-get (the package
# installs here, also over an installed copy) and lintian (no error, no hardening finding).
# usage: package_contents.sh PACKAGE.deb VERSION SOURCE_DIR
set -uo pipefail
deb=$(realpath -m -- "$1")  # apt takes a package file by a path it cannot read as a name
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

# Our programs are hardened as Debian's are: position-independent, full RELRO and bind-now,
# the stack protector and fortified libc calls (the headless host is built by the same tree, so
# it is checked where it lies beside the package).
hardened_programs=("$root/usr/lib/corvanthel/corvanthel" "$root/usr/lib/corvanthel/pdfcpu")
[ -x "$(dirname "$deb")/bin/corvanthel-invoke" ] && hardened_programs+=("$(dirname "$deb")/bin/corvanthel-invoke")
for program in "${hardened_programs[@]}"; do
  name=${program#"$root"/}
  dynamic=$(readelf -dW "$program" 2>&1)
  symbols=$(readelf --dyn-syms -W "$program" 2>&1)
  readelf -hW "$program" | grep -Eq '^ *Type: +DYN' && grep -Eq 'FLAGS_1.*\bPIE\b' <<<"$dynamic" ||
    fail "$name is not position-independent"
  readelf -lW "$program" | grep -q GNU_RELRO || fail "$name has no RELRO segment"
  grep -Eq '\(BIND_NOW\)|FLAGS +BIND_NOW|FLAGS_1.*\bNOW\b' <<<"$dynamic" || fail "$name is not linked bind-now"
  grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$name is built without the stack protector"
  grep -Eq ' __[a-z]+_chk(@|$)' <<<"$symbols" || fail "$name calls no fortified libc function"
done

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

# apt resolves every dependency and would install the package (a simulation; nothing is
# installed): on this system as it is, and, through a copy of dpkg's status, where this version
# or an older one is already installed (a reinstall or an upgrade). A package is put in by
# `apt install ./FILE`, so these are the cases a user's machine meets.
status_without_us=$work/status
awk -v RS= -v ORS='\n\n' '$0 !~ /(^|\n)Package: corvanthel\n/' /var/lib/dpkg/status >"$status_without_us"
# The package's own fields at VERSION, as dpkg records an installed package.
installed_status() {
  cp "$status_without_us" "$work/status-$1"
  { dpkg-deb -f "$deb" | sed -e "s/^Version: .*/Version: $1/" -e '/^Package:/a Status: install ok installed'
    echo; } >>"$work/status-$1"
  echo "$work/status-$1"
}
for installed in none "$version" 0.9.0; do
  apt_options=(--simulate --reinstall)
  case $installed in
    none) what="this system" ;;
    *) what="a system with corvanthel $installed installed"
       apt_options+=(-o "Dir::State::status=$(installed_status "$installed")") ;;
  esac
  apt_output=$(apt-get install "${apt_options[@]}" "$deb" 2>&1)
  apt_status=$?
  [ "$apt_status" = 0 ] && grep -Eq "^Inst corvanthel (\[[^]]*\] )?\($version " <<<"$apt_output" ||
    fail "apt-get would not install the package on $what (status $apt_status; it needs every dependency in Depends installable from the configured sources):
$apt_output"
done

# lintian: no error and no hardening finding; its other findings are printed for the log.
lintian_output=$(lintian --fail-on error --display-info --tag-display-limit 0 "$deb" 2>&1)
lintian_status=$?
echo "--- lintian"
echo "$lintian_output"
[ "$lintian_status" = 0 ] || fail "lintian reports errors (status $lintian_status)"
# bun is the upstream build, shipped as it comes; its findings are not ours to mend.
unhardened=$(grep ' hardening-' <<<"$lintian_output" | grep -vF '[usr/lib/corvanthel/bun]')
[ -z "$unhardened" ] || fail "lintian finds our programs built without hardening:
$unhardened"

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "package contents: $(basename "$deb") $version, $(wc -l <<<"$listed") files, entry, icons and metainfo valid, programs hardened, apt resolves, lintian without errors"
