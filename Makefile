# A thin front for the CMake presets. `make help` lists the commands.

PYTHON := /usr/bin/python3 -B
SOURCES = $(wildcard $(shell git ls-files -co --exclude-standard '*.h' '*.cpp'))
FUZZ_SECONDS := 600
FUZZ_JOBS := 0

.PHONY: all run test bench fwts fuzz format lint clean help packages
.NOTPARALLEL:

all: build-firmware ## Build the flash files and the images

run: build-firmware ## Start the machine on this terminal; DISK=file boots that disk, GRAPHICS=1 adds a screen
	@tools/run/run-machine

test: build-firmware build-hosted debian-files ## Build, check the style and run every test
	@$(PYTHON) tests/run.py

bench: build-firmware build-bench ## Measure speed and memory against their targets: everything, or BENCHMARKS="a b"
	@$(PYTHON) bench/run.py $(BENCHMARKS)

fwts: build-firmware debian-files ## Boot Linux on the firmware and run the Firmware Test Suite there; ACCEL=kvm for KVM
	@$(PYTHON) -m tests.fwts.run

fuzz: TARGETS = $(FUZZERS:%=fuzz_%)
fuzz: build-fuzz ## Search for bad inputs: every fuzzer, or FUZZERS="a b", for FUZZ_SECONDS each, FUZZ_JOBS at once
	@$(PYTHON) tests/fuzz/search.py $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZERS)

format: packages ## Format the sources
	@clang-format-19 -i $(SOURCES)

lint: build-firmware ## Run clang-tidy over the firmware
	@run-clang-tidy-19 -quiet -p build/firmware '^$(CURDIR)/(?!build/).*\.cpp$$'

clean: ## Remove everything that was built
	rm -rf build compile_commands.json

help: ## Show this list
	@sed -nE 's/^([a-z]+):.*## /  make \1\t/p' Makefile | expand -t 16

.PHONY: debian-files
debian-files: packages
	@$(PYTHON) tests/machine/debian.py

packages:
ifneq ($(PACKAGES),present)
	@cmake/install-packages
endif

# build-<preset>; TARGETS="a b" builds only those.
define build_preset
	@test -f build/$(1)/build.ninja || cmake --preset $(1) --log-level=WARNING >/dev/null
	@cmake --build build/$(1) $(if $(2),--target $(2))
endef

.PHONY: build-tools
build-tools: packages
	$(call build_preset,tools)
	@ln -sf build/firmware/compile_commands.json compile_commands.json

build-%: build-tools
	$(call build_preset,$*,$(TARGETS))
