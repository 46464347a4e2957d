#!/usr/bin/env python3
"""Prints how far tarvold-cli's time left was from the truth during a whole update.

    time_left_error.py CLI.jsonl

CLI.jsonl is what `tarvold-cli --json` printed. The truth at a line is the time from that line
to the line where the last byte of the image was counted; the estimate is the line's
"seconds_left" (whole seconds). The error is printed at the first line at or past 5, 25, 50 and
75 percent of the image: estimate minus truth, in seconds and in percent of the truth.
"""
import json
import sys


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = [json.loads(line) for line in f if line.strip()]
    progress = [line for line in lines if line.get("total")]
    done = [line for line in progress if line["progress"] == line["total"]]
    if not done:
        print("Time left: the image never finished")
        return 1
    end = done[0]["t"]
    print("Time left (tarvold-cli's estimate against the truth):")
    for percent in (5, 25, 50, 75):
        line = next((l for l in progress if l["progress"] * 100 >= percent * l["total"]), None)
        if line is None or line.get("seconds_left") is None:
            print("  at %2d %%: no estimate" % percent)
            continue
        truth = end - line["t"]
        error = line["seconds_left"] - truth
        print("  at %2d %%  truth %6.1f s, estimate %4d s, error %+5.1f s (%+.2f %%)"
              % (percent, truth, line["seconds_left"], error, error * 100 / truth))
    return 0


if __name__ == "__main__":
    sys.exit(main())
