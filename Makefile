# Front door: make setup | build | run | test
BUILD_DIR ?= build/dev
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test

setup:
	bash scripts/setup

configure:
	cmake --preset dev >/dev/null

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: setup build
	bash scripts/run

test: setup build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@if [ -f web/package.json ]; then cd web && npm run --silent test; fi
