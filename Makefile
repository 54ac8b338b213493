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

bench: build
	cmake --build $(BUILD_DIR) --target bench_single
	$(BUILD_DIR)/bench/bench_single

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
