"""The parts of docs/performance.md, which benchmarks/report.py puts together.

results reads Google Benchmark's JSON; grid names the cases the suite
measures; formatting holds the number and table formats every section
shares; each other module writes one section of the page, as a list of
lines that report.py joins.
"""
