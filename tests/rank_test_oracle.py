"""Checks quelvaric-report's rank test against SciPy.

Reads a JSON list of cases, each with the two sets "a" and "b" and what
quelvaric-report computed of them ("p", "estimate", "low", "high",
"too_few"), and prints every figure SciPy does not confirm. Exits 1 when
there is one.

The p-value comes from SciPy's exact Mann-Whitney test, from a full
permutation test of the rank sum where the sets share values, and from the
normal approximation for sets too large to enumerate. The estimate is the
median of every log ratio. The interval is checked by what it means: a
shift of log B just inside either end is not rejected at 5%, one just
outside is.
"""
import json
import math
import sys

import numpy as np
from scipy import stats

LARGEST_EXACT = 80
problems = []


def close(x, y, what, case):
    if x is None or y is None:
        if x is not y:
            problems.append(f"{case['name']}: {what}: {x} against {y}")
    elif not math.isclose(x, y, rel_tol=1e-9, abs_tol=1e-12):
        problems.append(f"{case['name']}: {what}: {x} against SciPy's {y}")


def rank_sum(x, y):
    return stats.rankdata(np.concatenate([x, y]))[len(x):].sum()


def p_value(a, b):
    pooled = np.concatenate([a, b])
    if len(pooled) > LARGEST_EXACT:
        return stats.mannwhitneyu(b, a, method="asymptotic").pvalue
    if len(np.unique(pooled)) == len(pooled):
        return stats.mannwhitneyu(b, a, method="exact").pvalue
    test = stats.permutation_test((a, b), lambda x, y: rank_sum(x, y),
                                  permutation_type="independent",
                                  n_resamples=np.inf, alternative="two-sided")
    return min(1.0, test.pvalue)


def shifted_p(a, b, shift):
    return stats.mannwhitneyu(np.log(b) - shift, np.log(a), method="exact").pvalue


def check_interval(case, a, b):
    low, high = case["low"], case["high"]
    if low is None or high is None:
        problems.append(f"{case['name']}: no interval where SciPy has one")
        return
    differences = np.unique(np.subtract.outer(np.log(b), np.log(a)).ravel())
    for end, inward in ((low, 1), (high, -1)):
        at = math.log(end)
        index = int(np.argmin(np.abs(differences - at)))
        if not math.isclose(differences[index], at, rel_tol=1e-9, abs_tol=1e-12):
            problems.append(f"{case['name']}: interval end {end} is no ratio of the sets")
            continue
        neighbour = lambda i: differences[i] if 0 <= i < len(differences) else at - inward
        inside = (at + neighbour(index + inward)) / 2
        outside = (at + neighbour(index - inward)) / 2
        if shifted_p(a, b, inside) <= 0.05:
            problems.append(f"{case['name']}: just inside {end} is rejected")
        if shifted_p(a, b, outside) > 0.05:
            problems.append(f"{case['name']}: just outside {end} is not rejected")


def check(case):
    a = np.array(case["a"], dtype=float)
    b = np.array(case["b"], dtype=float)
    close(case["p"], p_value(a, b), "p", case)
    estimate = float(np.exp(np.median(np.subtract.outer(np.log(b), np.log(a)))))
    close(case["estimate"], estimate, "estimate", case)
    too_few = 2 / math.comb(len(a) + len(b), len(a)) > 0.05
    if case["too_few"] != too_few:
        problems.append(f"{case['name']}: too few runs {case['too_few']}, SciPy {too_few}")
    if too_few:
        if case["low"] is not None or case["high"] is not None:
            problems.append(f"{case['name']}: an interval where none can be had")
    elif len(a) + len(b) <= LARGEST_EXACT:
        check_interval(case, a, b)
    elif not case["low"] <= estimate <= case["high"]:
        problems.append(f"{case['name']}: the interval misses the estimate")


for case in json.load(open(sys.argv[1])):
    check(case)
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
