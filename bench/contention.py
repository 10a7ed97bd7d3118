#!/usr/bin/python3
"""Speed beside busy programs: the same translation prompt at idle and beside 1 and 2
processes that spin on a core (started and stopped here), at the program's default thread
counts and at fixed ones; then prompts decoded together (4 and 32 sequences).

  bench/contention.py --label after                        # this worktree's build-bench
  bench/contention.py --label before --build ../main/build-bench
  bench/contention.py --compare before after               # both tables side by side

Every measured process is an `engine_bench` of the given build, so the build of another
branch is measured the same way. Thread settings go through the environment, which every
version reads: "default" unsets AMBREL_THREADS and its companions, a number N sets
AMBREL_THREADS=N (prompts and generation alike).

Per load and thread setting, REPS runs of `engine_bench speed MODEL 0 PROMPT GEN 1` (the
settings alternate within each repetition): prompt tokens/s read from an empty memory,
generated tokens/s (sampled), and the time of the whole sentence, PROMPT/pp + GEN/tg.
Ratios: against the idle default, and against the fastest fixed setting at the same load.
Then `engine_bench parallel MODEL P GEN 0` per P: generated tokens/s of P sequences at once.

Results: bench/results/contention-LABEL.json and a table on stdout. Each load starts on an
idle machine (bench/run.py's wait; --no-wait skips it for a quick check).
"""

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import run  # noqa: E402  (the shared helpers of bench/run.py)

THREAD_VARIABLES = ["AMBREL_THREADS", "AMBREL_THREADS_BATCH", "AMBREL_THREADS_GENERATION"]


def environment(setting):
    env = {k: v for k, v in os.environ.items() if k not in THREAD_VARIABLES}
    if setting != "default":
        env["AMBREL_THREADS"] = setting
    return env


class Spinners:
    """`count` processes that each keep one core busy until the block ends."""

    def __init__(self, count):
        self.count = count
        self.processes = []

    def __enter__(self):
        for _ in range(self.count):
            self.processes.append(
                subprocess.Popen([sys.executable, "-c", "while True: pass"]))
        return self

    def __exit__(self, *_):
        for process in self.processes:
            process.kill()
            process.wait()


def sentence(build, model, setting, prompt, gen):
    out = run.run_json([str(build / "engine_bench"), "speed", str(model), "0", str(prompt),
                        str(gen), "1"], environment(setting))
    pp, tg = out["pp_ts"][0], out["tg_sampled_ts"][0]
    return {"pp": pp, "tg": tg, "seconds": prompt / pp + gen / tg}


def sentence_rows(args, build):
    rows = []
    for busy in args.busy:
        if not args.no_wait:
            run.wait_until_quiet()
        runs = {setting: [] for setting in args.threads}
        with Spinners(busy):
            for rep in range(args.reps):
                for setting in args.threads:
                    run.log(f"contention: {busy} busy, threads {setting}, run {rep + 1}")
                    runs[setting].append(sentence(build, args.model, setting, args.prompt,
                                                  args.gen))
        for setting, results in runs.items():
            rows.append({"busy": busy, "threads": setting,
                         **{key: run.median([r[key] for r in results])
                            for key in ("pp", "tg", "seconds")}})
    return rows


def batch_rows(args, build):
    rows = []
    if not args.no_wait:
        run.wait_until_quiet()
    for parallel in args.batch:
        run.log(f"contention: {parallel} sequences at once")
        out = run.run_json([str(build / "engine_bench"), "parallel", str(args.model),
                            str(parallel), str(args.gen), "0"], environment("default"))
        rows.append({"parallel": parallel, "generation_tps": out["generation_tps"],
                     "reading_seconds": out["reading"]["seconds"]})
    return rows


def with_ratios(rows):
    idle = next((r for r in rows if r["busy"] == 0 and r["threads"] == "default"), None)
    for row in rows:
        fixed = [r["seconds"] for r in rows
                 if r["busy"] == row["busy"] and r["threads"] != "default"]
        row["vs_idle_default"] = row["seconds"] / idle["seconds"] if idle else None
        row["vs_best_fixed"] = row["seconds"] / min(fixed) if fixed else None
    return rows


def number(value, digits=2):
    return "" if value is None else f"{value:.{digits}f}"


def table(results):
    lines = [f"**Beside busy processes** ({results['label']}; {results['prompt']}-token prompt, "
             f"{results['gen']} tokens generated, medians of {results['reps']})", "",
             "| busy | threads | prompt tokens/s | generated tokens/s | sentence (s) "
             "| / idle default | / best fixed |", "|---:|---|---:|---:|---:|---:|---:|"]
    for r in results["sentence"]:
        lines.append(f"| {r['busy']} | {r['threads']} | {number(r['pp'])} | {number(r['tg'])} "
                     f"| {number(r['seconds'], 1)} | {number(r['vs_idle_default'])} "
                     f"| {number(r['vs_best_fixed'])} |")
    lines += ["", "| sequences at once | generated tokens/s | reading the prompts (s) |",
              "|---:|---:|---:|"]
    for r in results["batch"]:
        lines.append(f"| {r['parallel']} | {number(r['generation_tps'])} "
                     f"| {number(r['reading_seconds'], 1)} |")
    return "\n".join(lines)


def compare(before, after):
    lines = [f"**Before and after** ({before['label']} / {after['label']})", "",
             "| busy | threads | sentence before (s) | after (s) | after / before "
             "| after / idle default | after / best fixed |",
             "|---:|---|---:|---:|---:|---:|---:|"]
    old = {(r["busy"], r["threads"]): r for r in before["sentence"]}
    for r in after["sentence"]:
        b = old.get((r["busy"], r["threads"]))
        lines.append(f"| {r['busy']} | {r['threads']} | {number(b and b['seconds'], 1)} "
                     f"| {number(r['seconds'], 1)} "
                     f"| {number(b and r['seconds'] / b['seconds'])} "
                     f"| {number(r['vs_idle_default'])} | {number(r['vs_best_fixed'])} |")
    lines += ["", "| idle default | before | after | after / before |", "|---|---:|---:|---:|"]
    for key, label in (("pp", "prompt tokens/s"), ("tg", "generated tokens/s")):
        b = old.get((0, "default"))
        a = next((r for r in after["sentence"] if (r["busy"], r["threads"]) == (0, "default")),
                 None)
        if a and b:
            lines.append(f"| {label} | {number(b[key])} | {number(a[key])} "
                         f"| {number(a[key] / b[key], 3)} |")
    old_batch = {r["parallel"]: r for r in before["batch"]}
    for r in after["batch"]:
        b = old_batch.get(r["parallel"])
        if b:
            lines.append(f"| {r['parallel']} sequences, generated tokens/s "
                         f"| {number(b['generation_tps'])} | {number(r['generation_tps'])} "
                         f"| {number(r['generation_tps'] / b['generation_tps'], 3)} |")
    return "\n".join(lines)


def result_file(label):
    return run.RESULTS / f"contention-{label}.json"


def main():
    parser = argparse.ArgumentParser(description="Speed beside busy processes.")
    parser.add_argument("--build", default=str(run.ROOT / "build-bench"), help="CMake build dir")
    parser.add_argument("--model", default=str(run.SPEED_MODEL), help="GGUF model to measure")
    parser.add_argument("--label", default="after", help="name of this run's results")
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--prompt", type=int, default=128, help="prompt tokens of the sentence")
    parser.add_argument("--gen", type=int, default=32, help="tokens generated per sentence")
    parser.add_argument("--threads", default="default,1,2", help="settings to compare")
    parser.add_argument("--busy", default="0,1,2", help="spinning processes beside")
    parser.add_argument("--batch", default="4,32", help="sequences at once; empty: none")
    parser.add_argument("--no-wait", action="store_true", help="do not wait for an idle machine")
    parser.add_argument("--compare", nargs=2, metavar=("BEFORE", "AFTER"),
                        help="print the two labelled results side by side and stop")
    args = parser.parse_args()
    if args.compare:
        before, after = (json.loads(result_file(label).read_text()) for label in args.compare)
        print(compare(before, after))
        return
    args.model = Path(args.model).resolve()
    args.threads = args.threads.split(",")
    args.busy = [int(b) for b in args.busy.split(",")]
    args.batch = [int(p) for p in args.batch.split(",") if p]
    build = Path(args.build).resolve()

    results = {"label": args.label, "build": str(build), "cpus": os.cpu_count(),
               "prompt": args.prompt, "gen": args.gen, "reps": args.reps,
               "sentence": with_ratios(sentence_rows(args, build)),
               "batch": batch_rows(args, build)}
    run.RESULTS.mkdir(parents=True, exist_ok=True)
    result_file(args.label).write_text(json.dumps(results, indent=1))
    print(table(results))


if __name__ == "__main__":
    main()
