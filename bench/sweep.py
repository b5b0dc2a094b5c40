#!/usr/bin/env python3
"""The same owner sweep in plain Python, the program a user might write instead of laminar.

Usage: sweep.py < instance.txt    (trusts its input: no checks, no trace)
Cost: O(n log n + K) time, O(n + m + K) memory, at interpreter speed.
The verdict matches laminar's; on YES the pair may differ, since ties sort stably here.
"""
import sys


def main():
    it = map(int, sys.stdin.buffer.read().split())
    n, m = next(it), next(it)
    sets = []
    for _ in range(n):
        k = next(it)
        sets.append(list(dict.fromkeys(next(it) - 1 for _ in range(k))))  # first occurrences
    order = sorted(range(n), key=lambda i: len(sets[i]))
    owner = [-1] * m  # the last swept set holding each element
    for i in order:
        cnt = {}
        for x in sets[i]:
            j = owner[x]
            if j >= 0:
                cnt[j] = cnt.get(j, 0) + 1
        for j, c in cnt.items():
            if c != len(sets[j]):
                sys.stdout.write(f"YES\n{i + 1} {j + 1}\n")
                return
        for x in sets[i]:
            owner[x] = i
    sys.stdout.write("NO\n")


main()
