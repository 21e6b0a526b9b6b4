#!/usr/bin/python3
"""meshtool's output as raw bytes, into a pipe and into a pseudo-terminal:

    Progress.py MESHTOOL MESH WORK

At the default level nothing is written. With -verbose every progress line
of the reduction ends in a carriage return until the 100 % line, which ends
in a newline, and the bytes are the same on a terminal as into a pipe once
the times are masked."""

import os
import pty
import re
import subprocess
import sys
import tty


def through_pipe(argv):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return result.returncode, result.stdout


def through_pty(argv):
    pid, fd = pty.fork()
    if pid == 0:
        # raw: the terminal passes the bytes unchanged (no CR before LF)
        tty.setraw(1)
        os.execv(argv[0], argv)
    output = b""
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        output += data
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), output


def fail(message):
    print("progress: " + message)
    sys.exit(1)


def main():
    tool, mesh, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    out = os.path.join(work, "progress.glb")
    quiet = [tool, mesh, "-reduce", "0.5", "-o", out]
    verbose = [tool, "-verbose", mesh, "-reduce", "0.5", "-o", out]
    outputs = []
    for run in (through_pipe, through_pty):
        status, output = run(quiet)
        if status != 0 or output != b"":
            fail("%s at the default level: status %d, %r" % (run.__name__, status, output[:200]))
        status, output = run(verbose)
        if status != 0:
            fail("%s with -verbose: status %d, %r" % (run.__name__, status, output[:400]))
        # the log's time stamps and the timing values differ from run to run
        masked = re.sub(rb"V: +[0-9:.]+ (us|ms|s)?: ", b"V: T: ", output)
        masked = re.sub(rb" [0-9.]+ (us|ms|s|m|h)\n", b" T\n", masked)
        outputs.append(masked)
        name = os.path.basename(mesh).encode()
        progress = re.findall(rb"V: T: +" + re.escape(name) + rb": reduce ([0-9]+) %   ([\r\n])", masked)
        if not progress:
            fail("%s: no progress lines in %r" % (run.__name__, masked[:400]))
        values = [int(value) for value, _ in progress]
        if values != sorted(set(values)) or values[-1] != 100:
            fail("%s: percentages %r" % (run.__name__, values))
        ends = [end for _, end in progress]
        if ends[:-1] != [b"\r"] * (len(ends) - 1) or ends[-1] != b"\n":
            fail("%s: line ends %r" % (run.__name__, ends))
        # the timing line follows the 100 line
        if not re.search(rb"reduce 100 %   \nV: T: +" + re.escape(name) + rb": reduce 0\.500000 0\.000000 \(", masked):
            fail("%s: no timing line after the 100 line: %r" % (run.__name__, masked[-400:]))
    if outputs[0] != outputs[1]:
        fail("a terminal gets other bytes than a pipe:\n%r\n%r" % (outputs[0], outputs[1]))
    print("progress: %d lines, the same on a terminal as into a pipe" % len(values))


if __name__ == "__main__":
    main()
