# SPDX-License-Identifier: MIT
"""What the module's writers may write and its readers may read: no file but
a regular one (a pipe is refused at once, without waiting for its writer),
links written through, temporary files removed by SIGTERM and SIGHUP as the
program ends, the signals' dispositions Python's again after, and what a
killed writer left removed by remove_stale. Programs that are signalled, or
that might wait, run as child processes with a time limit."""

import os
import signal
import socket
import stat
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import tandemix

FLAT = (np.full((200, 320), 7, np.uint8), np.zeros((256, 3), np.uint8))


def listing(folder):
    return sorted(os.listdir(folder))


def run_python(code, *args, timeout=60):
    """Runs `code` in a child interpreter with this one's module; its result."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, args)],
                          capture_output=True, text=True, timeout=timeout, env=os.environ.copy())


def irregular_names(folder):
    """(name, what it is) for a pipe, a socket, a folder, a device where this
    user may make one, and links to them."""
    os.mkfifo(folder / "pipe.fli")
    made = [("pipe.fli", "a pipe"), ("folder.fli", "a folder"), ("socket.fli", "a socket")]
    os.mkdir(folder / "folder.fli")
    with socket.socket(socket.AF_UNIX) as s:
        s.bind(str(folder / "socket.fli"))
    try:
        os.mknod(folder / "full.fli", stat.S_IFCHR | 0o600, os.makedev(1, 7))
        made.append(("full.fli", "a device"))
    except PermissionError:
        pass
    for name, kind in list(made):
        os.symlink(name, folder / ("to-" + name))
        made.append(("to-" + name, kind))
    return made


@pytest.mark.parametrize("flc", [False, True])
def test_write_refuses_what_is_no_regular_file_and_replaces_nothing(tmp_path, flc):
    made = irregular_names(tmp_path)
    before = listing(tmp_path)
    for name, kind in made:
        with pytest.raises(tandemix.FliError) as raised:
            tandemix.write(tmp_path / name, [FLAT], flc=flc)
        assert raised.value.code == -4, name
        assert kind + ", not a regular file" in str(raised.value), str(raised.value)
        assert listing(tmp_path) == before, name
    assert stat.S_ISFIFO(os.stat(tmp_path / "pipe.fli").st_mode)


@pytest.mark.parametrize("flc", [False, True])
def test_write_goes_through_a_link_which_stays(tmp_path, flc):
    (tmp_path / "kept").mkdir()
    target = tmp_path / "kept" / "target.fli"
    target.write_bytes(b"old")
    os.chmod(target, 0o640)
    os.symlink("kept/target.fli", tmp_path / "link.fli")
    os.symlink("kept/new.fli", tmp_path / "dangling.fli")
    tandemix.write(tmp_path / "link.fli", [FLAT], flc=flc)
    tandemix.write(tmp_path / "dangling.fli", [FLAT], flc=flc)
    assert os.path.islink(tmp_path / "link.fli") and os.path.islink(tmp_path / "dangling.fli")
    assert target.read_bytes() == (tmp_path / "kept" / "new.fli").read_bytes() != b"old"
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o640
    assert listing(tmp_path / "kept") == ["new.fli", "target.fli"]
    assert len(tandemix.open(tmp_path / "link.fli")) == 1


def test_open_and_check_refuse_what_is_no_regular_file_at_once(tmp_path):
    made = irregular_names(tmp_path)
    made.append(("/dev/zero", "a device"))
    code = """
        import sys, tandemix
        for call in (tandemix.open, tandemix.check, tandemix.info):
            try:
                call(sys.argv[1])
                print("returned")
            except tandemix.FliError as error:
                print(error.code, error)
    """
    for name, kind in made:
        path = name if name.startswith("/") else tmp_path / name
        done = run_python(code, path)
        assert done.returncode == 0, done.stderr
        lines = done.stdout.splitlines()
        assert len(lines) == 3, done.stdout
        # A folder in the host's words, as the player and the fli tool say it.
        said = "%s: Is a directory" % path if kind == "a folder" else "%s, not a regular file" % kind
        for line in lines:
            assert line.startswith("-3 "), line
            assert said in line, line


# A child that writes `out` (argv[1]) from frames that stop after the first
# to print "writing" and wait; FLC when argv[2] is "flc".
WRITER = """
    import sys, time, numpy as np, tandemix
    flat = (np.full((200, 320), 7, np.uint8), np.zeros((256, 3), np.uint8))
    def frames():
        yield flat
        print("writing", flush=True)
        time.sleep(60)
        yield flat
    tandemix.write(sys.argv[1], frames(), flc=sys.argv[2] == "flc")
"""


def start_writer(out, flc):
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(WRITER), str(out),
                              "flc" if flc else "fli"], stdout=subprocess.PIPE, text=True,
                             env=os.environ.copy())
    assert child.stdout.readline() == "writing\n"
    return child


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT])
@pytest.mark.parametrize("flc", [False, True])
def test_an_end_signal_leaves_no_temporary_file(tmp_path, number, flc):
    out = tmp_path / "out.fli"
    out.write_bytes(b"what was there")
    child = start_writer(out, flc)
    temporary = [n for n in listing(tmp_path) if n.startswith(".out.fli.tandemix-%d-" % child.pid)]
    assert len(temporary) == 1, listing(tmp_path)
    child.send_signal(number)
    child.wait(timeout=60)
    # SIGTERM and SIGHUP end it by the signal, as their default does; SIGINT
    # is Python's KeyboardInterrupt, which unwinds the writer.
    assert child.returncode in ((-number,) if number != signal.SIGINT else (-number, 1))
    assert listing(tmp_path) == ["out.fli"]
    assert out.read_bytes() == b"what was there"


def test_the_dispositions_are_the_programs_again_after_writing(tmp_path):
    code = """
        import os, signal, sys, numpy as np, tandemix
        flat = (np.full((200, 320), 7, np.uint8), np.zeros((256, 3), np.uint8))
        def caught(number):
            for line in open("/proc/self/status"):
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) >> (number - 1) & 1)
        def state():
            return [caught(n) for n in (signal.SIGTERM, signal.SIGHUP)]
        seen = {"before": state()}
        def frames():
            yield flat
            seen["writing"] = state()
        out = sys.argv[1]
        tandemix.write(out + "/a.fli", frames())
        seen["after"] = state()
        # Two writers at once: the handlers stay until the second is done.
        first = tandemix._tandemix.Writer(out + "/b.fli", 5)
        second = tandemix._tandemix.Writer(out + "/c.fli", 5)
        del first
        seen["one left"] = state()
        del second
        seen["none left"] = state()
        # A handler of the program's is left as it is, and runs.
        called = []
        signal.signal(signal.SIGTERM, lambda *_: called.append(1))
        def interrupted():
            yield flat
            os.kill(os.getpid(), signal.SIGTERM)
            yield flat
        tandemix.write(out + "/d.fli", interrupted())
        seen["handler ran"] = called == [1]
        print(seen)
    """
    done = run_python(code, tmp_path)
    assert done.returncode == 0, done.stderr
    seen = eval(done.stdout)  # a dict printed by the child
    assert seen == {"before": [False, False], "writing": [True, True], "after": [False, False],
                    "one left": [True, True], "none left": [False, False], "handler ran": True}
    assert listing(tmp_path) == ["a.fli", "d.fli"]


def test_remove_stale_removes_what_a_killed_writer_left(tmp_path):
    (tmp_path / "out.fli").write_bytes(b"what was there")
    killed = start_writer(tmp_path / "out.fli", False)
    killed.kill()
    killed.wait(timeout=60)
    left = [n for n in listing(tmp_path) if n.startswith(".out.fli.tandemix-%d-" % killed.pid)]
    assert len(left) == 1
    running = start_writer(tmp_path / "other.fli", False)
    try:
        assert tandemix.remove_stale(tmp_path) == [str(tmp_path / left[0])]
        live = [n for n in listing(tmp_path) if n != "out.fli"]
        assert len(live) == 1 and live[0].startswith(".other.fli.tandemix-%d-" % running.pid)
    finally:
        running.kill()
        running.wait(timeout=60)
    assert tandemix.remove_stale(str(tmp_path)) == [str(tmp_path / live[0])]
    assert listing(tmp_path) == ["out.fli"]
    assert (tmp_path / "out.fli").read_bytes() == b"what was there"
    with pytest.raises(tandemix.FliError) as raised:
        tandemix.remove_stale(tmp_path / "missing")
    assert raised.value.code == -3
