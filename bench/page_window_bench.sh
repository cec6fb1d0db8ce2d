#!/usr/bin/env bash
# The real window against headless Chromium, side by side in one run:
#   start to the page's ready line in the real window under Xvfb, against start to "ready" in
#   headless Chromium through the journey harness (browser launch, page server, navigation)
#   (target: the window within 1.5x);
#   the window's PSS (program and web processes) after the window journey's road run ten times
#   in one window, against its PSS after the first run (target: under 25 MB more).
# Run on purpose (not in CI): bench/page_window_bench.sh [BUILD_DIR] ; RUNS=5 for more starts.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/dev}")
program=$build/bin/corvanthel
for needed in "$program" "$build/bin/corvanthel-invoke" "$build/bin/shell_drag_source"; do
  [ -x "$needed" ] || { echo "no $needed; run make build first" >&2; exit 1; }
done
runs=${RUNS:-3}
version=$(grep -m 1 -o 'corvanthel VERSION [0-9.]*' CMakeLists.txt | cut -d ' ' -f 3)

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$build"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
now_ms() { date +%s%3N; }

window_start_ms() {
  local home=$work/window-$1 started pid elapsed deadline=$((SECONDS + 30))
  mkdir -p "$home"
  started=$(now_ms)
  HOME="$home" CORVANTHEL_ACTIVITY_DIR="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/share" G_MESSAGES_DEBUG=corvanthel \
    WEBKIT_DISABLE_COMPOSITING_MODE=1 \
    LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 CORVANTHEL_SKIP_TOOLS_DOWNLOAD=1 \
    https_proxy=http://127.0.0.1:9 "$program" >"$home/out.log" 2>&1 &
  pid=$!
  until grep -qsF "CONSOLE INFO Corvanthel page ready: version $version" "$home/out.log"; do
    if ! kill -0 "$pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      echo "the window's page was not ready; log:" >&2
      tail -n 20 "$home/out.log" >&2
      kill -KILL "$pid" 2>/dev/null
      return 1
    fi
    sleep 0.01
  done
  elapsed=$(($(now_ms) - started))
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null
  echo "$elapsed"
}

chromium_start_ms() {
  node --input-type=module -e '
    import { spawn } from "node:child_process";
    import { once } from "node:events";
    import readline from "node:readline";
    const { findChromium, loadPlaywright, makeSandbox } = await import(process.argv[1]);
    const sandbox = makeSandbox();
    const started = performance.now();
    const browser = await loadPlaywright().chromium.launch({
      executablePath: findChromium(), headless: true, args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
    });
    const server = spawn(process.argv[2], ["--serve-http", "127.0.0.1:0"], {
      env: { ...process.env, HOME: sandbox.home, CORVANTHEL_ACTIVITY_DIR: sandbox.data, TMPDIR: sandbox.tmp,
             CORVANTHEL_SKIP_TOOLS_DOWNLOAD: "1", https_proxy: "http://127.0.0.1:9" },
      stdio: ["ignore", "pipe", "ignore"],
    });
    const [url] = await once(readline.createInterface({ input: server.stdout }), "line");
    const page = await (await browser.newContext({ viewport: { width: 1440, height: 900 } })).newPage();
    await page.goto(url);
    await page.waitForSelector("#app[data-app-state=\"ready\"]", { state: "attached" });
    console.log(Math.round(performance.now() - started));
    await browser.close();
    server.kill("SIGTERM");
    await once(server, "exit");
  ' "$PWD/tests/e2e/lib/harness.mjs" "$build/bin/corvanthel-invoke"
}

: >"$work/window.txt"
: >"$work/chromium.txt"
for run in $(seq 1 "$runs"); do
  window_start_ms "$run" >>"$work/window.txt" || exit 1
  chromium_start_ms >>"$work/chromium.txt" || { echo "the Chromium start failed" >&2; exit 1; }
done
window_ms=$(median <"$work/window.txt")
chromium_ms=$(median <"$work/chromium.txt")
ratio=$(awk -v a="$window_ms" -v b="$chromium_ms" 'BEGIN {printf "%.2f", a / b}')

rounds=10
CORVANTHEL_WINDOW_ROUNDS=$rounds CORVANTHEL_WINDOW_PSS_LOG="$work/pss.txt" \
  bash tests/shell/window_journey.sh "$program" "$work/window.png" "$version" \
  "$build/bin/shell_drag_source" "$build/bin/corvanthel-invoke" node >"$work/journey.log" 2>&1 ||
  { echo "the window journey failed:" >&2; cat "$work/journey.log" >&2; exit 1; }
first_kb=$(awk '$1 == 1 {print $2}' "$work/pss.txt")
last_kb=$(awk -v n="$rounds" '$1 == n {print $2}' "$work/pss.txt")
growth_mb=$(awk -v a="$first_kb" -v b="$last_kb" 'BEGIN {printf "%.1f", (b - a) / 1024}')

printf '%-36s | %-12s | %-12s | %-8s | %s\n' "start to ready, median of $runs" "window ms" "chromium ms" ratio target
printf '%-36s | %-12s | %-12s | %-8s | %s\n' "" "$window_ms" "$chromium_ms" "${ratio}x" "window <= 1.5x"
printf '%-36s | %-12s | %-12s | %-8s | %s\n' "window PSS (program + web processes)" "after run 1" "after run $rounds" growth target
printf '%-36s | %-12s | %-12s | %-8s | %s\n' "" "$(awk -v a="$first_kb" 'BEGIN {printf "%.1f MB", a / 1024}')" \
  "$(awk -v a="$last_kb" 'BEGIN {printf "%.1f MB", a / 1024}')" "+$growth_mb" "< 25 MB more"
echo "PSS per run (kB):"
sed 's/^/  run /' "$work/pss.txt"
