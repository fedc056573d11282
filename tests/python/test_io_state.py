"""Free-wake state files: restart bit for bit, refusal of foreign or damaged files."""

import numpy as np
import pytest

import aelith
from aelith import io
from rotors import definition, inputs, linear_polar

DT = 0.005


def march(rotor, state, n):
    for _ in range(n):
        res, state = rotor.step(inputs(), state, DT)
    return res, state


@pytest.fixture(scope="module")
def flapping_rotor():
    return aelith._VpmRotorLinear(definition(n_elements=6, flap=aelith.FlapProperties(0.05, 20.0)), linear_polar(),
                                  max_particles=600)


def shape_of(n_blades=2, n_elements=6, radius_m=1.0):
    """The description of the compiled test rotor (or of one of other counts or radius)."""
    return aelith.Rotor(n_blades=n_blades, radius_m=radius_m, hub_radius_m=0.15, chord_m=0.08, twist_deg=-8.0,
                        polar=aelith.Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0),
                        n_elements=n_elements, flap=aelith.BladeFlap(inertia_kgm2=0.05, nonrotating_frequency_rad_s=20.0))


def test_a_restarted_run_equals_the_uninterrupted_one(flapping_rotor, tmp_path):
    _, half = march(flapping_rotor, flapping_rotor.initial_rotor_state(), 20)
    straight, end = march(flapping_rotor, half, 20)
    path = io.save_state(half, tmp_path / "run.npz", rotor=shape_of())
    restarted, end2 = march(flapping_rotor, io.load_state(path, rotor=shape_of()), 20)
    assert repr(restarted) == repr(straight)
    np.testing.assert_array_equal(io.wake_particles(end2), io.wake_particles(end))
    a, b = aelith._native.vpm_state_arrays(end), aelith._native.vpm_state_arrays(end2)
    for key in a:
        np.testing.assert_array_equal(a[key], b[key], err_msg=key)


def test_a_fresh_state_round_trips(tmp_path):
    state = aelith.VpmRotorState()
    back = io.load_state(io.save_state(state, tmp_path / "s.npz"))
    assert back.n_particles == 0
    assert aelith._native.vpm_state_arrays(back)["gamma"] is None


@pytest.mark.parametrize("content, match", [
    (b"not a zip file", "damaged"),
    (None, "not a saved aelith free-wake state"),
    ("npy", "damaged or not a saved state"),
])
def test_damaged_or_foreign_files_are_refused(tmp_path, content, match):
    path = tmp_path / "bad.npz"
    if content is None:
        np.savez(path, something=np.zeros(3))
    elif content == "npy":
        with open(path, "wb") as f:
            np.save(f, np.zeros(3))
    else:
        path.write_bytes(content)
    with pytest.raises(ValueError, match=match):
        io.load_state(path)


@pytest.mark.parametrize("field, value", [
    ("psi", np.array(-0.1)),              # outside [0, 2 pi)
    ("gamma_blades", np.array(10**30)),   # too large for a count
    ("gamma_blades", np.array(2.7)),      # not a whole number
    ("wake_speed", np.zeros(1)),          # not one per particle
])
def test_fields_that_break_their_rules_name_the_file(flapping_rotor, tmp_path, field, value):
    _, st = march(flapping_rotor, flapping_rotor.initial_rotor_state(), 3)
    path = io.save_state(st, tmp_path / "s.npz")
    with np.load(path) as data:
        fields = {k: data[k] for k in data.files}
    fields[field] = value
    del fields["checksum"]                # as a file written before checksums were kept
    if field == "wake_speed":
        fields["has_wake_speed"] = np.array(True)
    np.savez(path, **fields)
    with pytest.raises(ValueError, match=r"^path: '.*s\.npz' is damaged or not a saved state"):
        io.load_state(path)


def test_a_state_of_another_rotor_is_refused(flapping_rotor, tmp_path):
    _, st = march(flapping_rotor, flapping_rotor.initial_rotor_state(), 3)
    path = io.save_state(st, tmp_path / "s.npz", rotor=shape_of())
    with pytest.raises(ValueError, match="^rotor: "):
        io.load_state(path, rotor=shape_of(n_elements=8))


def test_a_failed_save_keeps_the_previous_file(flapping_rotor, tmp_path, monkeypatch):
    path = io.save_state(aelith.VpmRotorState(), tmp_path / "s.npz")
    good = path.read_bytes()

    def broken(*args, **kwargs):
        raise OSError("disk full")

    monkeypatch.setattr(np, "savez", broken)
    with pytest.raises(OSError, match="disk full"):
        io.save_state(march(flapping_rotor, flapping_rotor.initial_rotor_state(), 2)[1], path)
    assert path.read_bytes() == good
    assert [p.name for p in tmp_path.iterdir()] == ["s.npz"]


def test_state_arguments_are_checked():
    with pytest.raises(TypeError, match="^state: "):
        io.save_state(object(), "x.npz")
    with pytest.raises(ValueError, match="psi"):
        aelith._native.vpm_state_from_arrays(7.0, False, np.zeros(0), None, 0, None, None, None, None)
    with pytest.raises(ValueError, match="7 values"):
        aelith._native.vpm_state_from_arrays(0.0, True, np.zeros(8), None, 0, None, None, None, None)
    with pytest.raises(ValueError, match="gamma"):
        aelith._native.vpm_state_from_arrays(0.0, False, np.zeros(0), np.zeros(5), 2, None, None, None, None)
    with pytest.raises(ValueError, match="gamma"):  # more blades than circulations: no allocation for them
        aelith._native.vpm_state_from_arrays(0.0, False, np.zeros(0), np.zeros(0), 10**12, None, None, None, None)


def test_wake_vtk_file(flapping_rotor, tmp_path):
    meshio = pytest.importorskip("meshio")
    _, st = march(flapping_rotor, flapping_rotor.initial_rotor_state(), 5)
    path = io.write_wake_vtk(st, tmp_path / "wake.vtu")
    mesh = meshio.read(path)
    p = io.wake_particles(st)
    np.testing.assert_allclose(mesh.points, p[:, :3])
    np.testing.assert_allclose(mesh.point_data["core_size"], p[:, 6])
    np.testing.assert_allclose(mesh.point_data["strength_magnitude"], np.linalg.norm(p[:, 3:6], axis=1), rtol=1e-6)
    with pytest.raises(ValueError, match="suffix"):
        io.write_wake_vtk(st, tmp_path / "wake.txt")
