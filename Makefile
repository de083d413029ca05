# SPDX-License-Identifier: MIT
# Thin wrapper over the CMake presets.
.PHONY: demo test build asan release fuzz deps demo-deps web-deps web clean format format-check lint

# The Debian packages of building and testing; demo-deps only those of the demo.
deps:
	@scripts/deps.sh test

demo-deps:
	@scripts/deps.sh demo

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

# Builds the player, the fli tool and the demo only, and plays it (or, with
# no window or sound device, renders it to out/).
demo: demo-deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target tandemix fli demo_files
	@scripts/demo.sh build/default

web-deps:
	@scripts/deps.sh web

# The player for web pages: build/web/site/ holds only the files to host
# (the page, tandemix.js, tandemix.wasm, the worklet and the demo's files),
# ready for any static host; the build's own files stay in build/web/.
web: web-deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target demo_files
	cmake --preset web >/dev/null
	cmake --build --preset web
	cp build/default/demo/demo.fli build/default/demo/demo.voc build/web/site/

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

# clang-format over every tracked C++ file (.cpp, .h and the public .hpp
# headers): `format` rewrites them, `format-check` lists what differs and fails.
CXX_FILES = '*.cpp' '*.h' '*.hpp'

format: deps
	git ls-files -z $(CXX_FILES) | xargs -0 clang-format -i

format-check: deps
	git ls-files -z $(CXX_FILES) | xargs -0 clang-format --dry-run -Werror

# clang-tidy over every tracked .cpp file with the default build's compile
# commands (configuring it is enough; nothing is built).
lint: deps
	cmake --preset default >/dev/null
	@scripts/lint.sh build/default

clean:
	rm -rf build
