"""Checks quelvaric-report's control of false discoveries in a comparison.

Reads a comparison in JSON and recomputes, apart from the tool, the
Benjamini-Hochberg procedure over every figure that has a p-value: as the
step-up rule (the largest k whose k-th smallest p is at most k/n * 0.05;
the k smallest stand) and as adjusted p-values (running minimum from the
largest p down of p * n / rank, at most 1). Prints every difference and
exits 1 when there is one.
"""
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
if not math.isclose(summary["expected_by_chance"], n * LEVEL):
    problems.append(f"expected_by_chance {summary['expected_by_chance']}, not {n} * {LEVEL}")
if counts["slower"] + counts["faster"] == counts["slower_before_control"] + counts["faster_before_control"]:
    problems.append("the control removed nothing: the case does not test it")
if counts["slower"] + counts["faster"] == 0:
    problems.append("the control kept nothing: the case does not test it")

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
