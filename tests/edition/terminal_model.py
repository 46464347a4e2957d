"""A small model of a terminal, enough to replay what tarvold-cli draws: printable text with the
wrap at the right edge (a character past the last column goes to the next row, as xterm does),
CR, LF, BS, cursor up (ESC [ n A), erase line (ESC [ 2K, ESC [ K), erase below (ESC [ J) and the
colour codes (ESC [ ... m). Any other control sequence is a failure of its own: the model would
not know where the cursor went.

Every row ever written is kept (the scrollback above the window, the window below it), so that
the replay shows what a person would find by scrolling up: stale copies of a status block that
crept down the screen stay there.

A resize is replayed in one of two ways: cut (xterm: a narrower window keeps what fits of each
row) or, with reflow=True, rewrapped (most terminal emulators and tmux: a row that ran into the
right edge and the rows it went on in form one line, which is broken again to the new width, and
the cursor moves with the text it stood in).
"""


class TerminalModel:
    def __init__(self, columns, rows, reflow=False):
        self.columns = columns
        self.rows = rows
        self.reflow = reflow
        self.lines = [[]]  # every row ever written; the window is the last self.rows of them
        self.continued = set()  # the rows that go on the line of the row above (a wrap)
        self.row = 0
        self.col = 0
        self.wrap_pending = False
        self.wraps = []  # (row, text) of every row that ran into the right edge and wrapped
        self.unknown = []
        self._escape = None

    def resize(self, columns, rows):
        """A window made narrower keeps what fits of each row (no reflow), as xterm does; with
        reflow, every line is broken again to the new width."""
        if self.reflow:
            self._rewrap(columns)
        else:
            self.lines = [line[:columns] for line in self.lines]
            self.col = min(self.col, columns - 1)
        self.columns = columns
        self.rows = rows
        self.wrap_pending = False

    def _rewrap(self, columns):
        # The lines as written (a row and the rows it wrapped into), and where the cursor is in
        # its line.
        logical, at = [], None
        for index, row in enumerate(self.lines):
            if index in self.continued and logical:
                logical[-1].extend(row)
            else:
                logical.append(list(row))
            if index == self.row:
                offset = len(logical[-1]) - len(row) + self.col + (1 if self.wrap_pending else 0)
                at = (len(logical) - 1, offset)
        lines, continued = [], set()
        for number, line in enumerate(logical):
            pieces = [line[i:i + columns] for i in range(0, len(line), columns)] or [[]]
            if at is not None and at[0] == number:
                piece = min(at[1] // columns, len(pieces) - 1)
                self.row = len(lines) + piece
                self.col = min(at[1] - piece * columns, columns - 1)
            for i, piece in enumerate(pieces):
                if i > 0:
                    continued.add(len(lines))
                lines.append(piece)
        self.lines, self.continued = lines, continued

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
            self.continued.add(self.row)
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
                self.continued.discard(self.row + 1)
            elif first in (None, 0):
                del line[self.col:]
            else:
                self.unknown.append("ESC[%sK" % params)
        elif final == "J":
            if first in (None, 0):
                del line[self.col:]
                for below in self.lines[self.row + 1:]:
                    below.clear()
                self.continued = {row for row in self.continued if row <= self.row}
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
