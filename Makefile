# The two commands a newcomer needs: `make run` and `make test`.
# The compiler: clang by default, since GCC 12 destroys some temporaries of a coroutine twice
# (docs/house-notes.md). COMPILER=gcc builds with GCC in a folder of its own.
COMPILER ?= clang
ifeq ($(COMPILER),gcc)
  CC_BIN := gcc
  CXX_BIN := g++
  BUILD ?= build-gcc
  ASAN_BUILD ?= build-asan-gcc
else
  CC_BIN := clang-19
  CXX_BIN := clang++-19
  BUILD ?= build
  ASAN_BUILD ?= build-asan
endif
# The sanitizer build: its own folder, the same compiler as the normal build, its flags on every C
# and C++ compile and link. clang links the sanitizers' runtime into each program; GCC's programs
# load libasan.so (tests/sanitizers/run.py handles both).
ASAN_FLAGS = -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
ASAN_CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=$(CC_BIN) -DCMAKE_CXX_COMPILER=$(CXX_BIN) \
  "-DCMAKE_C_FLAGS=$(ASAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)"
# The fuzz build: its own folder, clang with libFuzzer's coverage and both sanitizers on the whole
# core; the targets themselves link libFuzzer (fuzz/CMakeLists.txt). FUZZ_SECONDS per target.
# UBSan's function-type check is off: clang 14 cannot emit its prologue data for coroutines
# ("Cannot represent a difference across sections").
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined \
  -fno-omit-frame-pointer
FUZZ_CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQM_FUZZ=ON -DBUILD_TESTING=OFF "-DCMAKE_C_FLAGS=$(FUZZ_FLAGS)" "-DCMAKE_CXX_FLAGS=$(FUZZ_FLAGS)"
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=$(CC_BIN) -DCMAKE_CXX_COMPILER=$(CXX_BIN)

.PHONY: deps configure build run demo test bench asan fuzz clean

deps:
	scripts/install-deps

# A folder configured with another compiler is configured again, never silently kept.
# $(call configure_in,FOLDER,CMAKE FLAGS)
define configure_in
	@want=$$(readlink -f "$$(command -v $(CXX_BIN))"); \
	have=$$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' $(1)/CMakeCache.txt 2>/dev/null); \
	if [ -n "$$have" ] && [ "$$(readlink -f "$$have")" != "$$want" ]; then \
	  echo "$(1) was configured with $$have: configuring it again with $(CXX_BIN)"; \
	  rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; \
	fi; \
	test -f $(1)/build.ninja -a -f $(1)/CMakeCache.txt || cmake -S . -B $(1) $(2)
endef

configure:
	$(call configure_in,$(BUILD),$(CMAKE_FLAGS))

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: deps build
	QTWEBENGINE_DISABLE_SANDBOX=$${QTWEBENGINE_DISABLE_SANDBOX:-$$( [ "$$(id -u)" = 0 ] && echo 1 || echo 0 )} \
	  $(BUILD)/src/quenmark $(ARGS)

# The application against a local network of the test doubles on 127.0.0.1 (tests/demo): its
# settings, its chains and the windows' data stay in DEMO_DATA between runs; FRESH=1 starts chains
# and windows anew, PEERS=2 opens a second window with data of its own. Ctrl-C or closing the
# windows stops it all, after the chains are kept.
DEMO_DATA ?= $(BUILD)/demo
PEERS ?= 1
demo: deps build
	QTWEBENGINE_DISABLE_SANDBOX=$${QTWEBENGINE_DISABLE_SANDBOX:-$$( [ "$$(id -u)" = 0 ] && echo 1 || echo 0 )} \
	  $(BUILD)/tests/qm-demo-net --data $(DEMO_DATA) --windows $(PEERS) $(if $(filter 1 yes true,$(FRESH)),--fresh) \
	  --run $(BUILD)/src/quenmark -- $(ARGS)

test: deps build
	cd $(BUILD) && QTWEBENGINE_DISABLE_SANDBOX=1 ctest --output-on-failure -j $(JOBS) --timeout 600

# IDLE_WALK_MINUTES (20) is the length of the idle-cost bench's walk; 0 skips it.
bench: deps build
	for b in $(BUILD)/bench/bench_*; do $$b; done
	bench/idle_cost/run.py $(BUILD)

# Every test program as one process under AddressSanitizer and UndefinedBehaviorSanitizer, in order
# and then shuffled and repeated, with leak detection on (tests/sanitizers/run.py). Listing the
# tests while building runs without leak detection: only the runs are checked.
asan: deps
	$(call configure_in,$(ASAN_BUILD),$(ASAN_CMAKE_FLAGS))
	ASAN_OPTIONS=detect_leaks=0 cmake --build $(ASAN_BUILD) -j $(JOBS)
	tests/sanitizers/run.py $(ASAN_BUILD) -j $(JOBS)

# Each libFuzzer target of fuzz/ for FUZZ_SECONDS (60) seconds, one after another, one worker each,
# starting from the checked-in corpus; findings land in $(FUZZ_BUILD)/fuzz-findings/<target>/.
# FUZZ_TARGETS="ratchet vault" runs only those. `make test` replays the corpora without clang.
fuzz: deps
	@test -f $(FUZZ_BUILD)/build.ninja || cmake -S . -B $(FUZZ_BUILD) $(FUZZ_CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	fuzz/run.py $(FUZZ_BUILD) --seconds $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
