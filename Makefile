# Two entry points: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build deps test-deps deb asan tsan bench fuzz clean

run: deps build
	scripts/run.sh $(BUILD_DIR)/Ochrella

test: test-deps build
	scripts/with-xvfb.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

deps:
	scripts/install-deps.sh

test-deps:
	scripts/install-deps.sh --test

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS)

# ochrella_<version>_amd64.deb in the build folder (CPack; see packaging/).
deb: deps build
	cd $(BUILD_DIR) && cpack -G DEB
	@ls $(BUILD_DIR)/ochrella_*_amd64.deb

# The suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
# Leak checking is off here: the framework unloads the X libraries at exit, so
# their allocations are reported without a module to attribute them to. The
# fuzz targets, which open no window, run with leak checking on.
asan: test-deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DOCHRELLA_SANITIZE=ON -DOCHRELLA_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  scripts/with-xvfb.sh ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# Built with ThreadSanitizer: every test of the layers without a display
# (the encoders, the worker pool, the batch runner, ochrella-cli's run) and
# the window's threaded parts (the photo loader and cache, the save queue,
# the panel that drives them, the preview, the batch window), chosen by
# their test programs' labels. The display runs without MIT-SHM: the X
# image the window paints is then attached with shmat, which ThreadSanitizer
# does not follow, and a worker's earlier mapping at the same address (exiv2
# maps the photos it reads) made the painting look like a race with it.
tsan: test-deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOCHRELLA_TSAN=ON -DOCHRELLA_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target ochrella_headless_tests ochrella_threaded_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp" \
	  XVFB_ARGS="-extension MIT-SHM" scripts/with-xvfb.sh ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L 'headless|threaded'

bench: test-deps build
	scripts/run-benchmarks.sh $(BUILD_DIR)

# libFuzzer targets (clang-14); replays the committed corpora. FUZZ_SECONDS=600 fuzzes for real.
fuzz: test-deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DOCHRELLA_FUZZ=ON -DOCHRELLA_TESTS=OFF -DOCHRELLA_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS)
	scripts/run-fuzzers.sh build-fuzz/fuzz $(or $(FUZZ_SECONDS),0)

clean:
	rm -rf build build-asan build-tsan build-fuzz
