# orbcull: build, test and demo on a Debian machine.
#
#   make          build build/orbcull
#   make check    build and run every test, normally and under ASan+UBSan
#   make demo     run the tool twice on a generated sample database
#   make bench    measure full runs against plain file operations
#   make install  PREFIX=/usr/local (the default)

BUILD      := build
CHECK_DIR  := $(BUILD)/check
ASAN_DIR   := $(BUILD)/asan
BENCH_DIR  := $(BUILD)/bench
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
WERROR     ?= $(if $(CI),ON,OFF)
CMAKE_FLAGS := -DORBCULL_WERROR=$(WERROR)

BUILD_PACKAGES := build-essential cmake
TEST_PACKAGES  := libgtest-dev groff-base dosfstools

.PHONY: all check demo bench install install-check clean prerequisites \
        test-prerequisites format

all: prerequisites
	@cmake -S . -B $(BUILD) -DORBCULL_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target orbcull make_sample_db -- --no-print-directory

# Installs what is missing with apt-get when run as root; otherwise names
# the one command to run.
define require_packages
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' \
	    || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages. Run: sudo apt-get install$$missing"; exit 1; \
	  fi; \
	fi
endef

prerequisites:
	$(call require_packages,$(BUILD_PACKAGES))

test-prerequisites: prerequisites
	$(call require_packages,$(TEST_PACKAGES))

check: test-prerequisites
	cmake -S . -B $(CHECK_DIR) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(CHECK_DIR) -j $(JOBS)
	cd $(CHECK_DIR) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory install-check
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DORBCULL_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# make install into a fresh prefix yields a working tool and its manual page.
install-check:
	@rm -rf $(BUILD)/install-check
	@$(MAKE) --no-print-directory install PREFIX=$(CURDIR)/$(BUILD)/install-check >/dev/null
	@test -f $(BUILD)/install-check/share/man/man1/orbcull.1
	@code=0; $(BUILD)/install-check/bin/orbcull </dev/null >$(BUILD)/install-check/usage.txt || code=$$?; \
	  test $$code -eq 255 && grep -q 'Syntax:  ORBCULL path months' $(BUILD)/install-check/usage.txt
	@rm -rf $(BUILD)/install-check
	@echo "install-check: make install PREFIX=... gives bin/orbcull and share/man/man1/orbcull.1"

demo: all
	@rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	@$(BUILD)/make_sample_db $(BUILD)/demo/SATEL.DAT
	@echo "=== First run: build/orbcull build/demo 12"
	@$(BUILD)/orbcull $(BUILD)/demo 12; echo "(exit code $$?)"
	@echo "=== Directory after the first run"; ls -l $(BUILD)/demo
	@echo "=== Second run: build/orbcull build/demo 12"
	@$(BUILD)/orbcull $(BUILD)/demo 12; echo "(exit code $$?)"
	@echo "=== Directory after the second run: the backups moved one slot"
	@ls -l $(BUILD)/demo

bench: prerequisites
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DORBCULL_TESTS=OFF \
	  -DORBCULL_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BENCH_DIR) -j $(JOBS)
	$(BENCH_DIR)/bench/orbcull_bench

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	rm -rf $(BUILD)
