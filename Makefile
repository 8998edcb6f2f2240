# The few commands people type. Every target sets up what is missing first.
PYTHON := /usr/bin/python3
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 6
FUZZ_TARGETS ?=

export CCACHE_BASEDIR := $(CURDIR)

.PHONY: deps build test demo bench fuzz clean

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
	@echo "== bench/chemstation_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/chemstation_bench.py
	@echo "== bench/tiff_open_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/tiff_open_bench.py
	@echo "== bench/plane_speed.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/plane_speed.py
	@echo "== bench/qpcr_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/qpcr_bench.py
	@echo "== bench/qpcr_export_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/qpcr_export_bench.py
	@echo "== bench/qpcr_analysis_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/qpcr_analysis_bench.py
	@echo "== bench/assay_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/assay_bench.py
	@echo "== bench/assay_fit_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/assay_fit_bench.py
	@echo "== bench/gating_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/gating_bench.py
	@echo "== bench/explain_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/explain_bench.py
	@echo "== bench/dcimg_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/dcimg_bench.py
	@echo "== bench/diffraction_epr_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/diffraction_epr_bench.py
	@echo "== bench/openlab_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/openlab_bench.py
	@echo "== bench/arrow_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/arrow_bench.py
	@echo "== bench/ephys_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/ephys_bench.py
	@echo "== bench/fcs_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/fcs_bench.py
	@echo "== bench/thermo_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/thermo_bench.py
	@echo "== bench/omezarr_export_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/omezarr_export_bench.py
	@echo "== bench/quant_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/quant_bench.py
	@echo "== bench/mzml_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/mzml_bench.py
	@echo "== bench/mzml_export_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/mzml_export_bench.py
	@echo "== bench/bruker_nmr_bench.py"; PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) bench/bruker_nmr_bench.py

# Builds the libFuzzer targets (Clang 14) and runs each for FUZZ_SECONDS, FUZZ_JOBS at once:
# FUZZ_SECONDS=600 make fuzz; FUZZ_TARGETS="json_fuzzer zip_fuzzer=300" picks targets.
fuzz: deps
	@cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
		-DTW_FUZZ=ON -DTW_BUILD_TESTS=OFF -DTW_BUILD_MODULE=OFF -DPython3_EXECUTABLE=$(PYTHON) >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzzers
	@fuzz/run_fuzzers.sh $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz
