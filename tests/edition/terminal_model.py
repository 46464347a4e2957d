"""A small model of a terminal, enough to replay what tarvold-cli draws: printable text with the
wrap at the right edge (a character past the last column goes to the next row, as xterm does),
CR, LF, BS, cursor up (ESC [ n A), erase line (ESC [ 2K, ESC [ K), erase below (ESC [ J) and the
colour codes (ESC [ ... m). Any other control sequence is a failure of its own: the model would
not know where the cursor went.

Every row ever written is kept (the scrollback above the window, the window below it), so that
the replay shows what a person would find by scrolling up: stale copies of a status block that
crept down the screen stay there.
"""


class TerminalModel:
    def __init__(self, columns, rows):
        self.columns = columns
        self.rows = rows
        self.lines = [[]]  # every row ever written; the window is the last self.rows of them
        self.row = 0
        self.col = 0
        self.wrap_pending = False
        self.wraps = []  # (row, text) of every row that ran into the right edge and wrapped
        self.unknown = []
        self._escape = None

    def resize(self, columns, rows):
        """A window made narrower keeps what fits of each row (no reflow), as xterm does."""
        self.columns = columns
        self.rows = rows
        self.lines = [line[:columns] for line in self.lines]
        self.col = min(self.col, columns - 1)
        self.wrap_pending = False

    def _top(self):
        return max(0, len(self.lines) - self.rows)

    def _line(self):
        while len(self.lines) <= self.row:
            self.lines.append([])
        return self.lines[self.row]

    def _newline(self):
        self.row += 1
        self._line()

    def _put(self, ch):
        if self.wrap_pending:
            self.wraps.append((self.row, "".join(self.lines[self.row])))
            self.col = 0
            self._newline()
            self.wrap_pending = False
        line = self._line()
        while len(line) < self.col:
            line.append(" ")
        if self.col < len(line):
            line[self.col] = ch
        else:
            line.append(ch)
        if self.col == self.columns - 1:
            self.wrap_pending = True
        else:
            self.col += 1

    def _csi(self, params, final):
        values = [int(p) if p.isdigit() else None for p in params.split(";")] if params else []
        first = values[0] if values and values[0] is not None else None
        line = self._line()
        self.wrap_pending = False
        if final == "A":
            self.row = max(self._top(), self.row - (first or 1))
        elif final == "K":
            if first == 2:
                line.clear()
            elif first in (None, 0):
                del line[self.col:]
            else:
                self.unknown.append("ESC[%sK" % params)
        elif final == "J":
            if first in (None, 0):
                del line[self.col:]
                for below in self.lines[self.row + 1:]:
                    below.clear()
            else:
                self.unknown.append("ESC[%sJ" % params)
        elif final == "m":
            pass
        else:
            self.unknown.append("ESC[%s%s" % (params, final))

    def feed(self, text):
        for ch in text:
            if self._escape is not None:
                self._escape += ch
                if self._escape == "[":
                    continue
                if not self._escape.startswith("["):
                    self.unknown.append("ESC" + self._escape)
                    self._escape = None
                elif "@" <= ch <= "~":
                    self._csi(self._escape[1:-1], ch)
                    self._escape = None
                continue
            if ch == "\x1b":
                self._escape = ""
            elif ch == "\r":
                self.col = 0
                self.wrap_pending = False
            elif ch == "\n":
                self.wrap_pending = False
                self._newline()
            elif ch == "\b":
                self.col = max(0, self.col - 1)
                self.wrap_pending = False
            elif ch == "\a":
                pass
            elif ch < " ":
                self.unknown.append(repr(ch))
            else:
                self._put(ch)

    def text_lines(self):
        """Every row ever written, scrollback first, without trailing blanks."""
        return ["".join(line).rstrip() for line in self.lines]
