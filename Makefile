# The two commands of the README. Both install what they need.
.PHONY: run test build bench fuzz

run:
	bash scripts/run.sh $(ARGS)

test:
	bash scripts/test.sh

build:
	bash scripts/build.sh all

bench:
	bash scripts/bench.sh

# Seconds each fuzz target runs: make fuzz FUZZ_SECONDS=600
FUZZ_SECONDS ?= 300

fuzz:
	bash scripts/fuzz.sh $(FUZZ_SECONDS)
