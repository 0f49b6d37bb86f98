# The two everyday commands: `make demo` and `make test`; and `make bench`.
NPROC := $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# The test programs' precompiled headers are cached too.
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: setup test test-tsan demo demo-all install bench fuzz format-check build-asan build-release clean

setup:
	@bash scripts/setup

# The build step's CPU time (user and system) is kept for `make test`, which
# prints it beside the suite's.
build-asan: setup
	@cmake --preset asan >/dev/null
	@/usr/bin/time -f '%U %S %e' -o build/asan/build-cpu.txt cmake --build build/asan -j$(NPROC)

build-release: setup
	@cmake --preset release >/dev/null
	@cmake --build build/release -j$(NPROC)

# The suite runs three tests for two cores. Half the suite's test time is
# waiting: the application's tours move at the pace of a hand (drags,
# animations, pauses), services answer over loopback, time-outs run out.
# One test a core left two cores idle half the time (47 % busy over the
# whole suite); two a core cost the sanitizer programs far more CPU when
# busy processes shared a core (their page-table work: four command-test
# shards on two cores took 40 % more CPU time and 40 % longer than two at
# a time). The slowest fifteen are listed at the end, so
# a slow test is seen when it lands, with the build's and the suite's CPU time
# (user and system, of every process they started), so that a growth is seen too,
# and the ten tests that took the most CPU time (each test runs under
# scripts/test-cpu, see the top CMakeLists; ctest runs under its --reap, so
# that the suite's CPU time still counts every test's processes);
# after them the last lines of each test that failed. The software
# rasteriser of the tests that draw rasterises in the drawing thread: with
# many such tests at once the cores are busy anyway, and its own threads
# only add their hand-overs and their memory (a quarter of the CPU time of
# a map drawn; ThreadSanitizer's run gives it two threads).
TEST_JOBS ?= $(shell echo $$(( ($(NPROC) * 3 + 1) / 2 )))
# The allocator keeps 16 MB of freed memory from reuse rather than 256: a
# use after free is still caught, and a program that allocates much (a
# region generated, a map drawn) no longer touches a quarter of a gigabyte
# of fresh pages before it reuses any (half its page faults, a quarter of
# its time in the sanitizer build, where the suite starts thousands).
TEST_ASAN_OPTIONS := detect_leaks=1:abort_on_error=0:quarantine_size_mb=16
test: export LP_NUM_THREADS ?= 0
test-tsan: export LP_NUM_THREADS ?= 2
test: build-asan
	@cd build/asan && rm -rf junit.xml cpu.txt gtest test-cpu && ASAN_OPTIONS=$(TEST_ASAN_OPTIONS) UBSAN_OPTIONS=print_stacktrace=1 \
	  /usr/bin/time -f '%U %S %e' -o cpu.txt ./tamor-test-cpu --reap \
	  ctest --output-on-failure -j$(TEST_JOBS) --timeout 600 --output-junit junit.xml; \
	  rc=$$?; sh $(CURDIR)/scripts/slowest-tests junit.xml 15 cpu.txt build-cpu.txt; \
	  sh $(CURDIR)/scripts/costliest-tests test-cpu 10; \
	  python3 $(CURDIR)/scripts/unit-cases gtest; \
	  python3 $(CURDIR)/scripts/failed-tests junit.xml 25; exit $$rc

# The whole suite under ThreadSanitizer (not part of `make test`). Tests
# labelled no_tsan do something ThreadSanitizer reports by design and are
# left out of this run only; scripts/tsan.supp names the outside code whose
# reports are not ours.
test-tsan: setup
	@cmake --preset tsan >/dev/null
	@cmake --build build/tsan -j$(NPROC)
	@cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan.supp \
	  ctest --output-on-failure -LE no_tsan -j$(NPROC) --timeout 600

# The main job in under a minute once built; demo-all shows every part.
demo: build-release
	@build/release/cli/tamor-navi demo

demo-all: build-release
	@build/release/cli/tamor-navi demo --all

# Puts PREFIX/bin/tamor-navi on the built program (a symbolic link: the
# program finds its resources and sample data beside its build).
PREFIX ?= $(HOME)/.local
install: build-release
	@mkdir -p "$(PREFIX)/bin"
	@ln -sfn "$(CURDIR)/build/release/cli/tamor-navi" "$(PREFIX)/bin/tamor-navi"
	@echo "$(PREFIX)/bin/tamor-navi -> $(CURDIR)/build/release/cli/tamor-navi"

bench: build-release
	@bash bench/run.sh build/release

# libFuzzer on every reader of outside input (clang, build/fuzz): each target
# runs FUZZ_SECONDS from seeds written from generated data and the tests'
# inputs, FUZZ_JOBS targets at a time; findings go to build/fuzz/findings/.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 4
fuzz: setup
	@cmake --preset fuzz >/dev/null
	@cmake --build build/fuzz -j$(NPROC) --target tamor_fuzz
	@bash scripts/fuzz.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

# The house format (.clang-format) on the lines changed since FORMAT_BASE
# (default: where this branch left main; on main itself, the uncommitted
# changes), committed or not.
FORMAT_BASE ?= $(shell git merge-base HEAD main 2>/dev/null || echo HEAD)
format-check:
	@out=$$(git clang-format --binary clang-format --extensions c,cpp,h --diff $(FORMAT_BASE) -- 2>&1); \
	if printf '%s\n' "$$out" | grep -q '^diff '; then \
	  printf '%s\n' "$$out"; echo "format-check: the lines above differ from .clang-format (base $(FORMAT_BASE))"; exit 1; \
	else echo "format-check: ok (base $(FORMAT_BASE))"; fi

clean:
	rm -rf build
