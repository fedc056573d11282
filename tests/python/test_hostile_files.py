"""Hostile and careless files: each is refused with the documented exception, naming the file or field.

The rotor-file cases that could read for ever or fill the memory (paths out
of the folder, devices, pipes, alias bombs, deep nesting) also run in a child
process under an address-space limit and a timeout, so that a regression shows
as a failed test rather than a stalled or swapped machine.
"""

import json
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import aelith
from aelith import Polar, Rotor, io

LINEAR = "{cl0: 0, cl_alpha_per_rad: 5.7, cd0: 0.01, alpha_stall_deg: 12}"
ROTOR = "n_blades: 2\nradius_m: 1.0\nhub_radius_m: 0.1\nchord_m: 0.1\ntwist_deg: 0\n"
POLAR_TEXT = "alpha,cl,cd\n-4,-0.44,0.0065\n0,0,0.0054\n4,0.44,0.0065\n"
SECRET = "API_TOKEN=hunter2 alpha cl\n1 2 3\n"


def mkfifo(path):
    if not hasattr(os, "mkfifo"):
        pytest.skip("no named pipes here")
    os.mkfifo(path)


def sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


# Each maker writes its files under tmp (a folder "rotor" with the rotor file
# and its polars, a folder "outside" beside it) and returns the call to make.

def polar_file(text, name="bad.csv"):
    def make(tmp):
        path = tmp / name
        path.write_text(text) if isinstance(text, str) else path.write_bytes(text)
        return lambda: Polar.from_file(path)
    return make


def polar_path(prepare):
    def make(tmp):
        path = prepare(tmp)
        return lambda: Polar.from_file(path)
    return make


def rotor_file(yaml_text, prepare=None, **kwargs):
    def make(tmp):
        folder = tmp / "rotor"
        folder.mkdir()
        (tmp / "outside").mkdir()
        (tmp / "outside" / "secret.txt").write_text(SECRET)
        (folder / "sec.csv").write_text(POLAR_TEXT)
        if prepare is not None:
            prepare(tmp)
        path = folder / "rotor.yaml"
        path.write_text(yaml_text.replace("{tmp}", str(tmp)))
        resolved = {k: (v.replace("{tmp}", str(tmp)) if isinstance(v, str) else v) for k, v in kwargs.items()}
        return lambda: Rotor.from_yaml(path, **resolved)
    return make


def rotor_path(prepare):
    def make(tmp):
        prepare(tmp)
        return lambda: Rotor.from_yaml(tmp / "rotor.yaml")
    return make


def saved_state(call):
    def make(tmp):
        path = io.save_state(aelith.VpmRotorState(), tmp / "state.npz")
        return lambda: call(path)
    return make


def python_call(call):
    return lambda tmp: call


def small_rotor(**changes):
    kwargs = dict(n_blades=2, radius_m=1.0, hub_radius_m=0.1, chord_m=0.1, twist_deg=0.0,
                  polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.01, alpha_stall_deg=12.0))
    kwargs.update(changes)
    return Rotor(**kwargs)


HOSTILE = [
    # ---------------------------------------------------------------- polar files
    ("polar-one-long-line", polar_file("1," * 100_000), ValueError,
     r"bad\.csv: line 1 has 200000 characters; the lines of a polar file may have at most 4096"),
    ("polar-too-large", polar_path(lambda tmp: (sparse(tmp / "big.csv", 9 * 2**20), tmp / "big.csv")[1]),
     ValueError, r"big\.csv: a polar file may hold at most 8388608 bytes; this one has 9437184"),
    ("polar-folder", polar_path(lambda tmp: tmp), ValueError, r": a polar file must be a regular file, not a folder"),
    ("polar-device", polar_path(lambda tmp: "/dev/zero"), ValueError,
     r"^/dev/zero: a polar file must be a regular file, not a device"),
    ("polar-pipe", polar_path(lambda tmp: (mkfifo(tmp / "pipe.csv"), tmp / "pipe.csv")[1]), ValueError,
     r"pipe\.csv: a polar file must be a regular file, not a pipe"),
    ("polar-shifted-header", polar_file("Alpha deg CL CD CDp\n-4 -0.44 0.0065 0.001\n0 0 0.0054 0.001\n"),
     ValueError, r"bad\.csv: the header \(line 1\) 'Alpha deg CL CD CDp' names 5 columns, but the rows have 4"),
    ("polar-not-a-number", polar_file("alpha,cl,cd\n-4,nan,0.0065\n0,0,0.0054\n"), ValueError,
     r"bad\.csv: column cl has a value that is not a number in data row 1 \(line 2\)"),
    ("polar-table-rule", polar_file("alpha,cl,cd\n4,0.44,0.0065\n0,0,0.0054\n"), ValueError,
     r"bad\.csv: Polar\.alpha_deg must be strictly increasing"),
    ("polar-negative-drag", polar_file("alpha,cl,cd\n-4,-0.44,-0.0065\n0,0,0.0054\n"), ValueError,
     r"bad\.csv: Polar\.cd must be >= 0"),
    ("polar-not-a-table", polar_file(SECRET.split()[0] + "\n"), ValueError,
     r"bad\.csv: the polar table has no rows of numbers"),
    ("polar-binary", polar_file(bytes(range(256)) * 4), ValueError, r"bad\.csv: "),
    # ---------------------------------------------------------------- rotor files
    ("yaml-duplicate-key", rotor_file(ROTOR + "radius_m: 2.0\npolar: " + LINEAR + "\n"), ValueError,
     r"rotor\.yaml: the key radius_m is given twice in one mapping \(lines 2 and 6\)"),
    ("yaml-duplicate-nested-key", rotor_file(ROTOR + "polar: {cl0: 0, cl0: 1, cl_alpha_per_rad: 5.7, cd0: 0.01, "
                                             "alpha_stall_deg: 12}\n"), ValueError,
     r"rotor\.yaml: the key cl0 is given twice"),
    ("yaml-polar-up-and-out", rotor_file(ROTOR + "polar: {file: ../outside/secret.txt}\n"), ValueError,
     r"rotor\.yaml: polar\.file '\.\./outside/secret\.txt' lies outside the rotor file's folder"),
    ("yaml-polar-absolute", rotor_file(ROTOR + "polar: {file: '{tmp}/outside/secret.txt'}\n"), ValueError,
     r"rotor\.yaml: polar\.file '.*secret\.txt' lies outside the rotor file's folder"),
    ("yaml-polar-link-out",
     rotor_file(ROTOR + "polar: {file: link.csv}\n",
                lambda tmp: os.symlink(tmp / "outside" / "secret.txt", tmp / "rotor" / "link.csv")),
     ValueError, r"rotor\.yaml: polar\.file 'link\.csv' lies outside the rotor file's folder"),
    ("yaml-polar-device", rotor_file(ROTOR + "polar: {file: /dev/zero}\n"), ValueError,
     r"rotor\.yaml: polar\.file '/dev/zero' lies outside"),
    ("yaml-polar-device-in-data-dir", rotor_file(ROTOR + "polar: {file: zero}\n", data_dir="/dev"), ValueError,
     r"rotor\.yaml: /dev/zero: a polar file must be a regular file, not a device"),
    ("yaml-polar-pipe", rotor_file(ROTOR + "polar: {file: pipe.csv}\n", lambda tmp: mkfifo(tmp / "rotor" / "pipe.csv")),
     ValueError, r"rotor\.yaml: .*pipe\.csv: a polar file must be a regular file, not a pipe"),
    ("yaml-polar-too-large", rotor_file(ROTOR + "polars: [{file: sec.csv}, {file: big.csv}]\npolar_r_over_R: [0, 1]\n",
                                        lambda tmp: sparse(tmp / "rotor" / "big.csv", 2**30)), ValueError,
     r"rotor\.yaml: polars\[1\]: .*big\.csv: a polar file may hold at most 8388608 bytes"),
    ("yaml-data-dir-not-a-folder", rotor_file(ROTOR + "polar: {file: sec.csv}\n", data_dir="{tmp}/rotor/sec.csv"),
     ValueError, r"Rotor\.from_yaml: data_dir '.*sec\.csv' is not a folder"),
    ("yaml-data-dir-not-a-path", rotor_file(ROTOR + "polar: {file: sec.csv}\n", data_dir=3), TypeError,
     r"Rotor\.from_yaml: data_dir must be a path"),
    ("yaml-data-dir-other-folder", rotor_file(ROTOR + "polar: {file: sec.csv}\n", data_dir="{tmp}/outside"),
     FileNotFoundError, r"outside/sec\.csv"),
    ("yaml-outsized-version", rotor_file("aelith_rotor: [" + ", ".join(["1"] * 5000) + "]\n"), ValueError,
     r"rotor\.yaml: aelith_rotor must be 1 \(the layout version\), got a list of 5000 items$"),
    ("yaml-not-utf8", rotor_path(lambda tmp: (tmp / "rotor.yaml").write_bytes(b"name: \xff\xfe\n")), ValueError,
     r"rotor\.yaml: not UTF-8 text \(byte 6\)"),
    ("yaml-huge-rotor-file", rotor_path(lambda tmp: sparse(tmp / "rotor.yaml", 2**30)), ValueError,
     r"rotor\.yaml: a rotor file may hold at most 8388608 bytes; this one has 1073741824"),
    # ---------------------------------------------------------------- state files
    ("state-rotor-not-a-rotor", saved_state(lambda p: io.load_state(p, rotor="not a rotor")), TypeError,
     r"^rotor: expected an aelith Rotor \(or None\), got str"),
    ("state-save-rotor-not-a-rotor", python_call(lambda: io.save_state(aelith.VpmRotorState(), "x.npz",
                                                                       rotor=object())), TypeError,
     r"^rotor: expected an aelith Rotor"),
    ("state-override-not-a-bool", saved_state(lambda p: io.load_state(p, rotor=small_rotor(),
                                                                      allow_rotor_mismatch="yes")), TypeError,
     r"^allow_rotor_mismatch: expected True or False"),
    ("state-folder", python_call(lambda: io.load_state("/")), ValueError,
     r"^path: /: a state file must be a regular file, not a folder"),
    ("state-device", python_call(lambda: io.load_state("/dev/zero")), ValueError,
     r"^path: /dev/zero: a state file must be a regular file, not a device"),
    ("state-truncated", saved_state(lambda p: (p.write_bytes(p.read_bytes()[:-40]), io.load_state(p))), ValueError,
     r"^path: '.*state\.npz' is damaged or not a saved state"),
    ("state-without-rotor-for-a-rotor", saved_state(lambda p: io.load_state(p, rotor=small_rotor())), ValueError,
     r"^rotor: the state file does not say which rotor it belongs to \(it was saved without rotor=\)"),
    # ---------------------------------------------------------------- 0-d arrays where sequences go
    ("0d-constant-chord", python_call(lambda: small_rotor(chord_m=np.array(0.1))), TypeError,
     r"Rotor\.chord_m must be a real number, got ndarray of shape \(\)"),
    ("0d-polars", python_call(lambda: small_rotor(polar=None, polars=np.array(1.0), polar_r_over_R=[0, 1])),
     TypeError, r"Rotor\.polars must be a sequence of Polar, got ndarray"),
    ("0d-stations", python_call(lambda: small_rotor(r_over_R=np.array(0.5))), ValueError,
     r"Rotor\.r_over_R must be one-dimensional, got shape \(\)"),
    ("0d-polar-table", python_call(lambda: Polar.from_table(np.array(1.0), [0.0], [0.01])), ValueError,
     r"Polar\.alpha_deg must be one-dimensional, got shape \(\)"),
    ("0d-aspect-ratio", python_call(lambda: Polar.linear(cl0=0, cl_alpha_per_rad=5.7, cd0=0.01, alpha_stall_deg=12)
                                    .extrapolate(aspect_ratio=np.array([]))), TypeError,
     r"Polar\.extrapolate: aspect_ratio must be a real number, got ndarray of length 0"),
]


@pytest.mark.parametrize("make, error, match", [c[1:] for c in HOSTILE], ids=[c[0] for c in HOSTILE])
def test_hostile_files_are_refused_naming_the_file_or_field(tmp_path, make, error, match):
    call = make(tmp_path)
    with pytest.raises(error, match=match) as caught:
        call()
    assert "hunter2" not in str(caught.value)


def test_a_rotor_file_never_quotes_its_polar_file(tmp_path):
    # The same file read directly names its header; through a rotor file, only lines and counts.
    (tmp_path / "sec.csv").write_text(SECRET)
    with pytest.raises(ValueError, match="API_TOKEN=hunter2"):
        Polar.from_file(tmp_path / "sec.csv")
    (tmp_path / "rotor.yaml").write_text(ROTOR + "polar: {file: sec.csv}\n")
    with pytest.raises(ValueError, match=r"rotor\.yaml: .*sec\.csv: no column named cd \(line 1; "
                                         r"the header names 3 columns\)") as caught:
        Rotor.from_yaml(tmp_path / "rotor.yaml")
    assert "hunter2" not in str(caught.value) and "API" not in str(caught.value)


def test_polar_files_inside_the_folder_or_data_dir_are_read(tmp_path):
    (tmp_path / "polars").mkdir()
    (tmp_path / "polars" / "sec.csv").write_text(POLAR_TEXT)
    (tmp_path / "rotors" / "tables").mkdir(parents=True)
    (tmp_path / "rotors" / "tables" / "sec.csv").write_text(POLAR_TEXT)
    os.symlink(tmp_path / "rotors" / "tables", tmp_path / "rotors" / "inside")  # a link that stays inside
    os.symlink(tmp_path / "polars", tmp_path / "rotors" / "out")                 # and one that leaves
    yaml_text = ROTOR + "polar: {file: %s}\n"
    cases = {"up.yaml": "../polars/sec.csv", "data.yaml": "polars/sec.csv", "inside.yaml": "inside/sec.csv",
             "absolute.yaml": str(tmp_path / "rotors" / "tables" / "sec.csv"), "out.yaml": "out/sec.csv"}
    for name, file in cases.items():
        (tmp_path / "rotors" / name).write_text(yaml_text % file)
    expected = Polar.from_file(tmp_path / "polars" / "sec.csv")
    for name in ("up.yaml", "out.yaml"):
        with pytest.raises(ValueError, match="lies outside the rotor file's folder"):
            Rotor.from_yaml(tmp_path / "rotors" / name)
    assert Rotor.from_yaml(tmp_path / "rotors" / "data.yaml", data_dir=tmp_path).polar == expected
    assert Rotor.from_yaml(tmp_path / "rotors" / "inside.yaml").polar == expected
    assert Rotor.from_yaml(tmp_path / "rotors" / "absolute.yaml").polar == expected
    with pytest.raises(ValueError, match="lies outside data_dir"):
        Rotor.from_yaml(tmp_path / "rotors" / "up.yaml", data_dir=tmp_path / "rotors" / "tables")


def test_aliases_within_the_limit_still_read(tmp_path):
    (tmp_path / "sec.csv").write_text(POLAR_TEXT)
    (tmp_path / "rotor.yaml").write_text(
        ROTOR + "polars: [&root {file: sec.csv}, *root, {<<: *root, extrapolate: true}]\n"
                "polar_r_over_R: [0.0, 0.5, 1.0]\n")
    rotor = Rotor.from_yaml(tmp_path / "rotor.yaml")
    assert rotor.polars[0] == rotor.polars[1] == Polar.from_file(tmp_path / "sec.csv")
    assert rotor.polars[2] == rotor.polars[0].extrapolate()


# ------------------------------------------- the costly cases, in a bounded child process

ADDRESS_SPACE_LIMIT = 2 * 2**30
TIMEOUT_S = 120

CHILD = textwrap.dedent("""
    import json, resource, sys, time
    limit = int(sys.argv[1])
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    from aelith import Rotor
    for case in json.loads(sys.argv[2]):
        start = time.perf_counter()
        try:
            Rotor.from_yaml(case["path"], **case["kwargs"])
            outcome = ("no error", "")
        except BaseException as e:
            outcome = (type(e).__name__, str(e))
        print(json.dumps({"id": case["id"], "error": outcome[0], "message": outcome[1],
                          "seconds": time.perf_counter() - start}), flush=True)
""")

NINE = ", ".join(["0"] * 9)
BOMB = ("n_blades: 2\nradius_m: 1.0\nhub_radius_m: 0.1\nchord_m: 0.1\ntwist_deg: 0\n"
        f"polar: {LINEAR}\ndescription:\n- &a [{NINE}]\n"
        + "".join(f"- &{n} [{', '.join([f'*{p}'] * 9)}]\n" for p, n in zip("abcdefgh", "bcdefghi"))
        + "name: *i\n")

BOUNDED = {
    # id: (YAML text, keyword arguments, expected exception, message fragment)
    "alias-bomb": (BOMB, {}, "ValueError", "rotor.yaml: the file holds more than 500000 values once its aliases"),
    "alias-bomb-in-a-number": (BOMB.replace("name: *i", "aelith_rotor: *i"), {}, "ValueError",
                               "more than 500000 values"),
    "recursive-alias": (ROTOR + f"polar: {LINEAR}\ndescription: &loop [*loop]\n", {}, "ValueError",
                        "rotor.yaml: the alias on line 7 names a list or mapping that holds it"),
    # libyaml's scanner, when PyYAML has it, may refuse first (at 1000 levels): "not valid YAML"
    "nested-5000-flow": ("description: " + "[" * 5000 + "]" * 5000 + "\n", {}, "ValueError", "rotor.yaml: "),
    "nested-5000-block": ("description:\n" + "- " * 5000 + "0\n", {}, "ValueError",
                          "rotor.yaml: lists and mappings nest deeper than 32 levels"),
    "nested-5000-mappings": ("description: " + "{a: " * 5000 + "0" + "}" * 5000 + "\n", {}, "ValueError",
                             "lists and mappings nest deeper than 32 levels"),
    "many-values": (ROTOR + f"polar: {LINEAR}\ndescription: [" + ", ".join(["0"] * 600_000) + "]\n", {},
                    "ValueError", "rotor.yaml: the file holds more than 500000 values"),
    "polar-up-and-out": (ROTOR + "polar: {file: ../outside/secret.txt}\n", {}, "ValueError",
                         "rotor.yaml: polar.file '../outside/secret.txt' lies outside the rotor file's folder"),
    "polar-device": (ROTOR + "polar: {file: /dev/zero}\n", {}, "ValueError", "polar.file '/dev/zero' lies outside"),
    "polar-device-in-data-dir": (ROTOR + "polar: {file: zero}\n", {"data_dir": "/dev"}, "ValueError",
                                 "/dev/zero: a polar file must be a regular file, not a device"),
    "polar-random-device": (ROTOR + "polar: {file: urandom}\n", {"data_dir": "/dev"}, "ValueError",
                            "/dev/urandom: a polar file must be a regular file, not a device"),
    "polar-pipe": (ROTOR + "polar: {file: pipe.csv}\n", {}, "ValueError", "pipe.csv: a polar file must be a regular "
                   "file, not a pipe"),
    "rotor-file-is-a-device": (None, {}, "ValueError", "/dev/zero: a rotor file must be a regular file, not a device"),
}


@pytest.fixture(scope="module")
def bounded_outcomes(tmp_path_factory):
    pytest.importorskip("resource")
    if not (hasattr(os, "mkfifo") and os.path.exists("/dev/zero")):
        pytest.skip("needs named pipes and /dev/zero")
    tmp = tmp_path_factory.mktemp("bounded")
    cases = []
    for case, (text, kwargs, _, _) in BOUNDED.items():
        folder = tmp / case
        folder.mkdir()
        if case == "polar-pipe":
            os.mkfifo(folder / "pipe.csv")
        if text is None:
            path = "/dev/zero"
        else:
            path = folder / "rotor.yaml"
            path.write_text(text)
        if case == "polar-up-and-out":  # the rotor file one folder down, the secret beside that folder
            (folder / "outside").mkdir()
            (folder / "outside" / "secret.txt").write_text(SECRET)
            (folder / "sub").mkdir()
            path = folder / "sub" / "rotor.yaml"
            path.write_text(text)
        cases.append({"id": case, "path": str(path), "kwargs": kwargs})
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    done = subprocess.run([sys.executable, "-c", CHILD, str(ADDRESS_SPACE_LIMIT), json.dumps(cases)],
                          capture_output=True, text=True, timeout=TIMEOUT_S, env=env)
    outcomes = {}
    for line in done.stdout.splitlines():
        record = json.loads(line)
        outcomes[record["id"]] = record
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:], sorted(outcomes))
    return outcomes


@pytest.mark.parametrize("case", list(BOUNDED))
def test_costly_rotor_files_are_refused_within_bounds(bounded_outcomes, case):
    _, _, error, fragment = BOUNDED[case]
    outcome = bounded_outcomes[case]
    assert (outcome["error"], fragment in outcome["message"]) == (error, True), outcome
    assert "hunter2" not in outcome["message"]
