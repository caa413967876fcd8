#!/usr/bin/env python3
"""Reads the JSON of `make bench` and prints each target of bench/README.md
with its measured ratio; exit status 1 when one is missed.

    python3 bench/check_targets.py build/bench.json
"""
import json
import sys


def main(path):
    with open(path) as f:
        report = json.load(f)
    # Repetitions give aggregates; the median is the figure, else the one run.
    benchmarks = report["benchmarks"]
    for b in benchmarks:
        if b.get("error_occurred"):
            print(f"{b['name']}: {b.get('error_message', 'error')}")
            return 1
    medians = [b for b in benchmarks if b.get("aggregate_name") == "median"]
    runs = {b.get("run_name", b["name"]): b for b in (medians or benchmarks)}
    cores = int(report["context"].get("cores", report["context"]["num_cpus"]))
    print(f"machine: {cores} cores, {report['context'].get('compiler', '?')}, "
          f"load average {', '.join(f'{x:.1f}' for x in report['context'].get('load_avg', []))}")

    def time(name):  # real time per iteration, in the run's unit; the ratios need only one unit
        b = runs[name]
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        return b["real_time"] * scale

    missed = 0

    def check(what, value, limit, at_most):
        nonlocal missed
        ok = value <= limit if at_most else value >= limit
        missed += not ok
        print(f"{'met   ' if ok else 'MISSED'} {what}: {value:.3f} ({'<=' if at_most else '>='} {limit:g})")

    def have(*names):  # a filtered run judges only what it measured
        return all(n in runs for n in names)

    if have("shade/library", "shade/baseline"):
        check("shade/library / shade/baseline", time("shade/library") / time("shade/baseline"), 1.10, True)
    # Against the plain per-sample evaluation of the same table.
    if have("floor_sample", "profile/sample", "profile/sample_one_plane"):
        floor = time("floor_sample")
        check("profile/sample / floor_sample", time("profile/sample") / floor, 0.5, True)
        check("profile/sample_one_plane / floor_sample", time("profile/sample_one_plane") / floor, 0.25, True)
        for name in sorted(n for n in runs if n.startswith("profile/sample_file:")):
            print(f"       {name}: {time(name) / floor:.3f} x floor_sample")
    if have("setup/lights:100000", "setup/lights:1000"):
        check("setup/lights:100000 / setup/lights:1000",
              time("setup/lights:100000") / time("setup/lights:1000"), 150, True)
    if "check/files:10000" in runs:
        check("check/files:10000 seconds", time("check/files:10000") / 1e9, 10, True)
    # Thread scaling: the demo direct only, the office direct only and with paths of 4 bounces.
    for prefix in ("render/threads:", "render/bounces:0/threads:", "render/bounces:4/threads:"):
        if prefix + "1" not in runs:
            continue
        one = runs[prefix + "1"]["items_per_second"]
        renders = sorted((int(name[len(prefix):]), b) for name, b in runs.items() if name.startswith(prefix))
        for n, b in renders:
            if n == 1 or n > cores:
                continue
            what = f"{prefix}{n} / ({n} x threads:1)  [cpu_ns_per_pixel {b['cpu_ns_per_pixel']:.0f}]"
            if n in (2, 4):  # the targets; more threads are shown, not judged
                check(what, b["items_per_second"] / (n * one), 0.8, False)
            else:
                print(f"       {what}: {b['items_per_second'] / (n * one):.3f}")
    # The library's share of a path vertex: what the inline light computation saves.
    if have("transport/vertex", "transport/vertex_inline"):
        library = 1e9 / runs["transport/vertex"]["items_per_second"]
        inline = 1e9 / runs["transport/vertex_inline"]["items_per_second"]
        print(f"       transport/vertex: {library:.0f} ns per vertex, inline {inline:.0f} ns: "
              f"library's share {(library - inline) / library:.1%}")
    # Many lights: an indirect vertex among 400 luminaires against one among 10.
    if have("transport/hall_vertex:10", "transport/hall_vertex:400"):
        check("transport/hall_vertex:400 / transport/hall_vertex:10",
              time("transport/hall_vertex:400") / time("transport/hall_vertex:10"), 3, True)
        for n in (10, 100, 400):
            b = runs.get(f"transport/hall_vertex:{n}")
            every = runs.get(f"transport/hall_vertex_every:{n}")
            if b:
                print(f"       transport/hall_vertex:{n}: {b['lights_per_vertex']:.1f} lights a vertex, "
                      f"choice_sd {b['choice_sd']:.2f}" +
                      (f"; every light: {time(f'transport/hall_vertex_every:{n}') / time(f'transport/hall_vertex:{n}'):.1f} x"
                       if every else ""))
    for kind in ("primary", "shadow"):
        if f"trace/{kind}:1" not in runs:
            continue
        single = runs[f"trace/{kind}:1"]["items_per_second"]
        for n in (2, 4):
            if n <= cores and f"trace/{kind}:{n}" in runs:
                check(f"trace/{kind}:{n} / ({n} x trace/{kind}:1)",
                      runs[f"trace/{kind}:{n}"]["items_per_second"] / (n * single), 0.8, False)
    if "trace/triangles:1000000" in runs:
        # CPU time per ray: the wall clock of one thread on a busy machine says more about the machine.
        growth = runs["trace/triangles:1000000"]["cpu_time"] / runs["trace/triangles:1000"]["cpu_time"]
        check("trace/triangles:1000000 / trace/triangles:1000 (time per ray)", growth, 3, True)
        print(f"       BVH build of {runs['trace/triangles:1000000']['triangles']:.0f} triangles: "
              f"{runs['trace/triangles:1000000']['build_ms']:.0f} ms")
    # The sampler against independent random numbers, at 256 samples a point: noise per sample and
    # the time to an equal error.
    for case in ("sphere", "box"):
        name = f"transport/noise:{case}"
        if name in runs:
            b = runs[name]
            check(f"{name} sigma_random / sigma_sobol  [{b['sigma_random']:.3f} / {b['sigma_sobol']:.3f}]",
                  b["sigma_ratio"], 1.25, False)
            check(f"{name} equal_error_speedup  [{b['ns_random']:.0f} / {b['ns_sobol']:.0f} ns a path]",
                  b["equal_error_speedup"], 1.25, False)
    # The irradiance cache: time to 1 % mean error against path tracing, and its filling.
    for scene in ("desk", "box"):
        name = f"cache/equal_error:{scene}"
        if name in runs:
            b = runs[name]
            check(f"{name} speedup (path {b['path_seconds']:.2f} s, cache {b['cache_seconds']:.2f} s "
                  f"at accuracy {b['cache_accuracy']:g})", b["speedup"], 10, False)
    if "cache/fill/threads:1" in runs:
        one = runs["cache/fill/threads:1"]["items_per_second"]
        for n in (2, 4):
            if n <= cores and f"cache/fill/threads:{n}" in runs:
                check(f"cache/fill/threads:{n} / ({n} x cache/fill/threads:1)",
                      runs[f"cache/fill/threads:{n}"]["items_per_second"] / (n * one), 0.8, False)
    # glTF files of the sizes found in the wild: figures without targets.
    for which in ("triangles", "instances", "copies"):
        name = f"gltf/load:{which}"
        if name in runs:
            b = runs[name]
            print(f"       {name}: {time(name) / 1e6:.1f} ms (read {b['read_ms']:.1f} ms, BVH {b['build_ms']:.1f} ms; "
                  f"{b['file_mb']:.1f} MB, {b['triangles']:.0f} triangles traced, {b['instances']:.0f} instances)")
        prefix = f"gltf/render:{which}/threads:"
        for n, b in sorted((int(k[len(prefix):]), b) for k, b in runs.items() if k.startswith(prefix)):
            print(f"       {prefix}{n}: {b['ns_per_pixel']:.0f} ns per pixel (CPU {b['cpu_ns_per_pixel']:.0f} ns per pixel)")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build/bench.json"))
