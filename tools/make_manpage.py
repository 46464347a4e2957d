#!/usr/bin/env python3
"""Writes a program's manual page from its own --help and --version, so that the two cannot drift:
the page is made again whenever the program is built.

    make_manpage.py PROGRAM NAME SUMMARY OUTPUT.1.gz [SEE-ALSO...]

PROGRAM is run with --help and --version (it must answer both without a display or a port).
"""
import gzip
import subprocess
import sys


def roff_text(line):
    """One line of plain text as roff shows it: backslashes doubled, no line starting a request."""
    line = line.replace("\\", "\\e")
    if line.startswith((".", "'")):
        line = "\\&" + line
    return line


def main():
    if len(sys.argv) < 5:
        sys.exit("usage: make_manpage.py PROGRAM NAME SUMMARY OUTPUT.1.gz [SEE-ALSO...]")
    program, name, summary, output = sys.argv[1:5]
    see_also = sys.argv[5:]
    run = lambda flag: subprocess.run([program, flag], check=True, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True, timeout=60).stdout
    help_text = run("--help")
    version = run("--version").strip()

    page = [
        '.TH %s 1 "" "%s" "User Commands"' % (name.upper(), roff_text(version)),
        ".SH NAME",
        "%s \\- %s" % (name, roff_text(summary)),
        ".SH DESCRIPTION",
        "The text below is what",
        ".B %s --help" % name,
        "prints.",
        ".PP",
        ".nf",
    ]
    page += [roff_text(line) for line in help_text.rstrip("\n").split("\n")]
    page += [".fi", ".SH VERSION", roff_text(version)]
    if see_also:
        page += [".SH SEE ALSO", ", ".join("\\fB%s\\fR(1)" % other for other in see_also)]
    # No time stamp in the archive: the same program gives the same page.
    with open(output, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0,
                                                  compresslevel=9) as out:
        out.write(("\n".join(page) + "\n").encode())


if __name__ == "__main__":
    main()
