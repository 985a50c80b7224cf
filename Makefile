# Thin wrapper over CMake. `make run` builds and starts the demo game; `make test`
# builds the sanitizer and the normal configuration and runs every test in both.
JOBS ?= $(shell nproc)
RELEASE := build/release
ASAN := build/asan
TSAN := build/tsan
FUZZ := build/fuzz

.PHONY: setup build run test tsan-test bench clean

setup:
	@bash scripts/setup.sh

$(RELEASE)/build.ninja: | setup
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN)/build.ninja: | setup
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	    -DLUMENO_SANITIZE=ON -DLUMENO_HEAP_ONLY=ON -DLUMENO_BENCH=OFF

build: setup $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)

run: build
	$(RELEASE)/tools/make_demo $(RELEASE)/demo/data.win
	bash scripts/with-display.sh $(RELEASE)/lumeno -game $(RELEASE)/demo/data.win

# The fuzz programs (clang, libFuzzer) as scripts/fuzz.sh builds them.
$(FUZZ)/build.ninja: | setup
	cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMENO_FUZZ=ON -DLUMENO_BENCH=OFF

test: setup $(RELEASE)/build.ninja $(ASAN)/build.ninja $(FUZZ)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)
	cmake --build $(RELEASE) -j $(JOBS)
	cmake --build $(FUZZ) -j $(JOBS)
	bash scripts/replay-fuzz-seeds.sh $(FUZZ)
	bash scripts/with-display.sh bash scripts/run-tests.sh $(ASAN) $(RELEASE)

$(TSAN)/build.ninja: | setup
	cmake -S . -B $(TSAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	    -DLUMENO_TSAN=ON -DLUMENO_HEAP_ONLY=ON -DLUMENO_BENCH=OFF

# The collector's tests (its thread frees objects beside the game) under ThreadSanitizer.
tsan-test: setup $(TSAN)/build.ninja
	cmake --build $(TSAN) -j $(JOBS) --target value_tests ds_tests
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN) -R '^(GC|DsAsyncMap|DsNative|DsMutex)' --output-on-failure --timeout 300

bench: build
	bash scripts/run-bench.sh $(RELEASE)

clean:
	rm -rf build
