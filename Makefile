# Front door: make setup | build | run | test; also make package (the Debian package), make asan
# (the suite under AddressSanitizer and UndefinedBehaviorSanitizer, leaks included) and make fuzz
# (every fuzz target).
BUILD_DIR ?= build/dev
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: setup configure build run test package asan fuzz screens

setup:
	bash scripts/setup

# CI builds the dev tree once from nothing: there it is compiled in batches (a unity build, as
# the asan tree is), which takes far less time. Elsewhere each source is its own compilation, so
# an edit rebuilds little.
DEV_UNITY_BUILD := $(if $(filter true,$(CI)),ON,OFF)

configure:
	cmake --preset dev -DCMAKE_UNITY_BUILD=$(DEV_UNITY_BUILD) >/dev/null

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: setup build
	bash scripts/run

# The suite checks the package too (tests/package), so it is built first.
test: setup build package
	cd $(BUILD_DIR) && ctest --output-on-failure --no-tests=error -j $(JOBS)
	@if [ -f web/package.json ]; then cd web && CORVANTHEL_CORE_TOOLS=$(abspath $(BUILD_DIR))/core-tools.json npm run --silent test; fi

# The Debian package build/package/corvanthel_VERSION_amd64.deb, from a Release tree of its own
# (no tests) so the dev tree stays as it is, hardened as Debian's packages are (dpkg-buildflags).
# It is compiled in batches, through ccache where the machine has it.
PACKAGE_DIR ?= build/package
CCACHE_PROGRAM := $(shell command -v ccache 2>/dev/null)
package: setup
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DCORVANTHEL_BUILD_TESTS=OFF \
	  -DCMAKE_UNITY_BUILD=ON -DCORVANTHEL_HARDENING=ON \
	  $(if $(CCACHE_PROGRAM),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache) >/dev/null
	cmake --build $(PACKAGE_DIR) -j $(JOBS) --target package

# The asan tree (clang, AddressSanitizer and UndefinedBehaviorSanitizer) holds the suite and the
# fuzz targets; the window is not built there. Its suite runs with leak detection and leaves out
# the browser journeys, the window smoke test and the tests labelled real_helpers (whole jobs
# through the real helpers: their time is the helpers', not our code's).
# It compiles each target's sources in batches of eight (a unity build), so two file-local
# helpers of one name in one folder clash there: give them their own names.
asan: setup
	cmake --preset asan >/dev/null
	cmake --build build/asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

fuzz: setup
	cmake --preset asan >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	bash scripts/fuzz $(FUZZ_SECONDS)

# The README's screenshots: the page in headless Chromium, then the real window under Xvfb.
VERSION := $(shell grep -m 1 -o 'corvanthel VERSION [0-9.]*' CMakeLists.txt | cut -d ' ' -f 3)
screens: build
	node tests/e2e/screens.mjs --invoke $(BUILD_DIR)/bin/corvanthel-invoke --out docs/screens
	xvfb-run -a -s "-screen 0 1920x1200x24" bash tests/shell/window_journey.sh \
	  $(BUILD_DIR)/bin/corvanthel docs/screens/window.png $(VERSION) $(BUILD_DIR)/bin/shell_drag_source \
	  $(BUILD_DIR)/bin/corvanthel-invoke node
