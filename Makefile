# The two commands of the README: `make run` and `make test`. Both install what they need first.
BUILD ?= build
# Jobs at once: of the C++ build, of CTest, and of the builds that tests start themselves (which
# read it from the environment), and the front end's workers.
ifndef JOBS
JOBS := $(shell nproc)
endif
export JOBS

.PHONY: deps ui build test test-ui run package bench

# What install-deps.sh installs: `build` what building and running need; `package` and `test` add
# their own tools (a target's prerequisites inherit its profile).
DEPS_PROFILE ?= build
deps:
	@bash scripts/install-deps.sh $(BUILD) $(DEPS_PROFILE)

# The front end, built into dist/stock/browser, which the program embeds. npm ci runs only when
# node_modules is missing or package-lock.json has changed since (npm ci rewrites
# node_modules/.package-lock.json), and takes what npm's cache holds without asking the registry;
# ng build runs only when a file of the front end has changed since its last build (ng build
# empties dist/stock first, which drops the stamp). Every step runs on the Node that
# install-deps.sh chose, through scripts/with-node.sh, with JOBS at most of ng build's workers,
# esbuild's threads and vitest's workers.
UI ?= ui
UI_MODULES := $(UI)/node_modules/.package-lock.json
UI_BUILT := $(UI)/../dist/stock/.built
UI_SOURCES := $(shell find $(UI) \( -name node_modules -o -name .angular \) -prune -o -type f -print)
WITH_NODE := NG_BUILD_MAX_WORKERS=$(JOBS) GOMAXPROCS=$(JOBS) VITEST_MAX_WORKERS=$(JOBS) \
	sh $(CURDIR)/scripts/with-node.sh $(abspath $(BUILD))

$(UI_MODULES): $(UI)/package-lock.json | deps
	cd $(UI) && $(WITH_NODE) npm ci --prefer-offline --no-audit --no-fund
	@touch $@

$(UI_BUILT): $(UI_MODULES) $(UI_SOURCES) | deps
	cd $(UI) && $(WITH_NODE) npm run build
	@touch $@

ui: $(UI_BUILT)

CONFIGURE := cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Configured every time: test tools installed since are then found. With them, the build holds the
# tests and their programs.
build: deps ui
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

# The real-window tests start their own virtual X server (xvfb-run) from CTest.
test: DEPS_PROFILE = test
test: build test-ui
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

test-ui: $(UI_MODULES)
	cd $(UI) && $(WITH_NODE) npm test

# The tests on a loaded machine (see README): the unit tests 20 times and the real-window tests 5
# times, beside busy loops on twice the machine's cores and two writers that fsync.
.PHONY: test-load
test-load: DEPS_PROFILE = test
test-load: build $(UI_MODULES)
	bash scripts/test-load.sh $(BUILD)

# The program alone. The build folder is configured once: it regenerates itself when a
# CMakeLists.txt changes.
run: deps ui
	@test -f $(BUILD)/CMakeCache.txt || $(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target tovalin
	./$(BUILD)/tovalin

# A Debian package of the desktop program in $(BUILD)/.
package: DEPS_PROFILE = package
package: build
	cd $(BUILD) && cpack -G DEB

# Benchmarks: ledgers of 10k, 100k and 1M movements, each command beside the same SQL in the
# sqlite3 shell; then the export of 100k movements in each report format, time and peak memory;
# then the restore of a backup of the 1M ledger beside the checks it runs; then backups of the 1M
# ledger beside the engine's own VACUUM INTO, and onto a FUSE FAT stick beside cp of the same bytes;
# then products_list with pictures (40 of 4 MB, 1,000 of 165 KB) beside base64 -w0 over the same
# files.
bench: DEPS_PROFILE = test
bench: build
	cmake --build $(BUILD) -j $(JOBS) --target ledger-bench values-check-bench
	bash bench/run_ledger.sh $(BUILD)
	bash bench/run_export.sh $(BUILD)
	bash bench/run_restore.sh $(BUILD)
	bash bench/run_backup.sh $(BUILD)
	/usr/bin/python3 bench/pictures.py $(BUILD)

# Start-up of the real window under a virtual X server: time to the first screen drawn and memory
# of the program's processes, beside the same program built with WebKit's compositing on.
.PHONY: bench-startup
bench-startup: DEPS_PROFILE = test
bench-startup: build
	cmake --build $(BUILD) --target tovalin-compositing
	xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/startup.py $(BUILD)/tovalin \
		--compare $(BUILD)/tovalin-compositing --shots $(BUILD)/e2e-artifacts

# A long day of use in the real window (2,000 products, 200 with pictures, 100,000 movements): each
# action looped alone, beside the same program with WebKit's own memory-pressure settings, then a
# day's mix of every action in turn and an idle spell; the memory of the three processes and the
# screen-change times. Hours long; SOAK_ARGS="--short" for a quick look, "--before PROGRAM" to
# loop each action beside another build too.
SOAK_ARGS ?=
.PHONY: bench-soak
bench-soak: DEPS_PROFILE = test
bench-soak: build
	xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/soak.py $(BUILD) --generations --webkit-memory $(SOAK_ARGS)

# Screens at a real store's scale (10k products, 1M movements spread over them at random, fixed
# seed) in the window as users have it: each screen's time beside its bridge calls alone, and the
# products list's times and memory when products carry pictures: 1,000 of about 165 KB, 40 of
# 4 MB, and 40 JPEG photos of 12 megapixels (made with ImageMagick) heading the list.
.PHONY: bench-screens
bench-screens: DEPS_PROFILE = test
bench-screens: build
	xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/screens.py $(BUILD)
