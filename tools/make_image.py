#!/usr/bin/env python3
"""Writes the synthetic firmware image that the shipped edition carries (res/firmware.hex).

Intel HEX with CR LF line ends: an extended linear address record, 4,096 data records of 16
bytes, a second extended address record, 4,096 records, a third, 603 records, and the end-of-file
record. 395,839 bytes in 8,799 lines. The data are deterministic, so the file is reproducible:

    python3 tools/make_image.py res/firmware.hex

A test edition carries a smaller image of the same kind, so that whole loads take seconds:

    python3 tools/make_image.py --records 700 small.hex
"""
import sys

BASE_SEGMENT = 0x0800           # upper 16 bits of the first address
SEGMENT_RECORDS = (4096, 4096, 603)
RECORD_BYTES = 16


def record(rtype, address, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, rtype]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + body.hex().upper() + "%02X" % checksum + "\r\n"


def data_bytes():
    # xorshift32: firmware-like noise that never changes between runs.
    state = 0x2545F491
    while True:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        yield state & 0xFF


def build(segments=SEGMENT_RECORDS):
    lines = []
    source = data_bytes()
    for index, count in enumerate(segments):
        segment = BASE_SEGMENT + index
        lines.append(record(0x04, 0, [segment >> 8, segment & 0xFF]))
        for n in range(count):
            lines.append(record(0x00, n * RECORD_BYTES,
                                [next(source) for _ in range(RECORD_BYTES)]))
    lines.append(record(0x01, 0, []))
    return "".join(lines)


def main():
    args = sys.argv[1:]
    if len(args) == 1:
        text = build()
        assert len(text) == 395839, len(text)
        assert text.count("\r\n") == 8799
    elif len(args) == 3 and args[0] == "--records" and args[1].isdigit() and 0 < int(args[1]) <= 4096:
        text = build((int(args[1]),))
    else:
        sys.exit("usage: make_image.py [--records N] OUTPUT   (N: 1 to 4096 data records)")
    assert text.endswith(":00000001FF\r\n")
    with open(args[-1], "w", newline="") as out:
        out.write(text)


if __name__ == "__main__":
    main()
