# The two commands of the README: `make run` and `make test`. Both install what they need first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build test run

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The window comes with the desktop shell; until then this opens the data folder and the
# database as the application does, and reports whether the first administrator is still to be made.
run: build
	@echo "The desktop window is not built yet: starting the application core only."
	./$(BUILD)/tovalin-invoke --data-dir "$${XDG_DATA_HOME:-$$HOME/.local/share}/org.tovalin.stock" is_first_run

# Ledger benchmark: builds ledgers of 10k, 100k and 1M movements and compares each command with
# the same SQL in the sqlite3 shell.
.PHONY: bench
bench: build
	bash bench/run_ledger.sh $(BUILD)
