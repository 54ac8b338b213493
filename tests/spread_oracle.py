"""Checks the spread of the workers' rates in quelvaric-report's JSON
against NumPy: for every phase and host, the quartiles of the rates of the
workers that did not fail, and the slowest of them. Prints what differs and
exits 1 when something does."""
import json
import math
import sys

import numpy as np

problems = []


def check_spread(where, rates, spread):
    expected = np.percentile(rates, [0, 25, 50, 75, 100]) if rates else [None] * 5
    names = ["min", "lower_quartile", "median", "upper_quartile", "max"]
    for name, value in zip(names, expected):
        got = spread[name]
        if value is None or got is None:
            if value is not got:
                problems.append(f"{where}: {name} {got}, NumPy {value}")
        elif not math.isclose(got, value, rel_tol=1e-12):
            problems.append(f"{where}: {name} {got}, NumPy {value}")


for run in json.load(open(sys.argv[1]))["runs"]:
    for phase in run["cluster"]:
        where = f"{run['run']['file']} {phase['phase']}"
        healthy = [w for w in phase["per_worker"] if not w["failed"] and w["rate"] is not None]
        check_spread(where, [w["rate"] for w in healthy], phase["derived"]["spread"])
        slowest = sorted(healthy, key=lambda w: (w["rate"], w["rank"]))[:5]
        if [w["rank"] for w in slowest] != [w["rank"] for w in phase["derived"]["slowest_workers"]]:
            problems.append(f"{where}: slowest workers differ")
        for host in phase["per_host"]:
            rates = [w["rate"] for w in healthy if w["host"] == host["host"]]
            check_spread(f"{where} {host['host']}", rates, host["spread"])
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
