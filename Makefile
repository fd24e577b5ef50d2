# Thin wrapper over CMake + Ninja. `make run` starts the coordinator, `make test` runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
ARGS ?= -i

.PHONY: all build run test clean bootstrap sanitize-test bench fuzz

all: build

bootstrap:
	@command -v cmake >/dev/null && command -v ninja >/dev/null && command -v g++ >/dev/null \
	  && { [ -f /usr/include/gtest/gtest.h ] || [ -f /usr/local/include/gtest/gtest.h ]; } \
	  || bash scripts/bootstrap.sh

$(BUILD_DIR)/build.ninja: | bootstrap
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

build: bootstrap $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds the program alone, not the tests.
run: bootstrap $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target qvl
	./$(BUILD_DIR)/qvl $(ARGS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Release build of the benchmarks; BENCH_ARGS passes options (e.g. --runs 3, --scale 0.1, workload names); the Int
# loop runs again beside a started task, as a script file of the program runs (--served: in slices with a pass of
# the other tasks between them); the standard-input chain reads 1 MB of statements written first (its values go to
# /dev/null, its figure to stderr);
# PIPE_BENCH_ARGS those of the transport benchmarks (--runs, --scale), PROGRAM_BENCH_ARGS those of the program
# benchmarks (--starts, --idle-seconds, --latency-samples, --document-mb, --appends, --workload-runs,
# --workloads-only), COORDINATOR_BENCH_ARGS those of the benchmarks between coordinators (--evals, --pinned-evals,
# --idle-seconds, --stream, --runs, --pings, --in-process-only), CLIENTS_BENCH_ARGS the counts of clients waiting side
# by side (bench/clients_waiting.sh, default 10 50 100; INOTIFY_INSTANCES=128 measures at that limit,
# CLIENTS_BENCH_CPUS=0-3 pins them all to those processors, CLIENTS_BENCH_BUSY=N adds N busy loops while their
# coordinator is killed), STORM_BENCH_ARGS the clients and kills of the restart storm (bench/restart_storm.sh, default
# 20 150; LINES=N lines a request). strace and python3 are used when present.
bench: bootstrap $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target qvl qvl_bench qvl_pipe_bench qvl_program_bench qvl_coordinator_bench
	./$(BUILD_DIR)/qvl_bench $(BENCH_ARGS)
	./$(BUILD_DIR)/qvl_bench --served $(BENCH_ARGS) "while loop"
	./$(BUILD_DIR)/qvl_bench --write-statements $(BUILD_DIR)/bench_statements.qvs
	./$(BUILD_DIR)/qvl_bench --stdin-chain < $(BUILD_DIR)/bench_statements.qvs > /dev/null
	./$(BUILD_DIR)/qvl_pipe_bench $(PIPE_BENCH_ARGS)
	./$(BUILD_DIR)/qvl_program_bench ./$(BUILD_DIR)/qvl $(PROGRAM_BENCH_ARGS)
	./$(BUILD_DIR)/qvl_coordinator_bench ./$(BUILD_DIR)/qvl $(COORDINATOR_BENCH_ARGS)
	CPUS="$(CLIENTS_BENCH_CPUS)" BUSY="$(or $(CLIENTS_BENCH_BUSY),0)" bench/clients_waiting.sh ./$(BUILD_DIR)/qvl $(CLIENTS_BENCH_ARGS)
	bench/restart_storm.sh ./$(BUILD_DIR)/qvl $(STORM_BENCH_ARGS)

# libFuzzer targets (clang++ only), each run FUZZ_SECONDS seconds; see fuzz/run.sh.
FUZZ_SECONDS ?= 60
fuzz: bootstrap
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang++"; exit 1; }
	CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVL_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target qvl_fuzz_targets
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

sanitize-test:
	$(MAKE) test BUILD_DIR=build-asan BUILD_TYPE=Debug CMAKE_ARGS=-DQVL_SANITIZE=ON

clean:
	rm -rf build build-asan build-fuzz
