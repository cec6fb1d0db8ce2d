# What the window tests share, sourced with `program` and `version` set: a sandbox in $work, the
# program started in it, the wait for the page's ready line, the window, the end by SIGTERM.
# A test may define fail_details to print more when it fails.

work=$(mktemp -d)
# Every wait below guards against a hang, never measures speed: WebKit drawing in software on two
# busy cores can take a minute to show the page, so the limit lies far above that.
hang_limit=180
pid=
source_pid=
bus_pid=
window_cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null
  fi
  if [ -n "$source_pid" ]; then
    kill -KILL "$source_pid" 2>/dev/null
  fi
  if [ -n "$bus_pid" ]; then
    kill "$bus_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap window_cleanup EXIT

fail() {
  echo "FAIL: $*"
  if declare -F fail_details >/dev/null; then
    fail_details
  fi
  echo "--- program stdout"; cat "$work/out.log" 2>/dev/null
  echo "--- program stderr"; cat "$work/err.log" 2>/dev/null
  exit 1
}

# The program's home, data and XDG folders inside $work; GLib's debug lines on; a session bus of
# its own (the window is one per session, so windows of tests run side by side, or of the desktop
# the tests were started from, must not meet).
use_window_sandbox() {
  local bus_address
  bus_address=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$work/bus.pid") ||
    fail "dbus-daemon could not start a session bus"
  bus_pid=$(cat "$work/bus.pid")
  export DBUS_SESSION_BUS_ADDRESS=$bus_address
  mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/share"
  export HOME="$work/home" CORVANTHEL_ACTIVITY_DIR="$work/data" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/share" G_MESSAGES_DEBUG=corvanthel \
    WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
  unset WAYLAND_DISPLAY
}

start_program() {
  "$program" >"$work/out.log" 2>"$work/err.log" &
  pid=$!
}

# A child that has ended stays a zombie until waited for, and kill -0 still finds it.
is_running() {
  kill -0 "$pid" 2>/dev/null && ! grep -qs '^State:[[:space:]]*Z' "/proc/$pid/status"
}

# GLib writes the shell's debug lines to stdout, WebKit the page's console to stderr.
logs_have() { grep -qsF -- "$1" "$work/out.log" "$work/err.log"; }

wait_for_page_ready() {
  wait_for_log "CONSOLE INFO Corvanthel page ready: version $version" "$hang_limit" \
    "the page did not report the version within $hang_limit s"
}

# Sets `window` to the visible window titled Corvanthel.
find_window() {
  window=
  local deadline=$((SECONDS + hang_limit))
  while [ -z "$window" ] && [ "$SECONDS" -lt "$deadline" ]; do
    window=$(xdotool search --onlyvisible --name '^Corvanthel$' 2>/dev/null | head -n 1)
    [ -n "$window" ] || sleep 0.2
  done
  [ -n "$window" ] || fail "no visible window titled Corvanthel within $hang_limit s"
}

# SIGTERM, at most $hang_limit seconds, then the exit status must be 0.
stop_program() {
  kill -TERM "$pid"
  ( sleep "$hang_limit"; kill -KILL "$pid" 2>/dev/null ) >/dev/null 2>&1 &
  local watchdog=$! status
  wait "$pid"
  status=$?
  kill "$watchdog" 2>/dev/null
  wait "$watchdog" 2>/dev/null
  pid=
  [ "$status" = 0 ] || fail "the program ended with status $status (137: it did not end within $hang_limit s of SIGTERM)"
}

# Drags the URIs from a second window (the drag source at 1600,0) and lets go at X,Y on the
# screen; end_drag closes the source once the drop has arrived.
drag_onto() {
  local to_x=$1 to_y=$2
  shift 2
  "$drag_source" 1600 0 "$@" >/dev/null 2>&1 &
  source_pid=$!
  # A loaded machine can take seconds to map the source window; pressing before it is there
  # starts no drag.
  local deadline=$((SECONDS + hang_limit))
  until xdotool search --onlyvisible --name '^drag source$' >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the drag source window did not appear within $hang_limit s"
    sleep 0.1
  done
  sleep 0.3
  xdotool mousemove 1700 100 mousedown 1
  sleep 0.3
  for x in 1600 1400 1200 "$to_x"; do
    xdotool mousemove "$x" "$to_y"
    sleep 0.15
  done
  sleep 0.3
  xdotool mouseup 1
}

end_drag() {
  kill "$source_pid" 2>/dev/null
  wait "$source_pid" 2>/dev/null
  source_pid=
}

# Waits at most SECONDS for TEXT in the program's logs; fails with MESSAGE.
wait_for_log() {
  local text=$1 deadline=$((SECONDS + $2)) message=$3
  until logs_have "$text"; do
    is_running || fail "the program ended: $message"
    [ "$SECONDS" -lt "$deadline" ] || fail "$message"
    sleep 0.2
  done
}

# Until the shell has logged nothing new for 0.7 s (at most 20 s): the page has drawn what the
# last answer or drop changed, and a render replacing a control between press and release would
# lose the click.
wait_until_quiet() {
  local lines last=-1 deadline=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$deadline" ]; do
    lines=$(wc -l <"$work/out.log")
    [ "$lines" = "$last" ] && return
    last=$lines
    sleep 0.7
  done
}
