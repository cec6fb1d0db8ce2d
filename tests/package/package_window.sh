#!/usr/bin/env bash
# The program of the Debian package, unpacked into a scratch root and started through its
# command link as a user starts it (a fresh home, no test-only variables, no host outside the
# machine): the page reports ready, the window carries the launcher entry's class and themed
# icon, a screenshot of the dashboard is taken; then the window journey runs a PDF compression
# (the unpacked pdfcpu) and an audio conversion in it.
# usage: package_window.sh PACKAGE.deb SCREENSHOT.png VERSION DRAG_SOURCE INVOKE NODE
set -uo pipefail
deb=$1
screenshot=$2
version=$3
drag_source=$4
invoke=$5
node=$6
app_id=com.tamberlyx.corvanthel
here=$(cd "$(dirname "$0")" && pwd)

if [ ! -f "$deb" ]; then
  echo "SKIP: no package at $deb (make package builds it)"
  exit 77
fi

source "$here/../shell/window_kit.sh"
root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
program=$root/usr/bin/corvanthel
# The unpacked share folder stands where the installed one would: the icon theme finds the icon.
export XDG_DATA_DIRS="$root/usr/share:/usr/share"
startup_wm_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$app_id.desktop")

use_window_sandbox
export https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 no_proxy= NO_PROXY=
unset LOCALAPPDATA CORVANTHEL_ACTIVITY_DIR CORVANTHEL_SKIP_TOOLS_DOWNLOAD CORVANTHEL_TOOLS_DIR \
  CORVANTHEL_FORCE_BUNDLED_TOOLS
start_program
wait_for_page_ready
find_window

wm_class=$(xprop -id "$window" WM_CLASS)
[ "$wm_class" = "WM_CLASS(STRING) = \"$startup_wm_class\", \"$startup_wm_class\"" ] ||
  fail "the window's class is '$wm_class', the launcher entry's StartupWMClass '$startup_wm_class'"
# The built-in icon is 16 x 16 only; the theme's has the package's sizes.
icons=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
[[ "$icons" == *"Icon (128 x 128)"* ]] || fail "the window's icons are '$icons', not the package's"

wait_until_quiet
import -window root "$screenshot" || fail "the screenshot could not be taken"
colours=$(convert "$screenshot" -format %k info:) || fail "the screenshot cannot be read"
[ "$colours" -gt 64 ] || fail "the screenshot has only $colours colours"
stop_program
echo "package window: ready at $version, class '$startup_wm_class', icons $icons, screenshot $screenshot"

# The jobs, in the unpacked program started as a user does.
cat >"$work/launch" <<EOF
exec "$program"
EOF
CORVANTHEL_WINDOW_LAUNCHER=$work/launch CORVANTHEL_WINDOW_ROADS="pdf audio" \
  bash "$here/../shell/window_journey.sh" "$program" "${screenshot%.png}-jobs.png" "$version" \
  "$drag_source" "$invoke" "$node" || fail "the PDF and audio jobs did not finish in the unpacked program"
