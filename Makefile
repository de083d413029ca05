# Thin wrapper over the CMake presets.
.PHONY: demo test build asan release fuzz deps clean

deps:
	@scripts/deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

# Builds the player and its demo only, and plays it.
demo: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target tandemix demo_files
	@scripts/demo.sh build/default

# Builds everything and runs every test.
test: build
	ctest --preset default

asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan

release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz

clean:
	rm -rf build
