"""The benchmarks' short mode: with BENCH_SHORT=1 in the environment every
benchmark runs a few iterations on small inputs, so that the tests see it
start and finish (the bench-start tests, `bench/run-all.sh --short`). Its
figures then mean nothing and are not judged."""

import os

SHORT = os.environ.get("BENCH_SHORT") == "1"


def full_or_short(full, short):
    """full normally, short in the short mode."""
    return short if SHORT else full
