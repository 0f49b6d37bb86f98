# The two everyday commands: `make demo` and `make test`; and `make bench`.
NPROC := $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: setup test test-tsan demo bench fuzz build-asan build-release clean

setup:
	@bash scripts/setup

build-asan: setup
	@cmake --preset asan >/dev/null
	@cmake --build build/asan -j$(NPROC)

build-release: setup
	@cmake --preset release >/dev/null
	@cmake --build build/release -j$(NPROC)

test: build-asan
	@cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(NPROC) --timeout 600

# The whole suite under ThreadSanitizer (not part of `make test`). Tests
# labelled no_tsan do something ThreadSanitizer reports by design and are
# left out of this run only; scripts/tsan.supp names the outside code whose
# reports are not ours.
test-tsan: setup
	@cmake --preset tsan >/dev/null
	@cmake --build build/tsan -j$(NPROC)
	@cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan.supp \
	  ctest --output-on-failure -LE no_tsan -j$(NPROC) --timeout 600

demo: build-release
	@build/release/cli/tamor-navi demo

bench: build-release
	@bash bench/run.sh build/release

# libFuzzer on the route data unit loader (clang, build/fuzz), seeded from a
# generated region; FUZZ_SECONDS bounds the run.
FUZZ_SECONDS ?= 60
fuzz: setup
	@cmake --preset fuzz >/dev/null
	@cmake --build build/fuzz -j$(NPROC) --target RPUnitCheck_fuzz tamor_rpdb_unit_corpus
	@build/fuzz/tamor_rpdb_unit_corpus build/fuzz/corpus/rpdb_unit >/dev/null
	@mkdir -p build/fuzz/findings
	@build/fuzz/RPUnitCheck_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 \
	  -artifact_prefix=build/fuzz/findings/ build/fuzz/corpus/rpdb_unit

clean:
	rm -rf build
