"""Files the package may not write, what its OSError carries, and stops by signals: each in a
child interpreter where a signal or another user is involved, as the renderer's tests do."""

import errno
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import warnings

import pytest

import kestravel

SMALL = dict(size=16, supersample=1)


def child(code, user=None, **options):
    """A Python child running `code` with this package, as the unprivileged user `nobody` when
    `user` and the tests run as root (root may write any file)."""
    if user and os.geteuid() == 0:
        options.update(user=65534, group=65534, extra_groups=[])
    return subprocess.Popen([sys.executable, "-c", code], env=os.environ, text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **options)


@pytest.fixture
def shared_dir():
    """A directory every user may write: the unprivileged child works there."""
    directory = tempfile.mkdtemp(prefix="kestravel-py-")
    os.chmod(directory, 0o777)
    yield directory
    subprocess.run(["rm", "-rf", directory], check=True)


@pytest.mark.parametrize("protected", ["s.png", "s.png.json"])
def test_a_file_its_user_may_not_write_is_refused(shared_dir, protected):
    path = os.path.join(shared_dir, protected)
    with open(path, "w") as f:
        f.write("kept")
    if os.geteuid() == 0:
        os.chown(path, 65534, 65534)
    os.chmod(path, 0o444)
    code = ("import errno, kestravel\n"
            f"a = kestravel.spiral(dtype='uint8', size=16, supersample=1)\n"
            "try:\n"
            f"    kestravel.save({os.path.join(shared_dir, 's.png')!r}, a,\n"
            "                   sidecar=dict(dtype='uint8', size=16, supersample=1))\n"
            "except OSError as e:\n"
            "    print(e.errno == errno.EACCES, e.filename, str(e), sep='|')\n")
    process = child(code, user=True)
    out, err = process.communicate(timeout=60)
    assert process.returncode == 0, err
    same, filename, message = out.rstrip("\n").split("|")
    assert same == "True"
    assert filename == path
    assert message == f"ファイル {path} を作成できません: permission denied"
    assert open(path).read() == "kept"
    assert sorted(os.listdir(shared_dir)) == [protected]


@pytest.mark.parametrize("case,reason,number", [
    ("missing directory", "no such directory", errno.ENOENT),
    ("directory", "is a directory", errno.EISDIR),
    ("name too long", "name too long", errno.ENAMETOOLONG),
])
def test_file_errors_carry_the_reason_errno_and_filename(tmp_path, case, reason, number):
    if case == "missing directory":
        path = tmp_path / "missing" / "s.png"
    elif case == "directory":
        path = tmp_path / "s.png"
        path.mkdir()
    else:
        path = tmp_path / ("x" * 300 + ".png")
    with pytest.raises(OSError) as raised:
        kestravel.write(path, **SMALL)
    assert str(raised.value) == f"ファイル {path} を作成できません: {reason}"
    assert raised.value.errno == number
    assert raised.value.filename == str(path)


def test_too_many_open_files_is_named():
    code = ("import resource, kestravel, tempfile, os\n"
            "d = tempfile.mkdtemp()\n"
            "a = kestravel.spiral(dtype='uint8', size=8)\n"
            "resource.setrlimit(resource.RLIMIT_NOFILE, (3, 3))\n"
            "try:\n"
            "    kestravel.save(os.path.join(d, 's.png'), a)\n"
            "except OSError as e:\n"
            "    print(e.errno, str(e).rsplit(': ', 1)[1], sep='|')\n")
    process = child(code)
    out, err = process.communicate(timeout=60)
    assert out.strip() == f"{errno.EMFILE}|too many open files", err


def test_nul_bytes_do_not_cut_messages(tmp_path):
    with pytest.raises(OSError) as raised:
        kestravel.write(str(tmp_path / "a\0b.png"), **SMALL)
    assert "a\0b.png" in str(raised.value)
    assert str(raised.value).endswith("NUL 文字を含むパスのファイルは存在しえません")


def wait_for_line(process, text, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        line = process.stdout.readline()
        if text in line:
            return
    raise AssertionError(f"no {text!r} from the child")


def test_ctrl_c_interrupts_a_long_draw_within_a_second():
    # 8192 x 8192 at 16 x 16 samples: many seconds of drawing. The child reports the time from
    # the signal to its KeyboardInterrupt: tens of milliseconds on an idle machine, a second at
    # most on a loaded one (the rows under way finish first), far from the draw's own length.
    code = ("import kestravel, signal, sys, time\n"
            "seen = []\n"
            "def on_int(number, frame):\n"
            "    seen.append(time.monotonic())\n"
            "    raise KeyboardInterrupt\n"
            "signal.signal(signal.SIGINT, on_int)\n"
            "print('drawing', flush=True)\n"
            "start = time.monotonic()\n"
            "try:\n"
            "    kestravel.spiral(size=8192, supersample=16)\n"
            "    print('finished', time.monotonic() - start)\n"
            "except KeyboardInterrupt:\n"
            "    print('interrupted', time.monotonic() - seen[0] if seen else -1, flush=True)\n")
    process = child(code)
    wait_for_line(process, "drawing")
    time.sleep(0.5)
    sent = time.monotonic()
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=60)
    elapsed = time.monotonic() - sent
    assert out.startswith("interrupted"), out + err
    assert elapsed < 1 + 0.3, elapsed  # the child's start-up and exit aside
    assert float(out.split()[1]) < 1


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1])
def test_a_signal_during_save_leaves_no_temporary_file(tmp_path, number):
    # An 8192 x 8192 PNG takes most of a second to encode: the signal comes while its
    # temporary file is being written.
    code = ("import kestravel, numpy\n"
            "a = numpy.zeros((8192, 8192), numpy.uint8)\n"
            "print('saving', flush=True)\n"
            f"kestravel.save({str(tmp_path / 'big.png')!r}, a)\n")
    process = child(code)
    wait_for_line(process, "saving")
    deadline = time.monotonic() + 30
    while not [p for p in os.listdir(tmp_path) if p.startswith(".big.png.")]:
        assert time.monotonic() < deadline and process.poll() is None, process.communicate()
        time.sleep(0.001)
    process.send_signal(number)
    process.communicate(timeout=30)
    assert process.returncode == -number
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("arguments,text", [
    (dict(aperture=0), "aperture's radius is 0: the picture is only the background"),
    (dict(aperture=5, inner=(5, 1)),
     "inner's radius is at or beyond aperture's radius: the picture is only the background"),
    (dict(phi=0, n=0), "radial bars with n 0 have no arms: the picture is one flat value"),
    (dict(contrast=1e-300),
     "contrast times any pixel's window weight is at most 1/2^17: the picture shows no grating"),
])
def test_a_picture_of_only_background_is_warned_of(tmp_path, arguments, text):
    with pytest.warns(UserWarning) as caught:
        array = kestravel.spiral(dtype="uint8", **SMALL, **arguments)
    assert [str(w.message) for w in caught] == [text]
    assert caught[0].filename == __file__
    assert array.min() == array.max()
    with pytest.warns(UserWarning, match="^" + re.escape(text)):
        kestravel.write(tmp_path / "s.png", **SMALL, **arguments)


def test_a_picture_with_a_spiral_is_not_warned_of(recwarn):
    kestravel.spiral(aperture=6, inner=(5, 1), **SMALL)
    kestravel.spiral(phi=0, n=4, **SMALL)
    kestravel.spiral(contrast=0, **SMALL)  # a blank frame asked for
    assert not [w for w in recwarn if issubclass(w.category, UserWarning)]


@pytest.mark.parametrize("wedge,blank", [((0, 10), [1]), ((180, 10), [0, 2])])
def test_frames_whose_wedge_turns_are_warned_of_frame_by_frame(wedge, blank):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        array = kestravel.frames(3, 0, size=64, center=(-20, 32), wedge=wedge, wedge_step=180)
    hidden = "no pixel's window weight exceeds 1/2^17: the picture is only the background"
    assert [str(w.message) for w in caught] == [f"frame {f}: {hidden}" for f in blank]
    assert all(w.filename == __file__ for w in caught)
    assert [f for f in range(3) if array[f].min() == array[f].max()] == blank


def test_aliasing_frequencies_are_refused():
    with pytest.raises(ValueError) as raised:
        kestravel.spiral(max_frequency=0.6, **SMALL)
    assert str(raised.value) == ("max_frequency must be at most 0.5 cycles per pixel: higher "
                                 "frequencies alias")
    kestravel.spiral(max_frequency=0.5, **SMALL)
