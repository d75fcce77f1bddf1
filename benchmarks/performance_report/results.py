"""Reading the JSON that Google Benchmark writes, and finding a case in it."""

import json
import os


def parse_name(run_name):
    """'processorBlock/style:0/lofi:0/.../process_time' -> ('processorBlock', {'style': 0, ...})."""
    parts = run_name.split("/")
    args = {}
    for part in parts[1:]:
        if ":" in part:
            key, value = part.split(":", 1)
            try:
                args[key] = int(value)
            except ValueError:
                args[key] = value
    return parts[0], args


def load_runs(path):
    """The run's context and its cases, each as its function, its arguments and its JSON entry."""
    with open(path) as f:
        data = json.load(f)

    # With repetitions, keep the median of each case; a single run stands for itself.
    chosen = {}
    for entry in data["benchmarks"]:
        if entry.get("error_occurred"):
            chosen[entry["run_name"]] = entry
            continue
        if entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") == "median":
                chosen[entry["run_name"]] = entry
        elif entry["run_name"] not in chosen or chosen[entry["run_name"]].get("run_type") != "aggregate":
            chosen.setdefault(entry["run_name"], entry)

    runs = []
    for run_name, entry in chosen.items():
        function, args = parse_name(run_name)
        runs.append({"function": function, "args": args, "entry": entry})
    return data["context"], runs


class Results:
    """The cases of one run, looked up by function and arguments."""

    def __init__(self, runs):
        self.runs = runs

    def find(self, function, **args):
        for run in self.runs:
            if run["function"] == function and all(run["args"].get(k) == v for k, v in args.items()):
                return run["entry"]
        return None

    def seconds(self, entry, which="cpu_time"):
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry["time_unit"]]
        return entry[which] * scale

    def real_time_factor(self, function, block, rate, **args):
        entry = self.find(function, block=block, rate=rate, **args)
        if entry is None or entry.get("error_occurred"):
            return None
        return (block / rate) / self.seconds(entry)


def median_of_rounds(folder, side):
    """The results a build gave in each of its runs (compare-SIDE-ROUND-GROUP.json), one per group and round."""
    rounds = []
    for name in sorted(os.listdir(folder)):
        if name.startswith(f"compare-{side}-") and name.endswith(".json"):
            rounds.append(Results(load_runs(os.path.join(folder, name))[1]))
    return rounds


def round_count(folder):
    """How many rounds the side-by-side comparison in folder ran."""
    return len({name.split("-")[2] for name in os.listdir(folder) if name.startswith("compare-current-")})
