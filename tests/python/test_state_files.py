"""Free-wake state files: damage detected wherever it falls, the rotor's fingerprint checked,
files written with the user's permissions and no temporary files left behind by killed saves."""

import os
import stat
import struct
import subprocess
import sys
import textwrap
import zipfile

import numpy as np
import pytest

import aelith
from aelith import BladeFlap, Polar, Rotor, Swashplate, _native, io
from rotors import definition, inputs, linear_polar


def rotor(**changes):
    """The description of the compiled test rotor below (or of a changed one)."""
    kwargs = dict(n_blades=2, radius_m=1.0, hub_radius_m=0.15, chord_m=0.08, twist_deg=-8.0,
                  polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0),
                  n_elements=6, flap=BladeFlap(inertia_kgm2=0.05, nonrotating_frequency_rad_s=20.0))
    kwargs.update(changes)
    return Rotor(**kwargs)


@pytest.fixture(scope="module")
def state():
    core = aelith._VpmRotorLinear(definition(n_elements=6, flap=aelith.FlapProperties(0.05, 20.0)), linear_polar(),
                                  max_particles=600)
    st = core.initial_rotor_state()
    for _ in range(3):
        _, st = core.step(inputs(), st, 0.005)
    assert st.n_particles > 0
    return st


def same_state(a, b):
    fa, fb = _native.vpm_state_arrays(a), _native.vpm_state_arrays(b)
    return all((fa[k] is None and fb[k] is None) or
               (fa[k] is not None and fb[k] is not None and np.array_equal(fa[k], fb[k])) for k in fa)


# ------------------------------------------------------------------ damage


def regions(raw):
    """Byte ranges of a saved state by kind: the wake member's local header, its array header and
    data, the azimuth's data, the checksum's data, and the zip directory (central directory and its end)."""
    import io as _io

    with zipfile.ZipFile(_io.BytesIO(raw)) as archive:
        infos = {info.filename: info for info in archive.infolist()}
    out = {}
    for member in ("wake.npy", "psi.npy", "checksum.npy"):
        info = infos[member]
        name_len, extra_len = struct.unpack_from("<HH", raw, info.header_offset + 26)
        data = info.header_offset + 30 + name_len + extra_len
        assert raw[data:data + 6] == b"\x93NUMPY"
        header_len = struct.unpack_from("<H", raw, data + 8)[0]
        start = data + 10 + header_len
        out[member] = {"local header": range(info.header_offset, data), "array header": range(data, start),
                       "data": range(start, data + info.compress_size)}
    end = raw.rindex(b"PK\x05\x06")
    directory = struct.unpack_from("<I", raw, end + 16)[0]
    return {
        "wake local header": out["wake.npy"]["local header"],
        "wake array header": out["wake.npy"]["array header"],
        "wake data": out["wake.npy"]["data"][::11],
        "azimuth data": out["psi.npy"]["data"],
        "checksum data": out["checksum.npy"]["data"][::3],
        "zip directory": range(directory, len(raw), 3),
    }


CONTENT = ("wake array header", "wake data", "azimuth data", "checksum data")


@pytest.mark.parametrize("kind", ["wake local header", *CONTENT, "zip directory"])
def test_a_flipped_bit_is_detected_or_harmless(state, tmp_path, kind):
    described = rotor()
    raw = io.save_state(state, tmp_path / "good.npz", rotor=described).read_bytes()
    positions = regions(raw)[kind]
    assert len(positions) > 0
    damaged = tmp_path / "damaged.npz"
    refused = 0
    for k, position in enumerate(positions):
        flipped = bytearray(raw)
        flipped[position] ^= 1 << (k % 8)
        damaged.write_bytes(flipped)
        try:
            back = io.load_state(damaged, rotor=described)
        except ValueError as e:
            assert str(e).startswith(f"path: {str(damaged)!r} is damaged or not a saved state"), (position, e)
            refused += 1
        else:  # a byte the reader does not use (a time stamp, a copy of a size): the very same state
            assert kind not in CONTENT, position
            assert same_state(back, state), position
    assert refused > 0


@pytest.mark.parametrize("keep", [0, 22, 100, 0.5, -1])
def test_a_truncated_file_is_refused(state, tmp_path, keep):
    raw = io.save_state(state, tmp_path / "s.npz").read_bytes()
    cut = tmp_path / "cut.npz"
    cut.write_bytes(raw[:int(len(raw) * keep) if isinstance(keep, float) else keep])
    with pytest.raises(ValueError, match="is damaged or not a saved state"):
        io.load_state(cut)


def test_an_array_header_claiming_a_huge_array_is_refused_before_allocating(state, tmp_path):
    raw = bytearray(io.save_state(state, tmp_path / "s.npz").read_bytes())
    start = raw.index(b"'shape': (", raw.index(b"wake.npy"))
    raw[start:start + 14] = b"'shape': (9999"  # the wake's row count, 10^4 times too many (or more)
    (tmp_path / "big.npz").write_bytes(raw)
    with pytest.raises(ValueError, match="is damaged or not a saved state"):
        io.load_state(tmp_path / "big.npz")


def test_an_undamaged_file_loads_bit_for_bit(state, tmp_path):
    path = io.save_state(state, tmp_path / "s.npz", rotor=rotor())
    assert same_state(io.load_state(path, rotor=rotor()), state)


# ------------------------------------------------------------- fingerprint


@pytest.mark.parametrize(
    "other, part",
    [
        (dict(radius_m=1.1), r"a rotor of 2 blades x 6 elements, R = 1\.0 m; this rotor has 2 blades x 6 elements, "
                             r"R = 1\.1 m"),
        (dict(twist_deg=-7.0), "its geometry .* differ"),
        (dict(hub_radius_m=0.2), "its geometry .* differ"),
        (dict(tip_loss=False), "its geometry .* differ"),
        (dict(polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.012, alpha_stall_deg=12.0)),
         "its section polars differ"),
        (dict(polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0).extrapolate()),
         "its section polars differ"),
        (dict(polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0,
                                 compressibility="prandtl-glauert")), "its section polars differ"),
        (dict(flap=BladeFlap(inertia_kgm2=0.06, nonrotating_frequency_rad_s=20.0)), "its blade dynamics"),
        (dict(swashplate=Swashplate(phase_deg=10.0)), "its blade dynamics and swashplate"),
        (dict(chord_m=0.09, polar=Polar.linear(cl0=0.1, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0)),
         r"its geometry \(.*\) and section polars differ"),
    ],
    ids=["radius", "twist", "hub", "tip-loss", "polar-drag", "polar-extrapolated", "polar-compressible", "flap",
         "swashplate", "two-parts"],
)
def test_a_state_saved_for_another_rotor_is_refused_unless_allowed(state, tmp_path, other, part):
    path = io.save_state(state, tmp_path / "s.npz", rotor=rotor())
    with pytest.raises(ValueError, match=f"^rotor: the state was saved for .*{part}.*allow_rotor_mismatch=True"):
        io.load_state(path, rotor=rotor(**other))
    assert same_state(io.load_state(path, rotor=rotor(**other), allow_rotor_mismatch=True), state)


def test_polars_over_mach_number_differ_by_their_tables(state, tmp_path):
    # same single-table fields (none), different tables over Mach number
    low = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0).extrapolate()
    high = Polar.linear(cl0=0.0, cl_alpha_per_rad=6.5, cd0=0.011, alpha_stall_deg=12.0).extrapolate()
    path = io.save_state(state, tmp_path / "s.npz", rotor=rotor(polar=Polar.from_tables([low, high], mach=[0.0, 0.5])))
    io.load_state(path, rotor=rotor(polar=Polar.from_tables([low, high], mach=[0.0, 0.5])))
    for other in (Polar.from_tables([low, low], mach=[0.0, 0.5]), Polar.from_tables([low, high], mach=[0.0, 0.6])):
        with pytest.raises(ValueError, match="its section polars differ"):
            io.load_state(path, rotor=rotor(polar=other))


def test_labels_are_not_part_of_the_fingerprint(state, tmp_path):
    named = rotor(name="test rotor", description="renamed",
                  polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0, name="sec"))
    path = io.save_state(state, tmp_path / "s.npz", rotor=rotor())
    assert same_state(io.load_state(path, rotor=named), state)
    named.to_yaml(tmp_path / "rotor.yaml")                      # the same rotor read back from its file
    assert same_state(io.load_state(path, rotor=Rotor.from_yaml(tmp_path / "rotor.yaml")), state)


def test_a_state_saved_without_a_rotor_needs_the_override_to_load_for_one(state, tmp_path):
    path = io.save_state(state, tmp_path / "s.npz")
    assert same_state(io.load_state(path), state)
    with pytest.raises(ValueError, match=r"^rotor: the state file does not say which rotor .*allow_rotor_mismatch"):
        io.load_state(path, rotor=rotor(radius_m=3.0))
    assert same_state(io.load_state(path, rotor=rotor(), allow_rotor_mismatch=True), state)


def test_the_override_never_admits_circulations_of_another_shape(state, tmp_path):
    path = io.save_state(state, tmp_path / "s.npz", rotor=rotor())
    with pytest.raises(ValueError, match=r"^rotor: the state's circulations are for 2 blades and 12 values, not 2 x 8"):
        io.load_state(path, rotor=rotor(n_elements=8), allow_rotor_mismatch=True)


# --------------------------------------------------- permissions and temporaries


@pytest.fixture
def umask():
    """Set the process umask for a test, restoring it afterwards."""
    previous = os.umask(0o022)
    os.umask(previous)
    yield os.umask
    os.umask(previous)


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


@pytest.mark.skipif(os.name != "posix", reason="POSIX permissions")
@pytest.mark.parametrize("mask, expected", [(0o022, 0o644), (0o002, 0o664), (0o077, 0o600)])
def test_saved_files_honour_the_umask(state, tmp_path, umask, mask, expected):
    umask(mask)
    assert mode(io.save_state(state, tmp_path / "s.npz")) == expected
    pytest.importorskip("meshio")
    assert mode(io.write_wake_vtk(state, tmp_path / "wake.vtu")) == expected


@pytest.mark.skipif(os.name != "posix", reason="POSIX permissions")
def test_a_replaced_file_keeps_its_permissions(state, tmp_path, umask):
    umask(0o022)
    path = io.save_state(state, tmp_path / "s.npz")
    os.chmod(path, 0o640)
    io.save_state(state, path)
    assert mode(path) == 0o640


KILLED_SAVE = textwrap.dedent("""
    import sys, time
    import numpy as np
    import aelith
    from aelith import io

    def stalled(f, **arrays):
        f.write(b"half a file")
        f.flush()
        print("writing", flush=True)
        time.sleep(600)

    np.savez = stalled
    io.save_state(aelith.VpmRotorState(), sys.argv[1])
""")


@pytest.mark.skipif(os.name != "posix", reason="process ids and signals")
def test_temporaries_of_a_killed_save_are_removed_by_the_next(state, tmp_path):
    target = tmp_path / "s.npz"
    io.save_state(state, target)
    good = target.read_bytes()
    for _ in range(3):
        child = subprocess.Popen([sys.executable, "-c", KILLED_SAVE, str(target)], stdout=subprocess.PIPE, text=True)
        try:
            assert child.stdout.readline().strip() == "writing"
        finally:
            child.kill()
            child.wait(timeout=60)
            child.stdout.close()
    # Each save removed the temporary the save killed before it had left: one remains, the target untouched.
    left = sorted(p.name for p in tmp_path.iterdir())
    assert len(left) == 2 and left[0].startswith(f".s.npz.{io._host_tag()}.") and target.read_bytes() == good
    # Files this writer did not leave (another name, a running process, another machine) stay.
    alive = f".s.npz.{io._host_tag()}.{os.getppid()}.0123abcd.tmp"
    foreign = [".s.npz.x1y2z3.tmp", alive, f".s.npz.00000000.{child.pid}.0123abcd.tmp", ".t.npz.tmp"]
    for name in foreign:
        (tmp_path / name).write_bytes(b"")
    io.save_state(state, target)
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(foreign + ["s.npz"])
    assert same_state(io.load_state(target), state)
