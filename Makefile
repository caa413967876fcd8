# Front door: `make demo` and `make test`. Both install missing build
# dependencies first (apt-get when run as root) and build into build/.

BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
DEB_PKGS := cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            nlohmann-json3-dev libcli11-dev libpng-dev libcairo2-dev fonts-dejavu-core \
            libfmt-dev libexpected-dev libembree-dev libtinygltf-dev libopenexr-dev libtbb-dev

.PHONY: all deps build demo test bench clean windows asan tsan fuzz install

all: build

deps:
	@missing=""; for p in $(DEB_PKGS); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing >/dev/null || exit 1; \
	  else \
	    echo "missing build dependencies; install them with:"; \
	    echo "  sudo apt-get install$$missing"; exit 1; \
	  fi; \
	fi

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@mkdir -p out
	$(BUILD)/lightprofile render scenes/office.glb -o out/demo.png --exposure -1 --log out/demo.log
	@echo "demo image: $(CURDIR)/out/demo.png (info log: out/demo.log)"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The benchmarks (built by `build`, never run by ctest); Google Benchmark's JSON
# in $(BUILD)/bench.json. Targets and last figures: bench/README.md.
bench: build
	$(BUILD)/bench/lightprofile_bench --benchmark_out=$(BUILD)/bench.json --benchmark_out_format=json

# jupo_lightprofile.dll and the library's tests, cross-built with mingw-w64
# into build-windows/ and run under wine.
windows:
	JOBS=$(JOBS) windows/build-and-test.sh build-windows

# bin/lightprofile, lib/jupo_lightprofile/jupo_lightprofile.so (the shader
# folder), include/jupo_lightprofile/ and share/doc/jupo_lightprofile/ under PREFIX.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) out

# Sanitizer suites, each in a build folder of its own. The first report
# ends the test that made it.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1 \
                LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer.supp:print_suppressions=0 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp
# The concurrency tests: what ThreadSanitizer runs, and the programs they are in.
TSAN_TESTS   := Thread|Concurr
TSAN_TARGETS := test_binding test_concurrency_stress test_render_command test_raycast_render test_triangle_geometry

asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DJUPO_SANITIZE=address;undefined"
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJUPO_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSAN_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# libFuzzer runs of the IES, EULUMDAT and scene readers, FUZZ_SECONDS each (default 60), built
# with clang in build-fuzz/; fails on any crash, leak, timeout or OOM. See fuzz/run.sh.
fuzz: deps
	fuzz/run.sh $(FUZZ_SECONDS)
