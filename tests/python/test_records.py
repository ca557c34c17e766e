"""Records as untrusted input from Python: kestravel.replay never writes over its record, replaces
only the record's own files, refuses bad records with ValueError or the OSError of the file, and
save() writes a record only for the picture its parameters draw."""

import errno
import json
import os
import subprocess
import sys

import numpy
import pytest

import kestravel

BASE = dict(size=16, supersample=1)


def write_base(tmp_path, **more):
    kestravel.write(tmp_path / "a.png", **BASE, **more)
    return tmp_path / "a.png.json"


def test_replay_never_writes_over_its_record(tmp_path):
    record = write_base(tmp_path)
    copy = tmp_path / "rec.png"
    copy.write_bytes(record.read_bytes())
    with pytest.raises(OSError) as raised:
        kestravel.replay(copy)
    assert str(raised.value).endswith("is the record being replayed: a replay never writes "
                                      "over its record")
    assert copy.read_bytes() == record.read_bytes()


def test_replay_names_the_map_and_keeps_files_the_record_did_not_make(tmp_path):
    record = write_base(tmp_path, sf_map=str(tmp_path / "m.npy"))
    (tmp_path / "a.png").unlink()
    (tmp_path / "m.npy").unlink()
    written = kestravel.replay(record)
    assert [entry["file"] for entry in written] == [str(tmp_path / "a.png"),
                                                    str(tmp_path / "m.npy")]
    assert written[1] == {"file": str(tmp_path / "m.npy")}

    changed = json.loads(record.read_text())
    changed["params"]["sf-map"] = "results.npy"
    record.write_text(json.dumps(changed))
    (tmp_path / "results.npy").write_bytes(b"the user's results")
    with pytest.raises(OSError) as raised:
        kestravel.replay(record)
    assert raised.value.errno == errno.EEXIST
    assert str(raised.value).endswith("a replay replaces only its record's own files "
                                      "(overwrite=True replaces it)")
    assert (tmp_path / "results.npy").read_bytes() == b"the user's results"
    kestravel.replay(record, overwrite=True)
    assert (tmp_path / "results.npy").read_bytes() != b"the user's results"


@pytest.mark.parametrize("change,text", [
    (lambda r: r.update(schema="2"),
     'not a Kestravel record: "schema" must be a whole number, not a string'),
    (lambda r: r.update(schema=2.9), "not a Kestravel record: the schema 2.9 is not a whole number"),
    (lambda r: r["frames"][0].update(sha256=5),
     'not a Kestravel record: "frames[0].sha256" must be a string, not a number'),
    (lambda r: r["frames"][0].update(phase=None),
     'not a Kestravel record: "frames[0].phase" must be a number, not null'),
    (lambda r: r["frames"][0].update(phase="abc"),
     'not a Kestravel record: "frames[0].phase" must be a number, not a string'),
    (lambda r: r.update(program=5),
     'not a Kestravel record: "program" must be a string, not a number'),
    (lambda r: r.update(output=5),
     'not a Kestravel record: "output" must be an object, not a number'),
])
def test_replay_refuses_wrong_types_naming_the_key(tmp_path, change, text):
    record = write_base(tmp_path)
    changed = json.loads(record.read_text())
    change(changed)
    record.write_text(json.dumps(changed))
    with pytest.raises(ValueError) as raised:
        kestravel.replay(record)
    assert str(raised.value) == f"{record}: {text}"


def test_replay_of_deep_nesting_is_refused_in_a_child_interpreter(tmp_path):
    record = write_base(tmp_path)
    text = record.read_text()
    deep = "[" * 200_000 + "]" * 200_000
    record.write_text(text.replace('"params": {', '"params": {"deep": ' + deep + ",", 1))
    code = ("import kestravel, sys\n"
            "try:\n"
            "    kestravel.replay(sys.argv[1])\n"
            "except ValueError as error:\n"
            "    print(error)\n")
    done = subprocess.run([sys.executable, "-c", code, str(record)], capture_output=True,
                          text=True, check=False, env=os.environ)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{record}: not a Kestravel record: its brackets nest deeper than 16 " \
                          "levels\n"


def test_replay_of_a_missing_record_or_a_directory_is_the_oserror_of_its_errno(tmp_path):
    with pytest.raises(FileNotFoundError) as missing:
        kestravel.replay(tmp_path / "missing.json")
    assert missing.value.errno == errno.ENOENT
    assert missing.value.filename == str(tmp_path / "missing.json")
    with pytest.raises(IsADirectoryError) as directory:
        kestravel.replay(tmp_path)
    assert directory.value.errno == errno.EISDIR


def test_save_with_a_record_refuses_an_array_its_parameters_do_not_draw(tmp_path):
    arguments = dict(size=(24, 16), n=3, dtype="uint8")
    drawn = kestravel.spiral(**arguments)
    corrected = (255 * (drawn / 255.0) ** (1 / 2.2)).astype(numpy.uint8)
    differing = int((corrected != drawn).sum())
    assert differing > 1
    with pytest.raises(ValueError) as raised:
        kestravel.save(tmp_path / "g.png", corrected, sidecar=arguments)
    assert str(raised.value) == \
        f"the array is not the picture these parameters draw: {differing} pixels differ"
    assert list(tmp_path.iterdir()) == []
    one = drawn.copy()
    one[3, 4] ^= 1
    with pytest.raises(ValueError) as raised:
        kestravel.save(tmp_path / "g.png", one, sidecar=arguments)
    assert str(raised.value).endswith(": 1 pixel differs")
    kestravel.save(tmp_path / "g.png", drawn, sidecar=arguments)
    assert kestravel.replay(tmp_path / "g.png.json")[0]["file"] == str(tmp_path / "g.png")


def test_save_of_frames_with_a_record_compares_every_frame(tmp_path):
    arguments = dict(size=12, count=3, phase_step=40, dtype="float32")
    stack = kestravel.frames(**arguments)
    kestravel.save(tmp_path / "s.npy", stack, sidecar=arguments)
    stack[2, 0, 0] += 0.25
    with pytest.raises(ValueError) as raised:
        kestravel.save(tmp_path / "t.npy", stack, sidecar=arguments)
    assert str(raised.value).endswith(": 1 pixel differs")
