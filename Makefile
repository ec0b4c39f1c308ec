# Entry point: `make test` builds everything and runs every test through CTest.
BUILD     ?= build
JOBS      ?= $(shell nproc)
BUILDTYPE ?= RelWithDebInfo
FUZZ_TIME    ?= 3600
FUZZ_SMOKE   ?= 60
FUZZ_WORKERS ?= $(shell n=$$(nproc); echo $$(( n < 8 ? n : 8 )))

# Every target is phony: folders of the same name (demo/, bench/) must not stand in for them.
.PHONY: demo test build deps example python sanitize tsan clean bench reliability fuzz screenshots

# The demo program, started in a folder of its own (demo-data/): the first start offers to
# create the customer and the order Fileblock there.
demo: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILDTYPE)
	cmake --build $(BUILD) -j $(JOBS) --target tamblin-demo
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY$$QT_QPA_PLATFORM" ]; then \
	  echo "make demo: no display here; run it on a desktop, or under a virtual X server with 'xvfb-run make demo' (scripts/screenshot takes headless pictures of it)"; \
	  exit 1; fi
	mkdir -p demo-data
	cd demo-data && $(abspath $(BUILD))/demo/tamblin-demo

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILDTYPE)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	scripts/install-deps

# The Python module (build/python/tamblin*.so, for /usr/bin/python3) and its tests.
python: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILDTYPE)
	cmake --build $(BUILD) -j $(JOBS) --target python
	cd $(BUILD) && ctest --output-on-failure -L python

# The programs in examples/ built against the installed package, as another project uses it:
# the static library (also linked into a shared object, and through pkg-config) and the
# shared one.
example: build
	examples/run-against-package $(BUILD) $(JOBS)

# The engine tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMBLIN_SANITIZE=ON -DTAMBLIN_GUI=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -L 'platform|engine|index|maintenance|reliability|browser|threading|cxx|multiuser'

# The engine and threading tests under ThreadSanitizer: calls from several threads at once
# must meet no data race.
TSAN_TESTS = engine_tests threading_tests fbtool
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBLIN_SANITIZE=thread -DTAMBLIN_GUI=OFF
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 $$TSAN_OPTIONS" ctest --output-on-failure -j $(JOBS) -L 'engine|threading|cxx'

# The reliability figures: the I/O-error, out-of-memory and crash sweeps and the fuzz corpus,
# their counts summed from the tests' output, then a fuzz run of FUZZ_SMOKE seconds.
reliability: build
	tests/reliability/report $(BUILD) $(JOBS)
	scripts/install-deps --fuzz
	tests/fuzz/run-fuzz $(FUZZ_SMOKE) $(FUZZ_WORKERS)

# Fuzzing of damaged Fileblock files (clang++, libFuzzer, ASan, UBSan) for FUZZ_TIME seconds on
# FUZZ_WORKERS workers, in build-fuzz; findings are kept in build-fuzz/findings.
fuzz:
	scripts/install-deps --fuzz
	tests/fuzz/run-fuzz $(FUZZ_TIME) $(FUZZ_WORKERS)

# The engine beside SQLite, LMDB and Kyoto Cabinet: installs the peers, builds fbbench and
# runs it (see bench/README.md). Flags go in BENCH_ARGS, e.g. make bench BENCH_ARGS="--n 100000".
bench:
	scripts/install-deps --bench
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILDTYPE)
	cmake --build $(BUILD) -j $(JOBS) --target fbbench
	$(BUILD)/bench/fbbench $(BENCH_ARGS)

# PNG pictures of fbview and of the demo's main states, taken headless, into docs/.
screenshots: build
	scripts/screenshot $(BUILD) docs

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
