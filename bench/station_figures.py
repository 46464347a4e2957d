#!/usr/bin/env python3
"""Prints the production station's figures from one run of bench/station.sh.

    station_figures.py --floor FLOOR.txt --record RECORD.jsonl --events STATION.jsonl
                       --time TIME.txt --single "WALL USER SYS RSS_KB" --image IMAGE.hex
                       --exit CODE REPORT.json...

FLOOR.txt is what bench_floor printed, RECORD.jsonl the station's record (--log), STATION.jsonl
what `tarvold-cli --station --json` printed, TIME.txt the station's "wall user sys rss_kb" from
/usr/bin/time, --single the same of a single run, REPORT.json each port's simulator report.

A unit's entry runs from the port's first question in the try that found it to the writing of
its entry: its load, then its verify (up to 30 s, as --verify). The floor is a single run's, the
load alone, so the load's part is held against it: the entry's duration less the time from the
port's "verifying" event to its "recorded" event (that span also holds the writing and syncing of
the entry, so the load's part is at most that much short).

Exit status 1 when a unit did not get and confirm the whole image, or a figure is missing.
"""
import argparse
import hashlib
import json
import sys

LOAD_GOAL = 1.005
CPU_GOAL = 8.0
RSS_GOAL_MB = 32.0


def read_floor(path):
    figures = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, value = line.split()
            figures[name] = float(value)
    return figures


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--events", required=True)
    parser.add_argument("--time", required=True)
    parser.add_argument("--single", required=True)
    parser.add_argument("--image", required=True)
    parser.add_argument("--exit", type=int, required=True)
    parser.add_argument("reports", nargs="+")
    args = parser.parse_args()

    floor = read_floor(args.floor)
    floor_s = floor["floor_ms"] / 1000
    entries = read_lines(args.record)
    events = read_lines(args.events)
    with open(args.time, encoding="utf-8") as f:
        wall, user, system, rss_kb = (float(x) for x in f.read().split())
    s_wall, s_user, s_system, s_rss_kb = (float(x) for x in args.single.split())
    with open(args.image, "rb") as f:
        image = f.read()
    image_sha = hashlib.sha256(image).hexdigest()

    faults = []
    # Every port's device got the whole image, in order, as valid Intel HEX.
    for path in args.reports:
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
        name = "COM%s" % report["port"]["com"]
        units = report["units"]
        verdict = units[0]["verdict"] if units else None
        if verdict is None:
            faults.append("%s: no image reached the device's loader" % name)
        elif (not verdict["ok"] or verdict["hex_bytes"] != len(image)
              or verdict["sha256"] != image_sha):
            faults.append("%s: the device's image is not the shipped one (%s, %d bytes)"
                          % (name, "good" if verdict["ok"] else "bad", verdict["hex_bytes"]))

    # The time of each port's events of its unit 1, on the station's clock.
    times = {}
    for event in events:
        if "event" in event and event.get("unit") == 1:
            times.setdefault((event["port"], event["event"]), event["t"])

    print("Production station: %d ports at once in one tarvold-cli --station, one unit of the "
          "shipped image each" % len(entries))
    print("  (each against its own tarvold-sim --line-speed; floor: a single run's, %.1f s)"
          % floor_s)
    print("  %-6s %-6s %10s %10s %10s %12s" % ("port", "result", "unit (s)", "verify (s)",
                                              "load (s)", "load / floor"))
    ratios = []
    for entry in sorted(entries, key=lambda e: e["port"] or e["device"]):
        port = entry["port"] or entry["device"]
        verifying = times.get((port, "verifying"))
        recorded = times.get((port, "recorded"))
        if entry["result"] != 0:
            faults.append("%s: %s" % (port, entry["result_text"]))
        if entry["bytes_sent"] != len(image):
            faults.append("%s: %d of %d bytes sent" % (port, entry["bytes_sent"], len(image)))
        if verifying is None or recorded is None:
            faults.append("%s: no verifying or recorded event" % port)
            continue
        verify = recorded - verifying
        load = entry["duration_s"] - verify
        ratios.append(load / floor_s)
        print("  %-6s %-6d %10.1f %10.1f %10.1f %12.4f" % (port, entry["result"],
                                                          entry["duration_s"], verify, load,
                                                          load / floor_s))
    if ratios:
        print("  load / floor: worst %.4f, best %.4f  (goal <= %.3f for every unit)"
              % (max(ratios), min(ratios), LOAD_GOAL))
    cpu = user + system
    single_cpu = s_user + s_system
    print("  station wall time        %8.1f s  (the last unit recorded, then the first Ctrl-C)"
          % wall)
    print("  station CPU user+system  %8.2f s  (a single run: %.2f s over %.1f s)"
          % (cpu, single_cpu, s_wall))
    print("  station CPU / single run %8.2f x  (goal <= %.0f x)" % (cpu / single_cpu, CPU_GOAL))
    print("  single run wall / floor  %8.4f" % (s_wall / floor_s))
    print("  station peak resident    %8.1f MB (goal < %.0f MB; a single run: %.1f MB)"
          % (rss_kb / 1024, RSS_GOAL_MB, s_rss_kb / 1024))
    print("  station exit code        %8d" % args.exit)
    if args.exit != 0:
        faults.append("the station ended with exit code %d" % args.exit)
    if faults:
        print("FAILED: " + "; ".join(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
