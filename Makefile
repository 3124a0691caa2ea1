# Front door over CMake. Builds go to build/<type> and are incremental.
.PHONY: all run test bench deps release debug clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
DEBUG_DIR := build/debug

all: release

deps:
	@scripts/install-deps

release: deps
	@cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

debug: deps
	@cmake -S . -B $(DEBUG_DIR) -DCMAKE_BUILD_TYPE=Debug -DBRIMFALL_SANITIZE=ON >/dev/null
	@cmake --build $(DEBUG_DIR) -j $(JOBS)

run: release
	@if [ -x $(RELEASE_DIR)/app/brimfall ]; then exec $(RELEASE_DIR)/app/brimfall; \
	else echo "The program itself is not built yet: only the core and its tools are."; fi

test: debug
	@ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(JOBS)

bench: release
	@$(RELEASE_DIR)/bench/brimfall_core_bench

clean:
	rm -rf build
