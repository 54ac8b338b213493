"""Checks quelvaric-report's control of false discoveries in a comparison.

Reads a comparison in JSON and recomputes, apart from the tool, the
Benjamini-Hochberg procedure over every figure that has a p-value: as the
step-up rule (the largest k whose k-th smallest p is at most k/n * 0.05;
the k smallest stand) and as adjusted p-values (running minimum from the
largest p down of p * n / rank, at most 1); and the number of figures the
tests flag by chance alone, each test at the size its runs allow, from the
rank sums of every way to split the runs (or 0.05 where the tool takes the
normal approximation). Prints every difference and exits 1 when there is
one.
"""
import itertools
import json
import math
import sys

LEVEL = 0.05
document = json.load(open(sys.argv[1]))
figures = document["figures"]
problems = []

tested = [f for f in figures if f["p"] is not None and f["change_before_control"] != "too_few_runs"]
n = len(tested)
ordered = sorted(tested, key=lambda f: f["p"])

# The step-up rule.
k = 0
for rank, figure in enumerate(ordered, start=1):
    if figure["p"] <= rank / n * LEVEL:
        k = rank
standing_p = ordered[k - 1]["p"] if k else -1.0

# Adjusted p-values.
adjusted = [0.0] * n
least = 1.0
for i in range(n - 1, -1, -1):
    least = min(least, ordered[i]["p"] * n / (i + 1))
    adjusted[i] = least

for figure, expected in zip(ordered, adjusted):
    name = f"{figure['measurement']} {figure['scope']} {figure['statistic']} {figure['rank']}"
    if not math.isclose(figure["p_adjusted"], expected, rel_tol=1e-12):
        problems.append(f"{name}: p_adjusted {figure['p_adjusted']}, recomputed {expected}")
    own = figure["change_before_control"]
    stands = figure["p"] <= standing_p
    wanted = own if own in ("slower", "faster") and stands else ("none" if own in ("slower", "faster") else own)
    if figure["change"] != wanted:
        problems.append(f"{name}: change {figure['change']} where the step-up rule gives {wanted}")

for figure in figures:
    if figure not in tested and figure["change"] != figure["change_before_control"]:
        problems.append(f"untested figure changed by the control: {figure}")

summary = document["summary"]
counts = {
    "tested": n,
    "slower": sum(f["change"] == "slower" for f in figures),
    "faster": sum(f["change"] == "faster" for f in figures),
    "slower_before_control": sum(f["change_before_control"] == "slower" for f in figures),
    "faster_before_control": sum(f["change_before_control"] == "faster" for f in figures),
}
for key, value in counts.items():
    if summary[key] != value:
        problems.append(f"summary {key}: {summary[key]}, counted {value}")


def attainable_size(n_a, n_b):
    """The two-sided size at 5 % of the exact rank test of n_a against n_b runs."""
    if n_a + n_b > 80:
        return LEVEL
    counts = {}
    for chosen in itertools.combinations(range(1, n_a + n_b + 1), n_b):
        u = sum(chosen) - n_b * (n_b + 1) // 2
        counts[u] = counts.get(u, 0) + 1
    total = math.comb(n_a + n_b, n_b)
    cumulative = 0
    size = 0.0
    for u in sorted(counts):
        cumulative += counts[u]
        if cumulative / total > LEVEL / 2:
            break
        size = 2 * cumulative / total
    return size


def taking_part(side):
    return sum(v is not None and not failed for v, failed in zip(side["values"], side["failed"]))


by_chance = sum(attainable_size(taking_part(f["a"]), taking_part(f["b"])) for f in tested)
if not math.isclose(summary["expected_by_chance"], by_chance, rel_tol=1e-12):
    problems.append(f"expected_by_chance {summary['expected_by_chance']}, recomputed {by_chance}")
if counts["slower"] + counts["faster"] == counts["slower_before_control"] + counts["faster_before_control"]:
    problems.append("the control removed nothing: the case does not test it")
if counts["slower"] + counts["faster"] == 0:
    problems.append("the control kept nothing: the case does not test it")

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
