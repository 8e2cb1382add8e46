# The two commands of the README: `make run` and `make test`. Both install what they need first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build test run ui test-ui

deps:
	@bash scripts/install-deps.sh

build: deps ui
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: build test-ui
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The window comes with the desktop shell; until then this opens the data folder and the
# database as the application does, and reports whether the first administrator is still to be made.
run: build
	@echo "The desktop window is not built yet: starting the application core only."
	./$(BUILD)/tovalin-invoke --data-dir "$${XDG_DATA_HOME:-$$HOME/.local/share}/org.tovalin.stock" is_first_run

# The front end, built into dist/stock/browser. npm ci runs only when node_modules is missing or
# package-lock.json has changed since (npm ci rewrites node_modules/.package-lock.json).
UI_MODULES := ui/node_modules/.package-lock.json

$(UI_MODULES): ui/package-lock.json
	cd ui && npm ci --no-audit --no-fund
	@touch $@

ui: $(UI_MODULES)
	cd ui && npm run build

test-ui: $(UI_MODULES)
	cd ui && npm test

# Ledger benchmark: builds ledgers of 10k, 100k and 1M movements and compares each command with
# the same SQL in the sqlite3 shell.
.PHONY: bench
bench: build
	bash bench/run_ledger.sh $(BUILD)
