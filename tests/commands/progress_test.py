#!/usr/bin/env python3
"""The progress line on a terminal of 40 columns, as a user sees it: the
command runs in a pseudo-terminal of that width, waits on an input that
never comes (a FIFO nobody writes), and is interrupted with Ctrl-C. The
screen, replayed from what the command wrote, never had a wrapped line,
and the progress line is gone once the command has ended.

Usage: progress_test.py SCOREMERGE EXAMPLES_DIR
"""
import errno
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import unittest

BINARY = sys.argv[1] if len(sys.argv) > 1 else "scoremerge"
EXAMPLES = sys.argv[2] if len(sys.argv) > 2 else "examples"
COLUMNS = 40


class Screen:
    """A terminal's screen as far as the progress line uses it: text, line
    ends, returns to the line's start and erasing to its end; a character
    written past the last column wraps, which is counted."""

    def __init__(self, columns):
        self.columns = columns
        self.rows = [""]
        self.column = 0
        self.wraps = 0

    def feed(self, text):
        i = 0
        while i < len(text):
            c = text[i]
            if text.startswith("\033[K", i):
                self.rows[-1] = self.rows[-1][:self.column]
                i += 3
                continue
            if c == "\r":
                self.column = 0
            elif c == "\n":
                self.rows.append("")
                self.column = 0
            else:
                if self.column == self.columns:
                    self.wraps += 1
                    self.rows.append("")
                    self.column = 0
                row = self.rows[-1].ljust(self.column)
                self.rows[-1] = row[:self.column] + c + row[self.column + 1:]
                self.column += 1
            i += 1


def read_some(fd, timeout=30):
    """What the terminal got next; b"" once the command has ended."""
    ready, _, _ = select.select([fd], [], [], timeout)
    if not ready:
        raise AssertionError("the command wrote nothing for %d s" % timeout)
    try:
        return os.read(fd, 4096)
    except OSError as e:
        if e.errno == errno.EIO:
            return b""
        raise


class ProgressTest(unittest.TestCase):
    def test_interrupted_on_a_narrow_terminal(self):
        with tempfile.TemporaryDirectory() as work:
            never = os.path.join(work, "never-written")
            os.mkfifo(never)
            report = os.path.join(work, "report.txt")
            runs = [os.path.join(EXAMPLES, "run%d.txt" % i) for i in (1, 2)]
            master, slave = pty.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ,
                        struct.pack("HHHH", 24, COLUMNS, 0, 0))

            def own_terminal():
                # Its own session, with the terminal as its controlling one,
                # so that Ctrl-C typed there interrupts it.
                os.setsid()
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)

            process = subprocess.Popen(
                [BINARY, "-o", report] + runs + [never], stdin=slave,
                stdout=slave, stderr=slave, preexec_fn=own_terminal)
            os.close(slave)
            written = b""
            try:
                while b"files" not in written:
                    chunk = read_some(master)
                    self.assertNotEqual(chunk, b"", written)
                    written += chunk
                os.write(master, b"\x03")
                while True:
                    chunk = read_some(master)
                    if not chunk:
                        break
                    written += chunk
            finally:
                if process.poll() is None:
                    process.kill()
                process.wait()
                os.close(master)
            self.assertEqual(process.returncode, -signal.SIGINT)
            self.assertFalse(os.path.exists(report))
            screen = Screen(COLUMNS)
            text = written.decode("ascii")
            screen.feed(text)
            self.assertEqual(screen.wraps, 0, repr(text))
            # A line was drawn, shortened to the width, and then erased.
            self.assertIn("scoremerge: 1/3 files", text)
            self.assertEqual(screen.rows, [""], repr(text))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
