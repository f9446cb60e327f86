#!/usr/bin/env python3
# Prints the table of bench/relay-vs-floor.sh from its results file: each figure of the relay, the floor's, and
# their ratio, as the median over the rounds, and the median one-minute load average of the machine at the start of
# those runs. Usage: relay_figures.py [--threads RELAY_THREADS] RESULTS... (several results files make one table)
import statistics, sys
args = sys.argv[1:]
threads = 1
if args[:1] == ["--threads"]:
    threads, args = int(args[1]), args[2:]
rows = {}
for path in args:
    for line in open(path):
        kind, transport, clients, mode, nthreads, _, *pairs = line.split()
        values = dict(p.split("=") for p in pairs)
        if "cpu_us_per_call" in values and "delivered_per_s" in values:
            # The share of its cores the server kept busy: at saturation about 100% a thread, or the load set the pace.
            values["busy_pct"] = str(float(values["cpu_us_per_call"]) * float(values["delivered_per_s"]) / 1e4)
        rows.setdefault((kind, transport, int(clients), mode, int(nthreads)), []).append(values)

def median(kind, transport, clients, mode, field, nthreads=None):
    runs = rows.get((kind, transport, clients, mode, threads if nthreads is None else nthreads), [])
    vals = [float(r[field]) for r in runs if field in r]
    return statistics.median(vals) if vals else None

figures = [
    ("memory per seated idle connection, KB", "1", "idle_kb"),
    ("memory per connection after carrying calls, KB", "1", "after_kb"),
    ("p99 call latency at 1 call/s, ms", "1", "p99_ms"),
    ("CPU per call at 1 call/s, us", "1", "cpu_us_per_call"),
    ("calls delivered per second at saturation", "sat", "delivered_per_s"),
    ("server CPU at saturation, % of one core", "sat", "busy_pct"),
    ("messages dropped from send queues at saturation", "sat", "drops"),
    ("slow readers cut off at saturation", "sat", "slow_reader_cuts"),
    ("senders paused at saturation", "sat", "pauses"),
]
sizes = sorted({k[2] for k in rows})
transports = [t for t in ("plain", "tls") if any(k[1] == t for k in rows)]
print(f"relay (--threads {threads}) against the floor, median of the rounds; ratio = relay / floor")
print(f"{'figure':50} {'transport':9} {'clients':>7} {'relay':>10} {'floor':>10} {'ratio':>6}  {'load':>5}  paired relay/floor")
for transport in transports:
    for name, mode, field in figures:
        for clients in sizes:
            r = median("relay", transport, clients, mode, field)
            f = median("floor", transport, clients, mode, field)
            pr = median("relay", transport, clients, mode, "paired")
            pf = median("floor", transport, clients, mode, "paired")
            if r is None and f is None:
                continue
            ratio = f"{r / f:6.2f}" if r is not None and f else "     -"
            whole = field in ("delivered_per_s", "drops", "slow_reader_cuts", "pauses")
            fmt = (lambda v: f"{v:10.0f}") if whole else (lambda v: f"{v:10.2f}")
            show = lambda v: fmt(v) if v is not None else f"{'-':>10}"
            paired = f"{pr:.0f}/{pf:.0f}" if pr is not None and pf is not None else ""
            loads = [float(v["loadavg"]) for k in ("relay", "floor")
                     for v in rows.get((k, transport, clients, mode, threads), []) if "loadavg" in v]
            load = f"{statistics.median(loads):5.1f}" if loads else f"{'-':>5}"
            print(f"{name:50} {transport:9} {clients:7d} {show(r)} {show(f)} {ratio}  {load}  {paired}")
scaled = sorted({k[4] for k in rows if k[0] == "relay" and k[3] == "sat"})
if len(scaled) > 1:
    largest = max(sizes)
    for transport in transports:
        print(f"\nrelay --threads N at saturation, {largest} clients, {transport} (the floor has one thread)")
        f = median("floor", transport, largest, "sat", "delivered_per_s")
        for n in scaled:
            r = median("relay", transport, largest, "sat", "delivered_per_s", n)
            c = median("relay", transport, largest, "sat", "cpu_us_per_call", n)
            b = median("relay", transport, largest, "sat", "busy_pct", n)
            l = median("relay", transport, largest, "sat", "loadavg", n)
            h = median("relay", transport, largest, "sat", "handoffs", n)
            m = median("relay", transport, largest, "sat", "moved", n)
            calls = median("relay", transport, largest, "sat", "relayed", n)
            if r is not None:
                print(f"  --threads {n:2d}: {r:10.0f} calls/s, {c:6.2f} us of CPU per call, {b:4.0f}% of one core"
                      + (f", {r / f:.2f} x the floor" if f else "")
                      + (f", {h / calls:.4f} loop handoffs per call, {m:.0f} moved" if h is not None and calls else "")
                      + (f" (load average {l:.1f})" if l is not None else ""))
