# orbcull: build, test and demo on a Debian machine.
#
#   make          build build/orbcull and build/orbcull-import (optimised,
#                 without debug checks)
#   make check    build and run every test, normally and under ASan+UBSan
#   make demo     run the tool twice on a generated sample database
#   make bench    measure full runs against plain file operations (minutes)
#   make fuzz     fuzz whole runs for FUZZ_SECONDS (60) seconds
#   make install  stripped bin/orbcull and bin/orbcull-import and their
#                 manual pages under PREFIX (PREFIX=/usr/local, the default)
#   make format   format the sources with clang-format (make check fails on
#                 a source that it would change)
#   make layering-check  fails, naming each, on an include of a module above
#                 or beside the including source's own (make check runs it)
#   make windows  cross-build build-windows/orbcull.exe and orbcull-import.exe,
#                 native Windows tools
#   make check-windows  its unit and end-to-end tests, run under wine

BUILD      := build
CHECK_DIR  := $(BUILD)/check
ASAN_DIR   := $(BUILD)/asan
BENCH_DIR  := $(BUILD)/bench
DEMO_DIR   := $(BUILD)/demo
FUZZ_DIR   := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS  ?= 1
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
WERROR     ?= $(if $(CI),ON,OFF)
# Quiet builds: no line per compiled file or built target, and no "Entering
# directory" lines from the nested makes; warnings and errors still show.
CMAKE_FLAGS := -DORBCULL_WERROR=$(WERROR) -DCMAKE_RULE_MESSAGES=OFF \
               -DCMAKE_TARGET_MESSAGES=OFF
MAKEFLAGS  += --no-print-directory

SANITIZER_OPTIONS := ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
                     UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

BUILD_PACKAGES := build-essential cmake nlohmann-json3-dev libexpat1-dev
TEST_PACKAGES  := libgtest-dev groff-base dosfstools e2fsprogs mount clang libclang-rt-14-dev clang-format
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix googletest
WINE_PACKAGES    := wine

# The Windows build: the tool, its unit tests and the tests' helper, built
# for Windows; beside it a Linux build of the end-to-end tests, which start
# the Windows tool through wine; and the wine prefix they all run in.
WINDOWS_DIR  := build-windows
WINDOWS_HOST := $(WINDOWS_DIR)/host
WINE_PREFIX  := $(CURDIR)/$(WINDOWS_DIR)/wineprefix
WINE_ENV     := WINEPREFIX=$(WINE_PREFIX) WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
                LC_ALL=C.UTF-8

# The project's own C and C++ sources, as clang-format sees them.
FORMAT_SOURCES := $(shell git ls-files '*.cpp' '*.h' '*.c' 2>/dev/null || \
                    find src tests tools bench fuzz -name '*.cpp' -o -name '*.h' -o -name '*.c')

.PHONY: all check demo demo-check bench fuzz fuzz-target install install-check clean \
        prerequisites test-prerequisites format format-check layering-check windows \
        check-windows windows-prerequisites wine-prerequisites

all: prerequisites
	@test -x $(BUILD)/orbcull -a -x $(BUILD)/orbcull-import || \
	  echo "Building $(BUILD)/orbcull and $(BUILD)/orbcull-import ..."
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DORBCULL_TESTS=OFF \
	  $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target orbcull orbcull-import make_sample_db

# How long the package step waits for another package manager's lock: a
# machine that has just booted often runs its automatic upgrades.
APT_LOCK_SECONDS := 300

# When a package that the target needs is missing: as root, installs every
# missing package of the project (and of the Windows build, for its targets)
# with apt-get, showing its progress;
# otherwise names them all in the one command to run as root (a fresh Debian
# has no sudo), so that one command makes every target work.
# While another package manager holds its lock, apt-get install waits for
# it, saying so; apt-get update fails at once on the package lists' lock,
# so it is tried again every 5 seconds, said once. Both wait
# APT_LOCK_SECONDS in all.
define require_packages
	@installed() { dpkg-query -W -f='$${Status}' "$$1" 2>/dev/null \
	                 | grep -q 'install ok installed'; }; \
	update_lists() { \
	  errors=$$(mktemp) || return 1; \
	  until apt-get update 2>$$errors; do \
	    if ! grep -q 'Could not get lock' $$errors || [ $$waited -ge $(APT_LOCK_SECONDS) ]; then \
	      cat $$errors >&2; rm -f $$errors; return 1; \
	    fi; \
	    [ $$waited -gt 0 ] || echo "Waiting for another package manager to release" \
	      "the package lists' lock, up to $(APT_LOCK_SECONDS) seconds ..."; \
	    sleep 5; waited=$$((waited + 5)); \
	  done; \
	  cat $$errors >&2; rm -f $$errors; \
	}; \
	waited=0; needed=""; \
	for p in $(1); do installed $$p || needed=yes; done; \
	if [ -n "$$needed" ]; then \
	  missing=""; \
	  for p in $(BUILD_PACKAGES) $(TEST_PACKAGES) \
	           $(filter-out $(BUILD_PACKAGES) $(TEST_PACKAGES),$(1)); do \
	    installed $$p || missing="$$missing $$p"; \
	  done; \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing the missing packages:$$missing"; \
	    update_lists && \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y \
	      -o DPkg::Lock::Timeout=$$(($(APT_LOCK_SECONDS) - waited)) $$missing || exit 1; \
	  else \
	    echo "Missing packages. Run as root: apt-get install$$missing"; exit 1; \
	  fi; \
	fi
endef

prerequisites:
	$(call require_packages,$(BUILD_PACKAGES))

test-prerequisites:
	$(call require_packages,$(BUILD_PACKAGES) $(TEST_PACKAGES))

# ctest in build directory $(1), with the environment $(2) and the options
# $(3), without its line per started, passed or skipped test: a failing
# test's line and everything it printed still show, and the summary ends
# it, followed by the number of tests skipped and the file that names each
# with its reason (taken from ctest's log). The exit status is ctest's.
define run_tests
	@echo "Running the tests in $(1) ..."
	@cd $(1) && { $(2) ctest --output-on-failure -j $(JOBS) $(3) 2>&1; echo $$? >ctest-status; } \
	  | grep --line-buffered -v -E '^Test project |^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +.[0-9]+: .*( +Passed|\*\*\*Skipped) +[0-9.]+ sec$$|^The following tests did not run:$$|^	 *[0-9]+ - .* \(Skipped\)$$'; \
	  awk '/^[0-9]+\/[0-9]+ Test: / { name = $$3 } \
	       / Skipped$$/ { why = ""; reading = 1; next } \
	       /^\[  SKIPPED \] / { if (reading) print name ": " why; reading = 0; next } \
	       reading { why = why (why == "" ? "" : " ") $$0 }' \
	    Testing/Temporary/LastTest.log 2>/dev/null | sort -u >skipped-tests.txt; \
	  skipped=$$(wc -l <skipped-tests.txt); \
	  if [ "$$skipped" -gt 0 ]; then \
	    echo "Skipped: $$skipped; $(1)/skipped-tests.txt names each with its reason"; \
	  fi; \
	  exit $$(cat ctest-status)
endef

# Each test build ends with ctest's summary; the last line sums up the whole
# check.
check: test-prerequisites format-check layering-check
	@echo "Building the tests in $(CHECK_DIR) ..."
	@cmake -S . -B $(CHECK_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(CHECK_DIR) -j $(JOBS)
	$(call run_tests,$(CHECK_DIR))
	@$(MAKE) install-check
	@$(MAKE) demo-check
	@echo "Building the tests with ASan+UBSan in $(ASAN_DIR) ..."
	@cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DORBCULL_SANITIZE=ON \
	  $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	$(call run_tests,$(ASAN_DIR),$(SANITIZER_OPTIONS))
	@$(MAKE) fuzz-target
	@echo "Running the fuzz target over fuzz/corpus ..."
	@$(FUZZ_DIR)/fuzz/orbcull_fuzz -runs=0 fuzz/corpus >$(FUZZ_DIR)/corpus-run.txt 2>&1 \
	  || { cat $(FUZZ_DIR)/corpus-run.txt; exit 1; }
	@plain=$$(cd $(CHECK_DIR) && ctest -N | sed -n 's/^Total Tests: //p'); \
	  asan=$$(cd $(ASAN_DIR) && ctest -N | sed -n 's/^Total Tests: //p'); \
	  inputs=$$(ls fuzz/corpus | wc -l); \
	  echo; \
	  echo "make check passed: $$plain tests in $(CHECK_DIR), $$asan under ASan+UBSan" \
	       "in $(ASAN_DIR), $$inputs fuzz inputs in $(FUZZ_DIR), make install and make demo."

windows-prerequisites:
	$(call require_packages,$(BUILD_PACKAGES) $(WINDOWS_PACKAGES))

wine-prerequisites:
	$(call require_packages,$(BUILD_PACKAGES) $(TEST_PACKAGES) $(WINDOWS_PACKAGES) \
	  $(WINE_PACKAGES))

# One static program that runs alone on Windows 10 and later.
windows: windows-prerequisites
	@test -f $(WINDOWS_DIR)/orbcull.exe -a -f $(WINDOWS_DIR)/orbcull-import.exe || \
	  echo "Building $(WINDOWS_DIR)/orbcull.exe and orbcull-import.exe ..."
	@cmake -S . -B $(WINDOWS_DIR) \
	  $(if $(wildcard $(WINDOWS_DIR)/CMakeCache.txt),,-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake) \
	  -DCMAKE_BUILD_TYPE=Release -DORBCULL_WINE_PREFIX=$(WINE_PREFIX) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(WINDOWS_DIR) -j $(JOBS) --target orbcull orbcull-import

# The unit tests built for Windows, then the end-to-end tests that are not
# POSIX-only against orbcull.exe, all under wine. One wine server of the
# prefix serves from the first test program to the last (and half a minute
# after, should a step fail), so that each program does not start one of
# its own: a server and wine's own services started by a test program would
# keep the handles it inherited, a test runner's pipe among them, and the
# runner would wait for their end. Started here from a program that has no
# such handles, they hold none. Wine very rarely fails to start a program
# (exit code 1 before it runs): a unit test that fails is run once more,
# and the end-to-end tests' runner starts the tool again itself.
check-windows: windows wine-prerequisites
	@test -d $(WINE_PREFIX) || { echo "Creating the wine prefix $(WINE_PREFIX) ..."; \
	  $(WINE_ENV) wineboot -i >/dev/null 2>&1; }
	@$(WINE_ENV) wineserver -k >/dev/null 2>&1 || true; $(WINE_ENV) wineserver -w
	@$(WINE_ENV) wineserver -p30 </dev/null >/dev/null 2>&1
	@$(WINE_ENV) wine cmd /c exit </dev/null >/dev/null 2>&1
	@echo "Building the Windows tests in $(WINDOWS_DIR) ..."
	@$(WINE_ENV) cmake --build $(WINDOWS_DIR) -j $(JOBS)
	@echo "Building the end-to-end tests for orbcull.exe in $(WINDOWS_HOST) ..."
	@cmake -S . -B $(WINDOWS_HOST) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DORBCULL_WINDOWS_TOOL=$(CURDIR)/$(WINDOWS_DIR)/orbcull.exe \
	  -DORBCULL_WINDOWS_HELPER=$(CURDIR)/$(WINDOWS_DIR)/win32_helper.exe \
	  -DORBCULL_WINE_PREFIX=$(WINE_PREFIX) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(WINDOWS_HOST) -j $(JOBS) --target e2e_test
	$(call run_tests,$(WINDOWS_DIR),$(WINE_ENV),--repeat until-pass:2)
	$(call run_tests,$(WINDOWS_HOST),,-L e2e)
	@$(WINE_ENV) wineserver -k >/dev/null 2>&1 || true
	@units=$$(cd $(WINDOWS_DIR) && ctest -N | sed -n 's/^Total Tests: //p'); \
	  e2e=$$(cd $(WINDOWS_HOST) && ctest -N -L e2e | sed -n 's/^Total Tests: //p'); \
	  echo; \
	  echo "make check-windows passed: $$units unit tests of the Windows build's code and" \
	       "$$e2e end-to-end tests against orbcull.exe and orbcull-import.exe, under wine."

# make install into a fresh prefix yields a working, stripped tool and a
# manual page that renders without a warning.
install-check:
	@rm -rf $(BUILD)/install-check
	@$(MAKE) install PREFIX=$(CURDIR)/$(BUILD)/install-check >/dev/null
	@cmake -DPREFIX=$(CURDIR)/$(BUILD)/install-check -P tests/install_check.cmake
	@rm -rf $(BUILD)/install-check
	@echo "install-check: make install gives stripped bin/orbcull and bin/orbcull-import" \
	      "and their manual pages, which render without a warning"

# The tool's output goes to a file and is shown from there: on a terminal
# each run would clear the screen and wipe what came before.
define demo_run
	@echo "=== $(1): $(BUILD)/orbcull $(DEMO_DIR) 12"
	@code=0; $(BUILD)/orbcull $(DEMO_DIR) 12 >$(BUILD)/demo-run.txt || code=$$?; \
	  cat $(BUILD)/demo-run.txt; echo "(exit code $$code)"
endef

demo: all
	@rm -rf $(DEMO_DIR) && mkdir -p $(DEMO_DIR)
	@$(BUILD)/make_sample_db $(DEMO_DIR)/SATEL.DAT
	@echo "A sample database of a dozen satellites in $(DEMO_DIR)/SATEL.DAT; each run keeps"
	@echo "the element sets of the last 12 months. Stage 1 prints one mark per record:"
	@echo "  *  a satellite taken into the list"
	@echo "  #  a later element set that replaced the one taken for its catalog number"
	@echo "  .  a record left out: too old, not later than the one taken, or one that"
	@echo "     could not be read; also the mark of a fragment shorter than a record"
	@echo "     at the end of the database"
	$(call demo_run,First run)
	@echo "=== Directory after the first run: one sheet per satellite kept, dated"
	@echo "    from its record; the old database is now SATEL.B00"
	@ls -l $(DEMO_DIR)
	$(call demo_run,Second run)
	@echo "=== Directory after the second run: no sheet rewritten (same dates), the"
	@echo "    backups moved one slot (SATEL.B01 is the sample), SATEL.DAT written anew"
	@ls -l $(DEMO_DIR)

# make demo as the README gives it, its output kept in a file: both runs
# end with exit code 0.
demo-check:
	@$(MAKE) demo >$(BUILD)/demo-check.txt 2>&1 || { cat $(BUILD)/demo-check.txt; exit 1; }
	@test "$$(grep -c '^(exit code 0)' $(BUILD)/demo-check.txt)" = 2 \
	  || { cat $(BUILD)/demo-check.txt; echo "demo-check: a run of make demo failed"; exit 1; }
	@echo "demo-check: both runs of make demo end with exit code 0" \
	      "(its output in $(BUILD)/demo-check.txt)"

bench: prerequisites
	@echo "Building the benchmark in $(BENCH_DIR) ..."
	@cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DORBCULL_TESTS=OFF \
	  -DORBCULL_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@echo "Benchmark: about 5 to 6 minutes on a fast SSD, longer on a slower disk;"
	@echo "the figures of each database size show when that size is done."
	@$(BENCH_DIR)/bench/orbcull_bench

# The fuzz target of whole runs, built with clang, libFuzzer and the sanitizers.
fuzz-target: test-prerequisites
	@echo "Building the fuzz target in $(FUZZ_DIR) ..."
	@cmake -S . -B $(FUZZ_DIR) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBCULL_FUZZ=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target orbcull_fuzz

# New inputs go to build/fuzz/corpus; an input that fails is written to
# build/fuzz/ and belongs in fuzz/corpus once its fault is fixed.
fuzz: fuzz-target
	@mkdir -p $(FUZZ_DIR)/corpus
	$(FUZZ_DIR)/fuzz/orbcull_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=10000 -timeout=10 \
	  $(if $(filter-out 1,$(FUZZ_JOBS)),-fork=$(FUZZ_JOBS)) -dict=fuzz/orbcull.dict \
	  -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_DIR)/corpus fuzz/corpus

install: all
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

format:
	clang-format -i $(FORMAT_SOURCES)

# Fails, naming each place, where clang-format would change a file.
format-check: test-prerequisites
	@echo "Checking the format of the sources with clang-format ..."
	@clang-format --dry-run -Werror $(FORMAT_SOURCES)

# The modules stand on each other bottom-up (tools/check_layering.cmake);
# its own test, among the tests, shows it failing on planted includes.
layering-check: prerequisites
	@echo "Checking the layering of the modules ..."
	@cmake -DSOURCE_DIR=$(CURDIR) -P tools/check_layering.cmake

clean:
	rm -rf $(BUILD) $(WINDOWS_DIR)
