# Front door. Every build is a preset of the one CMake project
# (CMakePresets.json), each in a folder of its own: build/ (default),
# build-release/, build-asan/, build-tsan/, build-fuzz/, build-windows/. Each target installs
# missing packages first (packages/debian.txt; apt-get when run as root).

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# How many compile jobs and test processes the presets run at once.
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

# The builds below run make again under cmake; their "Entering directory"
# lines would bury what the build says.
MAKEFLAGS += --no-print-directory

GLTF_VALIDATOR := tools/gltf-validator

.PHONY: all deps build demo test release valgrind bench clean windows asan tsan fuzz install

all: build

# The build packages and the report tests' viewers, and the glTF validator's
# npm package when it is not installed yet (npm ci needs the registry; an
# installed copy needs nothing).
deps:
	@packages/install.sh build report
	@if [ -f $(GLTF_VALIDATOR)/package.json ] && \
	    ! [ $(GLTF_VALIDATOR)/node_modules/.package-lock.json -nt $(GLTF_VALIDATOR)/package-lock.json ]; then \
	  if command -v npm >/dev/null; then \
	    echo "installing the glTF validator ($(GLTF_VALIDATOR))"; \
	    npm ci --prefix $(GLTF_VALIDATOR) --no-audit --no-fund --loglevel=error || exit 1; \
	  else \
	    echo "npm not found: the glTF validator in $(GLTF_VALIDATOR) is not installed"; \
	  fi; \
	fi

build: deps
	cmake --preset default
	cmake --build --preset default

demo: build
	@mkdir -p out
	build/lightprofile render scenes/office.json -o out/demo.png --bounces 2 --samples 64 --log out/demo.log
	build/lightprofile illuminance scenes/office.json --grid "desk plane" --bounces 2 \
	    -o out/demo_lux.png --json --quiet > out/demo_lux.json
	@echo "demo image: $(CURDIR)/out/demo.png, lux map of the desk plane: out/demo_lux.png (figures: out/demo_lux.json)"


# Everything but the slow checks, which `make valgrind` runs.
test: deps
	cmake --workflow --preset default

# The suite in a Release (-O3) build, in build-release/: what a user's or
# packager's configure compiles.
release: deps
	cmake --workflow --preset release

# Every memcheck run, the full-size demo render among them.
valgrind: deps
	cmake --workflow --preset valgrind

# The benchmarks (built by `build`, never run by ctest); Google Benchmark's JSON
# in build/bench.json. Targets and last figures: bench/README.md.
bench: build
	build/bench/lightprofile_bench --benchmark_out=build/bench.json --benchmark_out_format=json

# Sanitizer suites. The first report ends the test that made it.
asan: deps
	cmake --workflow --preset asan

# The concurrency tests only.
tsan: deps
	cmake --workflow --preset tsan

# jupo_lightprofile.dll and the library's tests, cross-built with mingw-w64
# and run under wine.
windows:
	@packages/install.sh windows
	cmake --workflow --preset windows

# libFuzzer runs of the IES, EULUMDAT and scene readers, FUZZ_SECONDS each
# (default 60); fails on any crash, leak, timeout or OOM. See fuzz/run.sh.
fuzz: deps
	fuzz/run.sh $(FUZZ_SECONDS)

# bin/lightprofile, lib/jupo_lightprofile/jupo_lightprofile.so (the shader
# folder), include/jupo_lightprofile/, share/doc/jupo_lightprofile/ and the
# example scenes in share/jupo_lightprofile/examples/ under PREFIX.
PREFIX ?= /usr/local
install: build
	cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-release build-asan build-tsan build-fuzz build-windows out
