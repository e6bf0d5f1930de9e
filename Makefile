# make test: install what is missing, build (plain and sanitized), run every suite.
# make demo: a throwaway realm on loopback and the main job against it.
# make fuzz FUZZ_SECONDS=N: build the fuzz targets (in the sanitized build) and run each for N seconds.
# make fuzz-long FUZZ_LONG_SECONDS=N [FUZZ_CORPUS=DIR]: every target, N seconds in all on every
#   core, over a corpus kept outside the checkout; a summary per target.

JOBS        ?= $(shell nproc)
BUILD       ?= build
ASAN_BUILD  ?= build-asan
FUZZ_BUILD  ?= $(ASAN_BUILD)
FUZZ_SECONDS ?= 10
FUZZ_LONG_SECONDS ?= 1800
FUZZ_CORPUS ?=
DEB_BUILD   ?= build-deb
CMAKE_FLAGS ?=

.PHONY: all deps build build-suite build-asan test test-plain test-asan demo fuzz fuzz-long install clean deb

all: build

deps:
	@bash scripts/install-deps

# Both builds carry line tables only (-g1): stack traces, sanitizer reports
# and profiles keep their file and line, and the build takes about a third
# less time than with full debug information (most of it for the Qt
# programs). DEBUG_FLAGS=-g gives full debug information.
DEBUG_FLAGS ?= -g1

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 $(DEBUG_FLAGS) -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $(DEBUG_FLAGS) -DNDEBUG" \
	  -DKAVTEC_LLD=ON $(CMAKE_FLAGS)

# The sanitized build is made with clang and also holds the fuzz targets
# (the library instrumented for coverage, the targets linked with the
# fuzzer), so that one build serves both the sanitized suites and the fuzz
# runs.
$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVTEC_SANITIZE=ON -DKAVTEC_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  "-DCMAKE_C_FLAGS_DEBUG=$(DEBUG_FLAGS)" "-DCMAKE_CXX_FLAGS_DEBUG=$(DEBUG_FLAGS)" -DKAVTEC_LLD=ON $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# make test builds what the suites run, not the benchmarks.
build-suite: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target kavtec_suite

test: build-suite build-asan
	@bash scripts/run-tests $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)

# Only what the demo runs: kvk and kvreg (and the libraries they load).
demo: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target kvk kvreg
	@bash scripts/demo $(BUILD)

# In the sanitized build folder, the fuzz targets are configured the way
# that build is; another FUZZ_BUILD folder is configured by scripts/fuzz.
ifeq ($(FUZZ_BUILD),$(ASAN_BUILD))
fuzz fuzz-long: $(ASAN_BUILD)/build.ninja
endif

fuzz: deps
	@bash scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-long: deps
	@bash scripts/fuzz-long $(FUZZ_BUILD) $(FUZZ_LONG_SECONDS) $(FUZZ_CORPUS)

# The Debian packages (into $(DEB_BUILD)), checked with lintian.
deb: deps
	@bash scripts/build-deb $(DEB_BUILD) $(JOBS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
