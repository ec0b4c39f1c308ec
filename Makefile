# Entry point: `make test` builds everything and runs every test through CTest.
BUILD     ?= build
JOBS      ?= $(shell nproc)
BUILDTYPE ?= RelWithDebInfo

.PHONY: test build deps sanitize clean bench

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILDTYPE)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	scripts/install-deps

# The engine tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMBLIN_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -L 'platform|engine|index|maintenance'

# The engine beside SQLite, LMDB and Kyoto Cabinet: installs the peers, builds fbbench and
# runs it (see bench/README.md). Flags go in BENCH_ARGS, e.g. make bench BENCH_ARGS="--n 100000".
bench:
	scripts/install-deps --bench
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILDTYPE)
	cmake --build $(BUILD) -j $(JOBS) --target fbbench
	$(BUILD)/bench/fbbench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) build-asan
