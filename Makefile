# The few commands people type. Every target sets up what is missing first.
PYTHON := /usr/bin/python3
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

export CCACHE_BASEDIR := $(CURDIR)

.PHONY: deps build test demo bench clean

deps:
	@scripts/setup

$(BUILD)/build.ninja: | deps
	@cmake -S . -B $(BUILD) -G Ninja -DPython3_EXECUTABLE=$(PYTHON) $(CMAKE_FLAGS) >/dev/null

build: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@PYTHONPATH=$(CURDIR)/$(BUILD)/python-test $(PYTHON) -m pytest -q tests

demo: build
	@PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) scripts/demo.py

bench: build
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_BENCH=ON \
		-DTW_BUILD_TESTS=OFF -DPython3_EXECUTABLE=$(PYTHON) >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/*_bench; do echo "== $$b"; $$b; done
	@echo "== bench/binding_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python-test $(PYTHON) bench/binding_bench.py

clean:
	rm -rf $(BUILD) $(BUILD)-bench
