# The project's commands: `make demo` runs the viewer, `make test` builds and runs every test.
# Both do all set-up first (missing Debian packages, JUCE sources, configure, build).

SHELL := /bin/bash
JOBS ?= 2
FUZZ_SECONDS ?= 30
BUILD := build

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros

CMAKE_COMMON := -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache

.PHONY: setup build test test-release test-tsan test-fuzz demo bench soak load fuzz-long install package clean

setup:
	@scripts/setup.sh

$(BUILD)/release/build.ninja: | setup
	cmake -S . -B $(BUILD)/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release

$(BUILD)/tsan/build.ninja: | setup
	cmake -S . -B $(BUILD)/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_UI=OFF -DKESTRIN_BENCH=OFF \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" -DCMAKE_C_FLAGS="-fsanitize=thread -O1" \
	    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"

$(BUILD)/fuzz/build.ninja: | setup
	cmake -S . -B $(BUILD)/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_UI=OFF -DKESTRIN_BENCH=OFF -DKESTRIN_FUZZ=ON \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -O1" \
	    -DCMAKE_C_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -O1" \
	    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"

build: $(BUILD)/release/build.ninja
	cmake --build $(BUILD)/release -j $(JOBS)

# Under `make test` (and so on CI) a test that this machine cannot run, such as one whose port a leftover
# simulator holds or whose JACK server does not start, fails with its reason; run by hand, it skips.
test-release test-tsan test-fuzz: export KESTRIN_EVERY_TEST_MUST_RUN := 1

test-release: build
	cd $(BUILD)/release && ctest --output-on-failure -j 1

# ThreadSanitizer: the threaded core tests.
test-tsan: $(BUILD)/tsan/build.ninja setup
	cmake --build $(BUILD)/tsan -j $(JOBS)
	cd $(BUILD)/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -L threads

# AddressSanitizer + UBSan: every test but the threaded ones (TSan has those), the corpus replay, then a bounded fuzz run per target.
test-fuzz: $(BUILD)/fuzz/build.ninja setup
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	cd $(BUILD)/fuzz && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan-suppressions.txt \
	    ctest --output-on-failure -LE threads
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run-fuzzers.sh $(BUILD)/fuzz

test: test-release test-tsan test-fuzz

demo: build
	scripts/demo.sh $(BUILD)/release

bench: build
	scripts/bench.sh $(BUILD)/release

# The real viewer for SOAK_MINUTES under faults and a hostile sender; a CSV and a plot in build/release/soak/.
SOAK_MINUTES ?= 10
soak: build
	tests/soak/soak.py $(BUILD)/release --minutes $(SOAK_MINUTES)

# The whole viewer's CPU and RSS with four decks at 30 updates a second and publishing on, smooth scrolling off then on.
load: build
	tests/soak/load.py $(BUILD)/release

# Every fuzz target for FUZZ_LONG_SECONDS each (default 5 minutes).
FUZZ_LONG_SECONDS ?= 300
fuzz-long: $(BUILD)/fuzz/build.ninja setup
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_LONG_SECONDS) fuzz/run-fuzzers.sh $(BUILD)/fuzz

# The program with its Resources folder under PREFIX/lib/kestrin-viewer-lite, linked from PREFIX/bin,
# with the desktop entry and icon.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD)/release --prefix $(PREFIX)

# The Debian package (build/release/kestrin-viewer-lite_<version>_<arch>.deb), checked by lintian:
# errors fail the target, warnings and notes are shown.
package: build
	rm -f $(BUILD)/release/kestrin-viewer-lite_*.deb
	cd $(BUILD)/release && cpack -G DEB
	lintian --fail-on error --display-info --tag-display-limit 0 $(BUILD)/release/kestrin-viewer-lite_*.deb

clean:
	rm -rf $(BUILD)
