# The project's two commands: `make run` runs the benchmark, `make test`
# passes the tests. Both install what is missing (as root) and build first.
#
#   make run [NP=<processes>] [DIR=<working folder>] [MPI=mpich|openmpi|env]
#   make test [MPI=mpich|openmpi]
#   make install [PREFIX=/opt/quelvaric/<version>]    make uninstall [PREFIX=...]
#   make package (a .deb, an RPM)
#   make docs (the manual, in build/site)
#
# MPI=env builds with the MPI that the environment provides (wrappers on
# PATH, MPI_HOME); on Debian, where apt-get is, MPICH is the default.
# DEPS=none skips the package check; CMAKE_ARGS=... goes to CMake.
MPI ?= $(if $(shell command -v apt-get),mpich,env)
NP ?= $(shell nproc)
DIR ?= $(CURDIR)/run
DEPS ?= apt
CMAKE_ARGS ?=
PREFIX ?= /usr/local
# This project's own builds treat warnings as errors; a plain cmake does not.
PROJECT_FLAGS := -DQUELVARIC_WARNINGS_AS_ERRORS=ON
BUILD_ROOT := $(CURDIR)/build
BUILD_DIR := $(BUILD_ROOT)/$(MPI)
MPI_OPTION := $(if $(filter env,$(MPI)),,-DQUELVARIC_MPI=$(MPI))
INSTALL_DEPS := $(if $(filter none,$(DEPS)),@true,@sh scripts/install-deps.sh)
SANITIZE_DIR := $(BUILD_ROOT)/$(MPI)-sanitize
OTHER_MPI := $(if $(filter mpich,$(MPI)),openmpi,mpich)
LAUNCH = "$(BUILD_DIR)/launcher"
BENCH_TARGETS := bench_passes progress_passes peak_memory outside_loop outside_loop_mpi

.PHONY: all deps build run install uninstall package docs test test-full test-fast test-sanitize test-thread test-cluster test-windows test-install fuzz bench bench-scale bench-report format lint clean

all: build

deps:
	$(INSTALL_DEPS) $(MPI) report

build: deps
	cmake -S . -B "$(BUILD_DIR)" $(MPI_OPTION) $(PROJECT_FLAGS) $(CMAKE_ARGS)
	cmake --build "$(BUILD_DIR)" -j $(shell nproc)

run: build
	@mkdir -p "$(DIR)"
	cd "$(DIR)" && $(LAUNCH) -n $(NP) "$(BUILD_DIR)/quelvaric"

# The programs, the launcher, man pages, documents, module files and the
# batch script under PREFIX (DESTDIR=... stages them for a package), from a
# build of its own that makes only what is installed: no tests.
INSTALL_BUILD_DIR := $(BUILD_ROOT)/$(MPI)-install
install: deps
	cmake -S . -B "$(INSTALL_BUILD_DIR)" $(MPI_OPTION) $(PROJECT_FLAGS) -DBUILD_TESTING=OFF $(CMAKE_ARGS)
	cmake --build "$(INSTALL_BUILD_DIR)" -j $(shell nproc)
	cmake --install "$(INSTALL_BUILD_DIR)" --prefix "$(PREFIX)"

# What the last `make install` put under PREFIX (with DESTDIR, if it had
# one), as its manifest lists it, and the folders that leaves empty.
uninstall:
	sh scripts/uninstall.sh "$(INSTALL_BUILD_DIR)/install_manifest.txt" "$(DESTDIR)$(PREFIX)"

# A Debian package and, where rpmbuild is, an RPM, quelvaric-<mpi>, of a
# Release build without tests, in that build's folder.
PACKAGE_BUILD_DIR := $(BUILD_ROOT)/$(MPI)-package
package: deps
	cmake -S . -B "$(PACKAGE_BUILD_DIR)" $(MPI_OPTION) $(PROJECT_FLAGS) -DCMAKE_BUILD_TYPE=Release \
	  -DBUILD_TESTING=OFF $(CMAKE_ARGS)
	cmake --build "$(PACKAGE_BUILD_DIR)" -j $(shell nproc)
	cd "$(PACKAGE_BUILD_DIR)" && cpack -G DEB
	@if command -v rpmbuild >/dev/null 2>&1; then cd "$(PACKAGE_BUILD_DIR)" && cpack -G RPM; \
	  else echo "make package: no rpmbuild (Debian package rpm), so no RPM" >&2; fi

# The manual as a site in build/site (MkDocs, warnings as errors), and every
# link and anchor in it and in README checked; README and every chapter
# rendered as a Git host shows them, every heading a heading and every
# fence closed; each checker shown the faults it must find.
SITE_DIR := $(BUILD_ROOT)/site
docs:
	$(INSTALL_DEPS) docs
	mkdocs build --strict --quiet --site-dir "$(SITE_DIR)"
	python3 tests/docs/check_links.py "$(SITE_DIR)" README.md
	sh tests/docs/check_links_test.sh
	@if [ -n "$$(find "$(SITE_DIR)" -name '*.in')" ]; then echo "make docs: templates in the site" >&2; exit 1; fi
	python3 tests/docs/check_render.py README.md docs/*.md
	sh tests/docs/check_render_test.sh

# Everything under the chosen MPI, the fast suite under the other one and
# with sanitizers, and the Windows branch of the platform unit.
test:
	$(INSTALL_DEPS) mpich openmpi report windows fuzz browser schema cluster install docs
	$(MAKE) lint
	$(MAKE) docs
	$(MAKE) test-full
	$(MAKE) test-fast MPI=$(OTHER_MPI)
	$(MAKE) test-sanitize
	$(MAKE) test-thread
	$(MAKE) test-cluster
	$(MAKE) test-windows
	$(MAKE) test-install
	$(MAKE) fuzz FUZZ_SECONDS=20

# Every header alone against its layer's view, and the benchmarks, built
# (not run): their compile-time checks hold.
test-full: build
	cmake --build "$(BUILD_DIR)" -j $(shell nproc) --target header_checks $(BENCH_TARGETS)
	cd "$(BUILD_DIR)" && ctest --output-on-failure -j 2

test-fast: build
	cd "$(BUILD_DIR)" && ctest --output-on-failure -j 2 -LE slow

# Across the hosts of an emulated cluster, with both MPIs, and under Slurm:
# root only, each skipped with its reason elsewhere.
CLUSTER_TEST = sh -c '"$$@"; status=$$?; [ $$status -eq 77 ] || exit $$status' run
test-cluster:
	$(MAKE) build MPI=mpich DEPS=none
	$(MAKE) build MPI=openmpi DEPS=none
	$(CLUSTER_TEST) tests/cluster/hosts_test.sh "$(BUILD_ROOT)/mpich" "$(BUILD_ROOT)/openmpi" --full
	$(CLUSTER_TEST) tests/cluster/slurm_test.sh "$(BUILD_ROOT)/mpich" "$(BUILD_ROOT)/openmpi"

# Leaks inside the MPI library are its own; the project's are reported.
# hwloc, under MPICH, unloads a plugin that leaked before the leak check
# runs, which leaves nothing to suppress by name: it loads none here.
# A block too large to allocate is a case the program handles (new returns
# null), so the allocator may return null instead of aborting.
test-sanitize: deps
	cmake -S . -B "$(SANITIZE_DIR)" $(MPI_OPTION) $(PROJECT_FLAGS) $(CMAKE_ARGS) -DQUELVARIC_SANITIZE=ON
	cmake --build "$(SANITIZE_DIR)" -j $(shell nproc)
	cd "$(SANITIZE_DIR)" && \
	  HWLOC_PLUGINS_PATH=/nonexistent ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer-suppressions.txt:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j 2 -LE slow

# The progress lines' threads under ThreadSanitizer: their unit tests and a
# small job of three processes (tests/thread_test.sh).
THREAD_DIR := $(BUILD_ROOT)/$(MPI)-thread
test-thread: build
	cmake -S . -B "$(THREAD_DIR)" $(MPI_OPTION) $(PROJECT_FLAGS) $(CMAKE_ARGS) -DQUELVARIC_SANITIZE_THREADS=ON
	cmake --build "$(THREAD_DIR)" -j $(shell nproc) --target unit_tests quelvaric_small
	sh tests/thread_test.sh "$(THREAD_DIR)" "$(BUILD_DIR)/launcher"

# The Windows branch of the platform layer and the whole program, built
# against MS-MPI's interface with MinGW-w64 and run under wine as far as
# they run without MS-MPI's runtime.
test-windows:
	$(INSTALL_DEPS) windows
	sh tests/windows/windows_test.sh "$(BUILD_ROOT)/windows" "$(BUILD_ROOT)/mpich/quelvaric-report"

# The installed tree, from a build of its own that is removed first: the
# module file, the man pages, a job through the installed launcher, and the
# Debian package installed into a throwaway root. Skips with its reason
# where Lmod or dpkg is missing.
test-install:
	$(CLUSTER_TEST) tests/install/install_test.sh "$(CURDIR)" $(MPI)

# Fuzzes quelvaric-report's reading of results files with libFuzzer, from
# the fixtures of real runs; new inputs go to build/fuzz/corpus.
FUZZ_SECONDS ?= 300
FUZZ_DIR := $(BUILD_ROOT)/fuzz
TOOL_SOURCES := $(filter-out src/tool/command/%,$(wildcard src/tool/*/*.cpp)) \
  $(wildcard src/platform/*.cpp src/platform/posix/*.cpp)
fuzz: build
	$(INSTALL_DEPS) fuzz
	@mkdir -p "$(FUZZ_DIR)/corpus"
	clang++ -std=c++17 -g -O1 -Wall -Wextra -Werror -fsanitize=fuzzer,address,undefined \
	  -fno-sanitize-recover=undefined -Isrc -I"$(BUILD_DIR)/generated" fuzz/results_parser_fuzz.cpp \
	  $(TOOL_SOURCES) \
	  -o "$(FUZZ_DIR)/results_parser_fuzz"
	clang++ -std=c++17 -Wall -Wextra -Werror -Isrc fuzz/measurement_dict.cpp -o "$(FUZZ_DIR)/measurement_dict"
	{ cat fuzz/results.dict; "$(FUZZ_DIR)/measurement_dict"; } > "$(FUZZ_DIR)/results.dict"
	"$(FUZZ_DIR)/results_parser_fuzz" -max_total_time=$(FUZZ_SECONDS) -dict="$(FUZZ_DIR)/results.dict" \
	  -max_len=16384 -print_final_stats=1 "$(FUZZ_DIR)/corpus" tests/fixtures

# Compares the measurement loops with minimal ones, the passes with progress
# lines on and off, whole runs with progress on, off and off again as a
# control (about twelve minutes), reports the peak memory of every process
# of a full run, and times the character passes' calls in processes with
# and without MPI (bench/outside.sh; about twenty minutes in all).
bench: build
	cmake --build "$(BUILD_DIR)" --target $(BENCH_TARGETS)
	$(LAUNCH) -n 2 "$(BUILD_DIR)/bench/bench_passes"
	@mkdir -p "$(DIR)"
	$(LAUNCH) -n 1 "$(BUILD_DIR)/bench/progress_passes" 2>"$(DIR)/progress-bench.err"
	$(LAUNCH) -n 2 "$(BUILD_DIR)/bench/progress_passes" 2>>"$(DIR)/progress-bench.err"
	@echo "  ($$(grep -c '^quelvaric: progress: ' "$(DIR)/progress-bench.err") progress lines printed meanwhile, in $(DIR)/progress-bench.err)"
	sh bench/progress_cost.sh "$(BUILD_DIR)"
	cd "$(DIR)" && $(LAUNCH) -n 3 "$(BUILD_DIR)/bench/peak_memory" "$(BUILD_DIR)/quelvaric" </dev/null >/dev/null
	if [ -x "$(BUILD_ROOT)/$(OTHER_MPI)/launcher" ]; then \
	  cmake --build "$(BUILD_ROOT)/$(OTHER_MPI)" --target outside_loop outside_loop_mpi && \
	  sh bench/outside.sh "$(BUILD_DIR)" "$(BUILD_ROOT)/$(OTHER_MPI)"; \
	else sh bench/outside.sh "$(BUILD_DIR)"; fi

# Whole runs at the small workload with 64, 256 and 512 processes (or
# SCALE="<counts>"): wall time and peak memory, of rank 0 and summed.
bench-scale: build
	cmake --build "$(BUILD_DIR)" --target peak_memory quelvaric_small
	sh bench/scale.sh "$(BUILD_DIR)" $(SCALE)

# quelvaric-report at scale: a pair of 4096-process runs and 10,000 runs
# (or RUNS=), wall time and peak memory per command.
bench-report: build
	sh bench/report_scale.sh "$(BUILD_DIR)" $(RUNS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' ':!third_party')

# clang-tidy with the checks of .clang-tidy over the sources, and a check
# that every file is formatted as clang-format would.
LINT_DIR := $(BUILD_ROOT)/lint
lint: deps
	cmake -S . -B "$(LINT_DIR)" $(MPI_OPTION) $(PROJECT_FLAGS) $(CMAKE_ARGS) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
	run-clang-tidy -p "$(LINT_DIR)" -quiet $$(git ls-files 'src/*.cpp')
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h' ':!third_party')

clean:
	rm -rf "$(BUILD_ROOT)"
