# The two commands of the project: `make run` and `make test`. Both install
# what is missing (as root), configure and build first.
MPI ?= mpich
NP ?= $(shell nproc)
DIR ?= $(CURDIR)/run
BUILD_DIR ?= $(CURDIR)/build/$(MPI)
CMAKE_FLAGS ?=

.PHONY: all deps build run test bench format clean

all: build

deps:
	@sh scripts/install-deps.sh $(MPI)

build: deps
	cmake -S . -B $(BUILD_DIR) -DQUELVARIC_MPI=$(MPI) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(shell nproc)

run: build
	@mkdir -p "$(DIR)"
	cd "$(DIR)" && $$(cat "$(BUILD_DIR)/launcher") -n $(NP) "$(BUILD_DIR)/quelvaric"

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j 2

# Compares the measurement loops with minimal ones and reports the peak
# memory of every process of a full run (a minute or two).
bench: build
	cmake --build $(BUILD_DIR) --target bench_passes peak_memory
	$$(cat "$(BUILD_DIR)/launcher") -n 2 "$(BUILD_DIR)/bench/bench_passes"
	@mkdir -p "$(DIR)"
	cd "$(DIR)" && $$(cat "$(BUILD_DIR)/launcher") -n 3 "$(BUILD_DIR)/bench/peak_memory" "$(BUILD_DIR)/quelvaric" </dev/null >/dev/null

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
