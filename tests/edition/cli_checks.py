#!/usr/bin/env python3
"""Checks of tarvold-cli as a process, run with the test edition (a small image) against
tarvold-sim: what only a real process shows (signals, a second copy of the tool, the terminal's
settings, files that cannot be written, a receiver that stops reading).

    cli_checks.py CASE TARVOLD-SIM TARVOLD-CLI IMAGE.hex CHECK_UPDATE.py

Exit status 0 when the case holds; otherwise the reason is printed.
"""
import fcntl
import json
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

from terminal_model import TerminalModel

SIM, CLI, IMAGE, CHECKER = sys.argv[2:6]
TIOCGEXCL = 0x80045440  # Linux: whether the terminal is in exclusive mode (not in termios)


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Simulator:
    """tarvold-sim on COM7 in a folder of its own, as the tool's users run it; or on another COM
    number in a folder it shares with other simulators (a station's ports)."""

    def __init__(self, *options, com=7, work=None):
        self.work = work or tempfile.mkdtemp(prefix="tarvold-check-")
        self.ports = os.path.join(self.work, "ports")
        self.report = os.path.join(self.work, "report%d.json" % com)
        self.log = open(os.path.join(self.work, "sim%d.log" % com), "w")
        self.process = subprocess.Popen(
            [SIM, "--ports", self.ports, "--com", str(com), "--report", self.report, *options],
            stdout=self.log, stderr=subprocess.STDOUT)
        link = os.path.join(self.ports, "COM%d" % com)
        deadline = time.monotonic() + 10
        while not os.path.exists(link):
            expect(self.process.poll() is None and time.monotonic() < deadline,
                   "the simulated receiver did not start")
            time.sleep(0.05)
        self.env = dict(os.environ, TARVOLD_PORTS=self.ports)

    def cli(self, *args, stdout=subprocess.PIPE):
        return subprocess.Popen([CLI, "-com", "7", *args], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=stdout, stderr=subprocess.PIPE)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()

    def verdict_ok(self, cli_jsonl=None):
        """The simulator's account says the device got the whole image intact."""
        args = [sys.executable, CHECKER, self.report, IMAGE]
        if cli_jsonl:
            args += ["--cli", cli_jsonl]
        return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True).returncode == 0

    def port_is_free(self):
        """Nobody holds the port any more: its lock can be taken."""
        fd = os.open(os.path.join(self.ports, "COM7"), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except OSError:
            return False
        finally:
            os.close(fd)


def finish(tool, timeout, what=""):
    """Waits for a tool that was told to stop; on a hang, says where each of its threads is."""
    try:
        return tool.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        where = ""
        try:
            with open("/proc/%d/status" % tool.pid) as status:
                where += "".join(line for line in status if line.startswith(("Sig", "Shd", "State")))
            for task in sorted(os.listdir("/proc/%d/task" % tool.pid)):
                with open("/proc/%d/task/%s/status" % (tool.pid, task)) as status:
                    where += task + ": " + " ".join(
                        line.strip() for line in status if line.startswith(("SigBlk", "SigPnd")))
                    where += "\n"
        except OSError:
            pass
        try:
            where += subprocess.run(["gdb", "-p", str(tool.pid), "-batch", "-ex",
                                     "thread apply all bt"], capture_output=True, text=True,
                                    timeout=60).stdout
        except (OSError, subprocess.TimeoutExpired):
            pass
        tool.kill()
        out, err = tool.communicate()
        raise Failure("the tool did not end within %d s %s\n--- its threads:\n%s\n--- stdout tail:\n%s"
                      "\n--- stderr:\n%s" % (timeout, what, where[:1500] + where[-6000:], out[-2000:],
                                             err[-2000:]))


def json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line.strip()]


def read_until(process, predicate, timeout):
    """Reads the JSON lines of a running tool until one satisfies predicate; returns the lines."""
    lines = []
    buffer = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], 0.2)
        if not ready:
            expect(process.poll() is None, "the tool ended early: %r" % lines[-3:])
            continue
        chunk = os.read(process.stdout.fileno(), 65536)
        expect(chunk, "the tool ended early: %r" % lines[-3:])
        buffer += chunk
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            record = json.loads(line)
            lines.append(record)
            if predicate(record):
                return lines
    raise Failure("not seen within %d s: %r" % (timeout, lines[-3:]))


def writing(record):
    return record.get("status") == 9 and record.get("progress", 0) > 0


def set_window(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


class TerminalRun:
    """The tool with both of its streams on a real pseudo-terminal of a given size, as a person
    runs it. A reader thread keeps what the tool draws, in order with the window's resizes, so
    that a terminal model can replay it at the size it was drawn at."""

    def __init__(self, args, env, columns, rows=24):
        self.master, slave = pty.openpty()
        set_window(slave, columns, rows)
        self.process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=slave,
                                        stderr=slave)
        os.close(slave)
        self.lock = threading.Lock()
        self.pieces = [(columns, rows)]  # text, and (columns, rows) where the window changed
        self.last_read = time.monotonic()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: every writer closed the terminal
                break
            if not chunk:
                break
            with self.lock:
                self.pieces.append(chunk.decode("latin-1"))
                self.last_read = time.monotonic()

    def text(self):
        with self.lock:
            return "".join(p for p in self.pieces if isinstance(p, str))

    def wait_for(self, pattern, timeout):
        deadline = time.monotonic() + timeout
        while not re.search(pattern, self.text()):
            expect(self.process.poll() is None, "the tool ended before %r:\n%s"
                   % (pattern, self.text()[-3000:]))
            expect(time.monotonic() < deadline, "not drawn within %d s: %r\n%s"
                   % (timeout, pattern, self.text()[-3000:]))
            time.sleep(0.1)

    def resize(self, columns, rows=24):
        """Resizes the window as a person does. The tool is held still meanwhile, so that what it
        drew for the old size is read (and replayed) before the new size holds."""
        os.kill(self.process.pid, signal.SIGSTOP)
        try:
            while time.monotonic() - self.last_read < 0.3:
                time.sleep(0.05)
            with self.lock:
                set_window(self.master, columns, rows)
                self.pieces.append((columns, rows))
        finally:
            os.kill(self.process.pid, signal.SIGCONT)
        os.kill(self.process.pid, signal.SIGWINCH)

    def model(self, reflow=False):
        with self.lock:
            pieces = list(self.pieces)
        model = TerminalModel(*pieces[0], reflow=reflow)
        for piece in pieces[1:]:
            if isinstance(piece, str):
                model.feed(piece)
            else:
                model.resize(*piece)
        return model

    def finish(self, timeout):
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure("the tool did not end within %d s:\n%s" % (timeout, self.text()[-3000:]))
        finally:
            self.reader.join(5)
            os.close(self.master)
        return self.process.returncode


def check_screen(run, what, block_pattern, copies=1):
    """What the tool drew fits its window, row by row, and its block stands on the screen (or in
    the rows scrolled above it) as often as it should: no stale copies left behind. Replayed on a
    terminal that cuts its rows at a resize, and on one that rewraps them."""
    for reflow in (False, True):
        check_model(run.model(reflow), "%s%s" % (what, ", rewrapped" if reflow else ""),
                    block_pattern, copies)


def check_model(model, what, block_pattern, copies):
    lines = model.text_lines()
    expect(not model.unknown, "%s: control sequences the terminal model does not know: %r"
           % (what, model.unknown[:5]))
    expect(not model.wraps, "%s: %d rows ran past the right edge of the window, the first: %r\n%s"
           % (what, len(model.wraps), model.wraps[0] if model.wraps else None, "\n".join(lines)))
    found = [line for line in lines if re.match(block_pattern, line)]
    expect(len(found) == copies, "%s: %d rows like %r, not %d:\n%s"
           % (what, len(found), block_pattern, copies, "\n".join(lines)))


# Windows of 40, 80 and 200 columns; two of them are resized once the image is under way.
WIDTHS = [(40, 120), (80, 50), (200, None)]


# ---- the cases --------------------------------------------------------------------------------

def terminal_width_single():
    """A single load draws its status block to the width of the terminal it runs on, at each
    width and across a resize: no row wraps, and one block stands on the screen at the end."""
    sims, runs = [], []
    try:
        for columns, _ in WIDTHS:
            sims.append(Simulator("--rate", "19200"))
            runs.append(TerminalRun([CLI, "-com", "7"], sims[-1].env, columns))
        for (columns, later), run in zip(WIDTHS, runs):
            if later:
                run.wait_for(r"\] +[1-9][0-9]?%", 60)
                run.resize(later)
        for (columns, later), run in zip(WIDTHS, runs):
            what = "%d columns%s" % (columns, " then %d" % later if later else "")
            code = run.finish(240)
            expect(code == 0, "%s: exit %d:\n%s" % (what, code, run.text()[-3000:]))
            check_screen(run, what, r"Status: ")
    finally:
        for sim in sims:
            sim.stop()


def terminal_width_station():
    """A station's rows, one per port and the totals, are drawn to the terminal's width at each
    width and across a resize; what a unit's end prints stands above the rows, never leaving a
    stale copy of them, and the summary fits as well."""
    units = {7: "device-version=1.6.0", 8: "device-version=1.5.0", 9: "model=OTHER_N2K"}
    stations = []
    try:
        for columns, _ in WIDTHS:
            work = tempfile.mkdtemp(prefix="tarvold-check-")
            sims = [Simulator("--rate", "19200", "--units", unit, com=com, work=work)
                    for com, unit in units.items()]
            record = os.path.join(work, "record.jsonl")
            run = TerminalRun([CLI, "--station", "-com", "7", "-com", "8", "-com", "9", "--log",
                               record], sims[0].env, columns)
            stations.append((sims, record, run))
        for (columns, later), (sims, record, run) in zip(WIDTHS, stations):
            if later:
                run.wait_for(r"loading +[1-9]", 90)
                run.resize(later)
        for (columns, later), (sims, record, run) in zip(WIDTHS, stations):
            what = "%d columns%s" % (columns, " then %d" % later if later else "")
            deadline = time.monotonic() + 180
            while not (os.path.exists(record) and len(open(record).readlines()) == len(units)):
                expect(time.monotonic() < deadline and run.process.poll() is None,
                       "%s: not every unit was recorded:\n%s" % (what, run.text()[-3000:]))
                time.sleep(0.2)
            time.sleep(1)  # a few more redraws
            for com in units:
                check_screen(run, what, r"COM%d " % com)
            check_screen(run, what, r"Total")
            run.process.send_signal(signal.SIGINT)
            code = run.finish(60)
            expect(code == 10, "%s: exit %d, not 10 (a unit of another product failed):\n%s"
                   % (what, code, run.text()[-3000:]))
            check_screen(run, what + ", ended", r"Station: ")
    finally:
        for sims, _, run in stations:
            if run.process.poll() is None:
                run.process.kill()
            for sim in sims:
                sim.stop()


def refused_tool():
    """A second program refused a busy port touches nothing of the holder's line."""
    master, slave = pty.openpty()
    path = os.ttyname(slave)
    tty.setraw(slave)
    fcntl.flock(slave, fcntl.LOCK_EX | fcntl.LOCK_NB)
    fcntl.ioctl(slave, termios.TIOCEXCL)
    os.write(master, bytes(range(250)) * 2)
    time.sleep(0.2)
    unread = struct.unpack("i", fcntl.ioctl(slave, termios.FIONREAD, b"\0\0\0\0"))[0]
    expect(unread == 500, "the holder's input is not in place: %d" % unread)

    result = subprocess.run([CLI, "--port", path], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=20)
    expect(result.returncode == 3, "exit %d, not 3: %s" % (result.returncode, result.stderr))
    expect("Comport in Use!" in result.stderr and "in use by another program" in result.stderr,
           "the reason is not on the error stream: %r" % result.stderr)
    expect("pid %d" % os.getpid() in result.stderr, "the holder is not named: %r" % result.stderr)

    unread = struct.unpack("i", fcntl.ioctl(slave, termios.FIONREAD, b"\0\0\0\0"))[0]
    expect(unread == 500, "the refused tool threw away the holder's input (%d left)" % unread)
    exclusive = struct.unpack("i", fcntl.ioctl(slave, TIOCGEXCL, b"\0\0\0\0"))[0]
    expect(exclusive != 0, "the refused tool cleared the holder's exclusive flag")


def second_tool_during_load():
    """At any moment of a load, baud detection's reopens included, a second copy is refused and
    the first one's update is intact."""
    sim = Simulator("--once", "--rate", "115200")
    try:
        jsonl = os.path.join(sim.work, "cli.jsonl")
        first_out = open(jsonl, "wb")  # read by nobody while the load runs: a file, not a pipe
        first = sim.cli("--json", stdout=first_out)
        # The load begins with the first open of the port (before it, whichever copy opens first
        # is the one that loads); "Detecting Baud Rate" follows it at once.
        deadline = time.monotonic() + 10
        while b'"status":1,' not in open(jsonl, "rb").read():
            expect(time.monotonic() < deadline and first.poll() is None, "the first tool did not start")
            time.sleep(0.01)
        attempts = 0
        while first.poll() is None:
            second = sim.cli()
            out, err = second.communicate(timeout=30)
            if first.poll() is not None and second.returncode == 0:
                break  # the first one had just finished
            expect(second.returncode == 3,
                   "a second tool got exit %d during the load: %s" % (second.returncode, err))
            expect(b"Comport in Use!" in err, "no reason given: %r" % err)
            attempts += 1
            time.sleep(0.1)
        _, err = first.communicate(timeout=60)
        first_out.close()
        expect(first.returncode == 0, "the first tool ended with %d: %s" % (first.returncode, err))
        expect(attempts >= 20, "only %d attempts during the load" % attempts)
        sim.process.wait(timeout=30)
        expect(sim.verdict_ok(jsonl), "the device did not get the whole image intact")
    finally:
        sim.stop()


def stop_signals():
    """A termination or a lost terminal stops at once, with the port given back; Ctrl-C during the
    transfer first warns, then stops."""
    cases = [
        # signals, when, exit, what the notes must say
        ([signal.SIGTERM], writing, 143, "half-written"),
        ([signal.SIGHUP], writing, 129, "half-written"),
        ([signal.SIGTERM], lambda r: r.get("status") == 1, 143, "not touched"),
        ([signal.SIGINT, signal.SIGINT], writing, 130, "half-written"),
    ]
    for signals, when, code, must_say in cases:
        sim = Simulator("--rate", "19200")
        try:
            tool = sim.cli("--json")
            lines = read_until(tool, when, 60)
            for index, number in enumerate(signals):
                tool.send_signal(number)
                # Two signals sent back to back are one signal to the kernel: the next one goes
                # once the tool has taken this one (its warning is out).
                if index + 1 < len(signals):
                    lines += read_until(tool, lambda r: "Ctrl-C again" in r.get("note", ""), 10)
            started = time.monotonic()
            out, err = finish(tool, 15, "after %s" % [signal.Signals(n).name for n in signals])
            expect(time.monotonic() - started < 5, "took %.1f s to stop" % (time.monotonic() - started))
            lines += json_lines(out.decode())
            expect(tool.returncode == code, "%s: exit %d, not %d" % (signals, tool.returncode, code))
            notes = " ".join(r.get("note", "") for r in lines)
            expect(must_say in notes, "%s: the notes do not say %r: %s" % (signals, must_say, notes))
            expect(not any(r.get("message") == "Load Completed." for r in lines),
                   "a stopped load said it completed")
            expect(lines[-1].get("exit") == code, "the last line is not the result: %r" % lines[-1])
            expect(sim.port_is_free(), "the port was not given back")
        finally:
            sim.stop()


def json_result_last():
    """With --json every run ends with its result line, usage errors and refusals included."""
    work = tempfile.mkdtemp(prefix="tarvold-check-")
    env = dict(os.environ, TARVOLD_PORTS=work)
    cases = [
        (["--json", "-com", "0"], 2),
        (["--json", "--bogus"], 2),
        (["-com", "7", "--bogus", "--json"], 2),
        (["--json", "-com", "7", "--trace", "/dev/full"], 2),
        (["--json", "--list-ports"], 0),
        (["--json", "-com", "7"], 3),  # no COM7 in the (empty) port map
    ]
    for args, code in cases:
        result = subprocess.run([CLI, *args], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=30)
        expect(result.returncode == code, "%s: exit %d, not %d" % (args, result.returncode, code))
        lines = json_lines(result.stdout)
        expect(lines, "%s: nothing on the output" % args)
        expect(lines[-1].get("exit") == code and "result" in lines[-1],
               "%s: the last line is not the result: %r" % (args, lines[-1]))
        if code == 2:
            expect(any("error" in r for r in lines), "%s: no error line: %r" % (args, lines))
    # A port map folder that is not there is named, not taken for a PC without ports.
    result = subprocess.run([CLI, "--json", "--list-ports"],
                            env=dict(env, TARVOLD_PORTS=os.path.join(work, "missing")),
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
    lines = json_lines(result.stdout)
    expect(result.returncode == 0 and lines[-1].get("exit") == 0, "exit %d" % result.returncode)
    expect(any("does not exist" in r.get("note", "") for r in lines),
           "the missing folder is not named: %r" % lines)


def process_state(pid):
    """The state letter of a process (R, S, T for stopped, ...)."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def suspend():
    """Ctrl-Z (SIGTSTP) during the transfer is held off with a note and the update completes;
    before the image the tool is suspended as job control expects, and goes on when continued."""
    for during_transfer in (True, False):
        sim = Simulator("--once", "--rate", "19200")
        try:
            # A process group of its own in this session: job control stops only such a group
            # (an orphaned one is never stopped by SIGTSTP).
            tool = subprocess.Popen([CLI, "-com", "7", "--json"], env=sim.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, process_group=0)
            lines = read_until(tool, writing if during_transfer else lambda r: r.get("status") == 1,
                               60)
            tool.send_signal(signal.SIGTSTP)
            if during_transfer:
                lines += read_until(tool, lambda r: "Not suspended" in r.get("note", ""), 10)
                time.sleep(0.5)
                expect(process_state(tool.pid) != "T", "the tool was suspended mid-image")
            else:
                deadline = time.monotonic() + 5
                while process_state(tool.pid) != "T":
                    expect(time.monotonic() < deadline, "Ctrl-Z did not suspend the tool")
                    time.sleep(0.05)
                time.sleep(1)
                expect(process_state(tool.pid) == "T", "the tool went on while suspended")
                tool.send_signal(signal.SIGCONT)
            out, err = finish(tool, 120)
            lines += json_lines(out.decode())
            expect(tool.returncode == 0, "exit %d: %r" % (tool.returncode, lines[-3:]))
            sim.process.wait(timeout=30)
            expect(sim.verdict_ok(), "the device did not get the whole image intact")
        finally:
            sim.stop()


def terminal_settings_restored():
    """A terminal used as the port gets its own settings back, however the tool ends."""
    master, slave = pty.openpty()
    path = os.ttyname(slave)
    own = termios.tcgetattr(slave)
    own[3] |= termios.ICANON | termios.ECHO
    own[4] = own[5] = termios.B2400
    termios.tcsetattr(slave, termios.TCSANOW, own)
    own = termios.tcgetattr(slave)
    for ending in ("SIGTERM", "SIGHUP", "SIGINT"):
        tool = subprocess.Popen([CLI, "--port", path], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(1.5)  # probing the (silent) line
        expect(termios.tcgetattr(slave) != own, "the tool never configured the line")
        tool.send_signal(getattr(signal, ending))
        tool.communicate(timeout=15)
        expect(tool.returncode == 128 + getattr(signal, ending),
               "%s: exit %d" % (ending, tool.returncode))
        expect(termios.tcgetattr(slave) == own,
               "%s left the line's settings changed: %r" % (ending, termios.tcgetattr(slave)))
    os.close(master)
    os.close(slave)


def trace_refused():
    """A trace that cannot be written is refused at once, with the reason on the error stream."""
    work = tempfile.mkdtemp(prefix="tarvold-check-")
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    for path, must_say in ((fifo, "no program reads it"), ("/dev/full", "No space left")):
        started = time.monotonic()
        result = subprocess.run([CLI, "-com", "7", "--trace", path], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=20)
        expect(time.monotonic() - started < 5, "%s: took too long" % path)
        expect(result.returncode == 2, "%s: exit %d" % (path, result.returncode))
        expect(must_say in result.stderr, "%s: %r" % (path, result.stderr))
        expect(result.stdout == "", "%s: errors on the output: %r" % (path, result.stdout))


def write_stall(stall_ms, complete):
    """The receiver stops reading in the middle of the image. A short stall is absorbed by the
    line's buffers; a long one ends the load as a lost connection: never a hole in the image
    behind a report of success."""
    sim = Simulator("--once", "--rate", "19200", "--line-speed", "--stall-after", "2000",
                    "--stall-for", str(stall_ms))
    try:
        tool = sim.cli("--json")
        out, err = tool.communicate(timeout=240)
        lines = json_lines(out.decode())
        sim.process.wait(timeout=30)
        jsonl = os.path.join(sim.work, "cli.jsonl")
        with open(jsonl, "wb") as f:
            f.write(out)
        said_complete = any(r.get("message") == "Load Completed." for r in lines)
        if complete:
            expect(tool.returncode == 0, "exit %d: %r" % (tool.returncode, lines[-3:]))
            expect(sim.verdict_ok(jsonl), "reported complete, but the image is not intact")
        else:
            expect(tool.returncode == 8, "exit %d, not 8: %r" % (tool.returncode, lines[-3:]))
            expect(not said_complete, "said \"Load Completed.\" for an image with a hole")
            expect("incomplete" in lines[-1].get("detail", ""), "result: %r" % lines[-1])
            expect(not sim.verdict_ok(), "the simulated device accepted the image")
    finally:
        sim.stop()


def damaged_image():
    """A copy of the program whose image was damaged (one byte changed on disk) refuses to load:
    exit 1, the reason, a JSON result line, and nothing on the wire."""
    with open(CLI, "rb") as f:
        program = bytearray(f.read())
    with open(IMAGE, "rb") as f:
        image = f.read()
    at = program.find(image)
    expect(at >= 0 and program.find(image, at + 1) < 0, "the image is not in the program once")
    middle = at + len(image) // 2
    program[middle] = ord("0") if program[middle] != ord("0") else ord("1")
    sim = Simulator("--rate", "57600")
    try:
        damaged = os.path.join(sim.work, "tarvold-cli-damaged")
        with open(damaged, "wb") as f:
            f.write(program)
        os.chmod(damaged, 0o755)
        result = subprocess.run([damaged, "-com", "7", "--json"], env=sim.env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=30)
        lines = json_lines(result.stdout)
        expect(result.returncode == 1, "exit %d, not 1: %r" % (result.returncode, lines[-3:]))
        expect(lines and lines[-1].get("exit") == 1, "the last line is not the result: %r" % lines)
        expect(any("damaged" in r.get("message", "") for r in lines),
               "no box says the image is damaged: %r" % lines)
    finally:
        sim.stop()
    with open(sim.report) as f:
        report = json.load(f)
    expect(report["from_pc_total"] == 0 and not report["commands"],
           "something went on the wire: %d bytes" % report["from_pc_total"])
    expect(not any("opened the port" in e["text"] for e in report["events"]),
           "the port was opened: %r" % report["events"])


def verify():
    """--verify asks the device after the update: exit 0 and the confirmed version when it runs
    the new firmware, 9 when it came back with the old one."""
    for after_update, code, confirmed in (("announce", 0, "1.6.2"), ("old", 9, None)):
        sim = Simulator("--rate", "38400", "--after-update", after_update)
        try:
            tool = sim.cli("--json", "--verify")
            out, err = tool.communicate(timeout=240)
            lines = json_lines(out.decode())
            expect(tool.returncode == code,
                   "%s: exit %d, not %d: %r" % (after_update, tool.returncode, code, lines[-3:]))
            expect(lines[-1].get("confirmed_version", "missing") == confirmed,
                   "%s: the result carries %r" % (after_update, lines[-1]))
            expect(any("confirmation" in r for r in lines), "%s: no confirmation line" % after_update)
        finally:
            sim.stop()


CASES = {
    "damaged_image": damaged_image,
    "json_result_last": json_result_last,
    "refused_tool": refused_tool,
    "second_tool_during_load": second_tool_during_load,
    "stop_signals": stop_signals,
    "suspend": suspend,
    "terminal_settings_restored": terminal_settings_restored,
    "terminal_width_single": terminal_width_single,
    "terminal_width_station": terminal_width_station,
    "trace_refused": trace_refused,
    "verify": verify,
    # 12 s is less than the pseudo-terminal's buffers hold at this pace; 30 s is more.
    "write_stall_short": lambda: write_stall(12000, True),
    "write_stall_long": lambda: write_stall(30000, False),
}

if __name__ == "__main__":
    try:
        CASES[sys.argv[1]]()
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
    print("ok")
