# Front door over CMake. Builds go to build/<type> and are incremental.
.PHONY: all run test test-debian13 test-debian-testing versions windows test-windows bench bench-check package deps release debug fuzz clean

MAKEFLAGS += --no-print-directory

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
DEBUG_DIR := build/debug

all: release

deps:
	@scripts/install-deps

release: deps
	@cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DBRIMFALL_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

# What the tests run with and on, printed before they are built.
versions: deps
	@scripts/versions

# Tests run under AddressSanitizer and UndefinedBehaviorSanitizer; the package they check is
# the release one.
debug: versions
	@cmake -S . -B $(DEBUG_DIR) -DCMAKE_BUILD_TYPE=Debug -DBRIMFALL_SANITIZE=ON \
		-DBRIMFALL_BUILD_BENCH=OFF -DBRIMFALL_PACKAGE_DIR=$(CURDIR)/$(RELEASE_DIR) >/dev/null
	@cmake --build $(DEBUG_DIR) -j $(JOBS)

run: release
	@exec $(RELEASE_DIR)/app/brimfall

test: debug package
	@ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(JOBS)

# The same inside a Debian 13 root, or a Debian testing root, of its own (made the first time;
# needs root).
test-debian13:
	@scripts/in-debian 13 make test

test-debian-testing:
	@scripts/in-debian testing make test

# Windows: cross-built in the Debian 13 root (made the first time; needs root) against a Qt for
# Windows built there once from Debian's source; the zip and the installer are copied to
# build/windows. test-windows runs the Windows build's tests under Wine.
DEBIAN13_CHECKOUT := $(or $(BRIMFALL_DEBIAN_ROOTS),/var/cache/brimfall/roots)/debian-13/src/brimfall
windows:
	@scripts/in-debian 13 scripts/windows/build
	@mkdir -p build/windows
	@cp $(DEBIAN13_CHECKOUT)/build/windows/dist/*.zip $(DEBIAN13_CHECKOUT)/build/windows/dist/*.exe \
		build/windows/
	@ls $(CURDIR)/build/windows/*.zip $(CURDIR)/build/windows/*.exe

test-windows:
	@scripts/in-debian 13 scripts/windows/test

bench: release
	@$(RELEASE_DIR)/bench/brimfall_core_bench
	@$(RELEASE_DIR)/bench/brimfall_window_bench
	@bench/run-live $(RELEASE_DIR) --rounds 3 --seconds 10
	@bench/count-instructions $(RELEASE_DIR) --scale 1 --scale 2

# The program's counts per frame and its instructions against bench/baseline.json: fails when
# one has grown by more than 10 %. bench/check-counts BUILD --update writes a new baseline.
bench-check: release
	@bench/check-counts $(RELEASE_DIR)

# Each fuzz target runs FUZZ_SECONDS from the seeds in fuzz/corpus/<target>; what it finds goes
# to build/fuzz/corpus/<target>, and a failing input to build/fuzz/artifacts.
# LeakSanitizer's options are the tests' own, BRIMFALL_LSAN_OPTIONS, read from the fuzz build's
# CMake cache.
FUZZ_DIR := build/fuzz
FUZZ_TARGETS := fuzz_inttext fuzz_integeredit fuzz_tick
FUZZ_SECONDS ?= 60

fuzz:
	@scripts/install-deps fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DBRIMFALL_FUZZ=ON -DBRIMFALL_SANITIZE=ON -DBRIMFALL_BUILD_TESTS=OFF \
		-DBRIMFALL_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(FUZZ_TARGETS)
	@mkdir -p $(FUZZ_DIR)/artifacts
	@lsan=$$(sed -n 's/^BRIMFALL_LSAN_OPTIONS:INTERNAL=//p' $(FUZZ_DIR)/CMakeCache.txt); \
	for t in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ_DIR)/corpus/$$t && \
		LSAN_OPTIONS=$$lsan \
		$(FUZZ_DIR)/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
			-artifact_prefix=$(FUZZ_DIR)/artifacts/$$t- \
			$(FUZZ_DIR)/corpus/$$t fuzz/corpus/$$t || exit 1; \
	done

package: release
	@cd $(RELEASE_DIR) && cpack -G DEB >/dev/null && ls $(CURDIR)/$(RELEASE_DIR)/brimfall_*.deb

clean:
	rm -rf build
