# The two commands of the README: `make run` and `make test`. Both install what they need first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps ui build test run package

deps:
	@bash scripts/install-deps.sh

# The front end: installed and built into dist/stock/browser, which the build embeds. Nothing to do
# while ui/ has no package.json; the build then embeds the shell's test page.
ui: deps
	@if [ -f ui/package.json ]; then npm --prefix ui ci && npm --prefix ui run build; fi

build: deps ui
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# The real-window tests start their own virtual X server (xvfb-run) from CTest.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	./$(BUILD)/tovalin

# A Debian package of the desktop program in $(BUILD)/.
package: build
	cd $(BUILD) && cpack -G DEB
