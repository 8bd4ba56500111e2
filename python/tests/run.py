#!/usr/bin/env python3
"""Runs one test module for ctest: exit 0 when it passed, 1 when it failed, 77 (which ctest
counts as a skip) when every case skipped, printing "MODULE: Skipped" and the reason on the
next line as the C++ cases do. A module that skips only some cases under CI=true fails, as a
skip does in CI, unless the cases skipped for want of the corpus.

    python3 python/tests/run.py test_reader
"""
import os
import sys
import unittest

SKIP = 77
NO_CORPUS = "no corpus:"


def main(name):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    suite = unittest.defaultTestLoader.loadTestsFromName(name)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    reasons = [why for _case, why in result.skipped]
    if reasons and len(reasons) == result.testsRun:
        print(f"{name}: Skipped\n{reasons[0]}")
        return SKIP
    if reasons and os.environ.get("CI") == "true":
        refused = [why for why in reasons if not why.startswith(NO_CORPUS)]
        if refused:
            print(f"{name}: CI counts a skipped case as a failure: {refused[0]}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
