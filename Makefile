# Two commands for a newcomer: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
export TZ := Asia/Shanghai

.PHONY: setup build web native native-asan run test lint lint-format lint-code format check-imports check-mutants test-unit test-native test-e2e test-fuzz test-mutants desktop bench clean

setup:
	@scripts/setup.sh

build: setup web native

web:
	npm run --silent build
	@if [ -f tests/e2e/harness/vite.config.ts ]; then npm run --silent build:harness; fi

native:
	cmake -S . -B build -G Ninja $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

# The native unit tests run a second time with the address and undefined-behaviour sanitizers.
native-asan:
	cmake -S . -B build-asan -G Ninja -DTB_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS)

# Every suite runs even when an earlier one fails (-k); any failure fails the whole run.
test: build native-asan
	npm run --silent typecheck
	npx tsx scripts/check-css-vars.ts
	$(MAKE) -k --no-print-directory lint check-imports check-mutants test-unit test-native test-e2e test-fuzz

# One rulebook: both formatters in check mode (scripts/format.sh applies them), then ESLint.
# Two targets, so that under `make -k` ESLint still runs when a file is not formatted.
lint: lint-format lint-code

lint-format:
	scripts/format.sh --check

lint-code:
	npx eslint .

format:
	scripts/format.sh

# No import circle between folders of core/ and ui/, and every import points down the layers.
check-imports:
	npx tsx scripts/check-imports.ts

test-unit:
	npx vitest run

test-native:
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -L unit

# A few seconds of the sync server's fuzz target (clang's libFuzzer, its own build folder).
test-fuzz:
	server/fuzz/run.sh 5

test-e2e:
	npx playwright test

# Every deliberate fault of the mutation check still applies to today's code.
check-mutants:
	scripts/mutants.sh --check

# Outside `make test`: the sync fuzzer must fail on each deliberately broken server or client.
test-mutants:
	scripts/mutants.sh

run: build
	scripts/run.sh

desktop: build
	build/bin/tamblor

bench: build
	scripts/bench.sh

clean:
	rm -rf dist build build-asan build-fuzz
