#!/usr/bin/env python3
"""Checks a whole update from both sides and prints the verdict.

    check_update.py REPORT.json IMAGE.hex [--cli CLI.jsonl]

REPORT.json is the simulated receiver's account of the run (tarvold-sim --report), IMAGE.hex the
image the tool carries, CLI.jsonl what `tarvold-cli --json` printed. Exit status 0 when the device
received every byte of the image in order as a valid Intel HEX stream, the receiver was put back
at its own rate, and (with --cli) the tool ended with "Status: Firmware Update Complete" and
"Load Completed.". When it fails it also shows the last command lines the receiver read and the
first and last bytes that passed through to the device.

Raw wire bytes in the report are hex strings (fields ending in "_hex").
"""
import argparse
import hashlib
import json
import sys


def shown(data):
    """Bytes as one line of text: printable ASCII as it is, the rest escaped."""
    escapes = {0x0D: "\\r", 0x0A: "\\n", 0x5C: "\\\\"}
    return "".join(escapes.get(b, chr(b) if 0x20 <= b < 0x7F else "\\x%02x" % b) for b in data)


def print_wire(report):
    """What the PC said and what reached the device, for finding out why an update failed."""
    print("Last command lines the receiver read:")
    for command in report["commands"][-8:]:
        print("  %8d ms %6d baud %s %s"
              % (command["time_ms"], command["line_speed"],
                 "   " if command["understood"] else "(?)",
                 shown(bytes.fromhex(command["text_hex"]))))
    stream = report["pass_through"]
    print("Passed through to the device: %d bytes in %d sessions"
          % (stream["bytes"], len(stream["sessions"])))
    print("  first: %s" % shown(bytes.fromhex(stream["head_hex"])))
    print("  last:  %s" % shown(bytes.fromhex(stream["tail_hex"])))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("report")
    parser.add_argument("image")
    parser.add_argument("--cli", help="the JSON lines of tarvold-cli --json")
    args = parser.parse_args()

    with open(args.report, encoding="utf-8") as f:
        report = json.load(f)
    with open(args.image, "rb") as f:
        image = f.read()
    image_sha = hashlib.sha256(image).hexdigest()

    faults = []
    verdict = report.get("verdict")
    print("Simulated device's verdict:")
    if verdict is None:
        faults.append("no image reached the device's loader")
        print("  no image reached the device's loader")
    else:
        print("  %s: %d bytes of HEX text, %d records, %d data bytes, ending: %s"
              % ("GOOD" if verdict["ok"] else "BAD", verdict["hex_bytes"], verdict["records"],
                 verdict["data_bytes"], verdict["ending"]))
        if verdict.get("error"):
            print("  first error, line %s: %s" % (verdict.get("error_line"), verdict["error"]))
        print("  SHA-256 received: %s" % verdict["sha256"])
        print("  SHA-256 of image: %s" % image_sha)
        if not verdict["ok"]:
            faults.append("the device found the image bad")
        if verdict["hex_bytes"] != len(image):
            faults.append("the device received %d bytes of %d" % (verdict["hex_bytes"], len(image)))
        if verdict["sha256"] != image_sha:
            faults.append("the bytes received differ from the image")
    receiver = report["receiver"]
    device = report["device"]
    print("Receiver: PC on port %s, rate %d at the start, %d now%s"
          % (receiver["pc_port"], receiver["start_rate"], receiver["pc_rate"],
             " (put back)" if receiver["pc_rate_restored"] else " (NOT put back)"))
    print("Device: %s, version %s before, %s now" % (device["model"], device["start_version"],
                                                    device["version"]))
    if not receiver["pc_rate_restored"]:
        faults.append("the receiver's rate was not put back")
    if receiver["pass_through"]:
        faults.append("the pass-through to port C was left on")

    if args.cli:
        with open(args.cli, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f if line.strip()]
        messages = [line["message"] for line in lines if "message" in line]
        results = [line for line in lines if "result" in line]
        texts = [line["text"] for line in lines if "text" in line]
        print("Tool: last status %r, messages %r, exit %s"
              % (texts[-1] if texts else None, messages,
                 results[-1]["exit"] if results else None))
        if not results or results[-1]["exit"] != 0 or results[-1]["result"] != 8:
            faults.append("the tool did not end with a complete update")
        if not texts or texts[-1] != "Status: Firmware Update Complete":
            faults.append("the tool's last status is not \"Status: Firmware Update Complete\"")
        if messages[-1:] != ["Load Completed."]:
            faults.append("the tool did not show \"Load Completed.\"")

    if faults:
        print_wire(report)
        print("FAILED: " + "; ".join(faults))
        return 1
    print("OK: the device received the whole image, in order, as valid Intel HEX.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
