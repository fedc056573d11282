"""Rotor descriptions: checks, derived quantities, the compiled definition, YAML files."""

import dataclasses
import math
import pathlib
import pickle
import shutil

import numpy as np
import pytest

from rotors import dji9443

from aelith import _aelith
from aelith.polar import Polar
from aelith.rotor import BladeFlap, Rotor, ServoFlap, Swashplate

DATA = pathlib.Path(__file__).parent / "data"
SECTION = "dji9443-sec5-Re44913-smooth00.csv"

LINEAR = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0)

BASE = dict(n_blades=2, radius_m=1.0, hub_radius_m=0.15, r_m=[0.15, 0.6, 1.0], chord_m=[0.1, 0.08, 0.05],
            twist_deg=[10.0, 0.0, -5.0], polar=LINEAR)


def rotor(**change):
    return Rotor(**(BASE | change))


def full_rotor():
    return rotor(
        polar=Polar.from_file(DATA / SECTION).extrapolate(aspect_ratio=8.0),
        tip_loss=False, n_elements=32, name="test rotor", description="every optional record",
        flap=BladeFlap(inertia_kgm2=2.0, nonrotating_frequency_rad_s=5.0),
        servo_flap=ServoFlap(pitch_inertia_kgm2=0.1, damper_nms_per_rad=0.5, cm_delta_per_rad=-0.6,
                             r_inner_m=0.6, r_outer_m=0.9, ac_offset_m=0.01, blade_cm_ac=-0.02),
        swashplate=Swashplate(pitch_gain=1.5, phase_deg=-20.0))


# ----------------------------------------------------------------- bad input

@pytest.mark.parametrize(
    "change, error, match",
    [
        ({"chord_m": [0.1, 0.08]}, ValueError, r"chord_m must have one value per station \(3\), got 2"),
        ({"twist_deg": [10.0, 0.0, -5.0, -6.0]}, ValueError, "twist_deg must have one value per station"),
        ({"hub_radius_m": 1.2}, ValueError, r"hub_radius_m must be < radius_m"),
        ({"hub_radius_m": 1.0}, ValueError, r"hub_radius_m must be < radius_m"),
        ({"hub_radius_m": -0.1}, ValueError, "hub_radius_m must be >= 0"),
        ({"radius_m": 0.0}, ValueError, "radius_m must be > 0"),
        ({"radius_m": math.inf}, ValueError, "radius_m must be finite"),
        ({"r_m": [0.15, 1.0, 0.6]}, ValueError, "r_m must be strictly increasing"),
        ({"r_m": [0.15, 0.6, 0.6]}, ValueError, "r_m must be strictly increasing"),
        ({"r_m": [0.1, 0.6, 1.0]}, ValueError, r"r_m must lie within \[hub_radius_m, radius_m\]"),
        ({"r_m": [0.15, 0.6, 1.01]}, ValueError, r"r_m must lie within \[hub_radius_m, radius_m\]"),
        ({"r_m": None, "r_over_R": [0.0, 0.5, 1.0]}, ValueError, r"r_over_R must lie within"),
        ({"r_m": [0.5], "chord_m": [0.1], "twist_deg": [0.0]}, ValueError, "r_m needs at least 2"),
        ({"r_m": [0.15, math.nan, 1.0]}, ValueError, "r_m must hold finite values; entry 1"),
        ({"r_over_R": [0.15, 0.6, 1.0]}, ValueError, "r_m or as r_over_R, not both"),
        ({"r_m": None}, ValueError, "give their radii as r_m or r_over_R"),
        ({"chord_m": [0.1, 0.0, 0.05]}, ValueError, "chord_m must be > 0 at every station; station 1"),
        ({"chord_m": -0.05}, ValueError, "chord_m must be > 0"),
        ({"twist_deg": [10.0, 0.0, 95.0]}, ValueError, r"twist_deg must lie within \[-90, 90\]"),
        ({"n_blades": 0}, ValueError, "n_blades must be >= 1"),
        ({"n_blades": 2.5}, TypeError, "n_blades must be an integer"),
        ({"n_blades": True}, TypeError, "n_blades must be an integer"),
        ({"n_elements": 0}, ValueError, "n_elements must be >= 1"),
        ({"n_elements": 256}, ValueError, "n_elements must be <= 255"),
        ({"tip_loss": "no"}, TypeError, "tip_loss must be True or False"),
        ({"tip_loss": 0}, TypeError, "tip_loss must be True or False"),
        ({"polar": _aelith.LinearPolar(0.0, 5.7, 0.011, 0.2)}, TypeError, "polar must be an aelith Polar"),
        ({"flap": _aelith.FlapProperties(2.0, 0.0)}, TypeError, "flap must be a BladeFlap"),
        ({"swashplate": {"pitch_gain": 1.0}}, TypeError, "swashplate must be a Swashplate"),
        ({"name": None}, TypeError, "name must be a str"),
        ({"servo_flap": ServoFlap(pitch_inertia_kgm2=0.1, damper_nms_per_rad=0.5, cm_delta_per_rad=-0.6,
                                  r_inner_m=0.6, r_outer_m=1.2)}, ValueError, "servo_flap.r_outer_m must be <="),
        ({"servo_flap": ServoFlap(pitch_inertia_kgm2=0.1, damper_nms_per_rad=0.5, cm_delta_per_rad=-0.6,
                                  r_inner_m=0.05, r_outer_m=0.9)}, ValueError, "servo_flap.r_inner_m must be >="),
    ],
)
def test_bad_rotors_are_refused_naming_the_field_and_the_rule(change, error, match):
    with pytest.raises(error, match=match):
        rotor(**change)


@pytest.mark.parametrize(
    "make, match",
    [
        (lambda: BladeFlap(inertia_kgm2=0.0), "BladeFlap.inertia_kgm2 must be > 0"),
        (lambda: BladeFlap(inertia_kgm2=1.0, nonrotating_frequency_rad_s=-1.0), "nonrotating_frequency_rad_s must be >= 0"),
        (lambda: Swashplate(pitch_gain=0.0), "Swashplate.pitch_gain must not be 0"),
        (lambda: Swashplate(phase_deg=math.nan), "Swashplate.phase_deg must be finite"),
        (lambda: ServoFlap(pitch_inertia_kgm2=0.0, damper_nms_per_rad=0.5, cm_delta_per_rad=-0.6,
                           r_inner_m=0.6, r_outer_m=0.9), "pitch_inertia_kgm2 must be > 0"),
        (lambda: ServoFlap(pitch_inertia_kgm2=0.1, damper_nms_per_rad=0.5, cm_delta_per_rad=-0.6,
                           r_inner_m=0.9, r_outer_m=0.6), "r_outer_m must be > 0.9"),
        (lambda: ServoFlap(pitch_inertia_kgm2=0.1, damper_nms_per_rad=0.5, cm_delta_per_rad=0.0,
                           r_inner_m=0.6, r_outer_m=0.9), "cm_delta_per_rad must not be 0"),
        (lambda: ServoFlap(pitch_inertia_kgm2=0.1, damper_nms_per_rad=0.0, cm_delta_per_rad=-0.6,
                           r_inner_m=0.6, r_outer_m=0.9), "needs damper_nms_per_rad > 0 or ac_offset_m != 0"),
    ],
)
def test_bad_records_are_refused_naming_the_field(make, match):
    with pytest.raises(ValueError, match=match):
        make()


# -------------------------------------------------------- derived quantities

def test_constant_blade_from_scalars_spans_hub_to_tip():
    r = Rotor(n_blades=3, radius_m=2.0, hub_radius_m=0.2, chord_m=0.1, twist_deg=-8.0, polar=LINEAR)
    np.testing.assert_array_equal(r.r_m, [0.2, 2.0])
    np.testing.assert_array_equal(r.r_over_R, [0.1, 1.0])
    np.testing.assert_array_equal(r.chord_m, [0.1, 0.1])
    assert r.disc_area_m2 == pytest.approx(math.pi * 4.0)
    # Thrust-weighted solidity of a rectangular blade: sigma (1 - x_hub^3).
    assert r.solidity == pytest.approx(3 * 0.1 / (math.pi * 2.0) * (1 - 0.1**3), rel=1e-12)


def test_thrust_weighted_solidity_of_a_tapered_blade():
    # c = c_r + (c_t - c_r) x from the centre: 3 B/(pi R) (c_r/3 + (c_t - c_r)/4).
    r = Rotor(n_blades=4, radius_m=1.5, hub_radius_m=0.0, r_over_R=[0.0, 1.0], chord_m=[0.12, 0.04],
              twist_deg=0.0, polar=LINEAR)
    expected = 3 * 4 / (math.pi * 1.5) * (0.12 / 3 + (0.04 - 0.12) / 4)
    assert r.solidity == pytest.approx(expected, rel=1e-12)
    # The same blade given at more stations along the same line has the same solidity.
    x = np.linspace(0.0, 1.0, 7)
    finer = dataclasses.replace(r, r_m=x * 1.5, chord_m=0.12 + (0.04 - 0.12) * x, twist_deg=0.0)
    assert finer.solidity == pytest.approx(expected, rel=1e-12)


def test_stations_given_in_metres_or_as_fractions_are_the_same_rotor():
    a = rotor()
    b = rotor(r_m=None, r_over_R=[0.15, 0.6, 1.0])
    assert a == b
    c = Rotor(**(BASE | {"radius_m": 0.12, "hub_radius_m": 0.00624, "r_m": None,
                         "r_over_R": [0.00624 / 0.12, 0.5, 1.0]}))
    assert c.r_m[0] == 0.00624 and c.r_m[-1] == 0.12     # exactly on the hub and the tip


# ------------------------------------------------------ compiled definition

def test_definition_carries_every_field_to_the_compiled_records():
    r = full_rotor()
    d = r.definition()
    assert d is r.definition()                                           # cached
    blade = d.blade
    assert (blade.n_blades, blade.radius_m, blade.root_cutout_m) == (2, 1.0, 0.15)
    assert (blade.n_elements, blade.tip_loss, blade.has_radial_stations) == (32, False, True)
    for x in (0.2, 0.45, 0.6, 0.8, 1.0):
        assert blade.chord_at(x) == pytest.approx(np.interp(x, r.r_m, r.chord_m), rel=1e-15)
        assert blade.twist_at(x) == pytest.approx(np.interp(x, r.r_m, r.twist_deg), abs=1e-14)
    # The blade's constant chord is the thrust-weighted one: the compiled solidity agrees.
    assert blade.solidity == pytest.approx(r.solidity, rel=1e-12)
    airfoil = r.polar.linear_parameters()
    assert d.airfoil.CL_alpha_per_rad == airfoil.CL_alpha_per_rad
    assert (d.flap.I_blade_flap_kgm2, d.flap.omega_nr_rad_s) == (2.0, 5.0)
    sf = d.servoflap
    assert (sf.I_theta_kgm2, sf.damper_Nms_per_rad, sf.ac_offset_m, sf.blade_Cm_AC) == (0.1, 0.5, 0.01, -0.02)
    assert (sf.flap.C_M_delta_per_rad, sf.flap.r_inner_m, sf.flap.r_outer_m) == (-0.6, 0.6, 0.9)
    assert (d.control.swashplate_pitch_gain_rad, d.control.swashplate_phase_deg) == (1.5, -20.0)
    assert (d.name, d.description) == ("test rotor", "every optional record")
    plain = rotor().definition()
    assert plain.flap is None and plain.servoflap is None and plain.control is None


def test_dji9443_hover_thrust_is_near_the_measured_one():
    # Zawodny, Boyd & Burley (2016): C_T = T / (rho n^2 D^4) = 0.072 at 5400 rpm.
    r = dji9443(n_elements=40)
    model = _aelith._QuasiStaticBEMTabulated(r.definition(), r.polar.compiled(), 36)
    n = 5400.0 / 60.0
    rho = 1.071778
    inputs = _aelith.RotorInputs(0.0, 0.0, 0.0, np.eye(3), np.zeros(3), np.zeros(3), 2 * math.pi * n, rho)
    loads, _ = model.compute_forces(inputs, model.initial_rotor_state())
    thrust = -loads.F_world[2]                 # thrust acts along -shaft
    assert loads.Q_spin > 0.0                  # drag torque opposes the spin
    assert thrust / (rho * n**2 * (2 * r.radius_m) ** 4) == pytest.approx(0.072, rel=0.15)


# ------------------------------------------------------------ value semantics

def test_rotors_compare_hash_and_pickle_by_value():
    a, b = full_rotor(), full_rotor()
    assert a == b and hash(a) == hash(b)
    assert a != dataclasses.replace(a, n_blades=3)
    assert a != dataclasses.replace(a, chord_m=a.chord_m * 1.01)
    copy = pickle.loads(pickle.dumps(a))
    assert copy == a
    assert copy.definition().blade.solidity == a.definition().blade.solidity


def test_rotors_are_immutable_and_own_their_stations():
    chord = np.array([0.1, 0.08, 0.05])
    r = rotor(chord_m=chord)
    chord[0] = 1.0
    assert r.chord_m[0] == 0.1
    with pytest.raises(ValueError, match="read-only"):
        r.chord_m[0] = 1.0
    with pytest.raises(dataclasses.FrozenInstanceError):
        r.n_blades = 3
    with pytest.raises(dataclasses.FrozenInstanceError):
        Swashplate().pitch_gain = 2.0


def test_repr_names_the_rotor():
    text = repr(dji9443())
    assert text.startswith("Rotor(name='DJI 9443', n_blades=2, radius_m=0.12, hub_radius_m=0.00624, 30 stations")


# ----------------------------------------------------------------- YAML files

@pytest.mark.parametrize("make", [rotor, full_rotor, dji9443], ids=["linear", "every-record", "dji9443"])
def test_yaml_round_trip_gives_an_equal_rotor(tmp_path, make):
    original = make()
    path = tmp_path / "rotor.yaml"
    original.to_yaml(path)
    assert Rotor.from_yaml(path) == original
    assert Rotor.from_yaml(str(path)).definition().blade.solidity == original.definition().blade.solidity


def test_yaml_polar_file_is_read_beside_the_yaml_file(tmp_path, monkeypatch):
    (tmp_path / "polars").mkdir()
    shutil.copy(DATA / SECTION, tmp_path / "polars" / "sec5.csv")
    (tmp_path / "rotor.yaml").write_text(
        "n_blades: 2\nradius_m: 0.12\nhub_radius_m: 0.01\nr_over_R: [0.1, 1.0]\nchord_m: [0.02, 0.01]\n"
        "twist_deg: [20.0, 10.0]\npolar:\n  file: polars/sec5.csv\n  extrapolate: {aspect_ratio: 8}\n")
    monkeypatch.chdir(DATA)                       # not the folder of the YAML file
    r = Rotor.from_yaml(tmp_path / "rotor.yaml")
    assert r.polar == Polar.from_file(DATA / SECTION, name="sec5").extrapolate(aspect_ratio=8.0)
    assert r.tip_loss is True and r.n_elements == 20


@pytest.mark.parametrize(
    "text, error, match",
    [
        ("- 1\n- 2\n", ValueError, "holds a mapping"),
        ("n_blades: [2\n", ValueError, "not valid YAML"),
        ("!!python/object/apply:os.system ['echo unsafe']\n", ValueError, "not valid YAML"),
        ("radius: 1.0\n", ValueError, "unknown key.*radius"),
        ("n_blades: 2\nradius_m: 1.0\nhub_radius_m: 0.1\nchord_m: 0.1\ntwist_deg: 0\n", ValueError,
         "missing key.*polar"),
        ("n_blades: 2\nradius_m: 1.0\nhub_radius_m: 0.1\nr_m: [[0.1, 1.0]]\nchord_m: [0.1, 0.1]\ntwist_deg: 0\n"
         "polar: {cl0: 0, cl_alpha_per_rad: 5.7, cd0: 0.01, alpha_stall_deg: 12}\n", ValueError,
         "r_m must be a list of numbers"),
        ("n_blades: 2\nradius_m: 1.0\nhub_radius_m: 1.5\nchord_m: 0.1\ntwist_deg: 0\n"
         "polar: {cl0: 0, cl_alpha_per_rad: 5.7, cd0: 0.01, alpha_stall_deg: 12}\n", ValueError,
         "rotor.yaml: Rotor.hub_radius_m must be < radius_m"),
        ("n_blades: 2\nradius_m: 1.0\nhub_radius_m: 0.1\nchord_m: 0.1\ntwist_deg: 0\n"
         "polar: {cl0: 0, cl_alpha: 5.7, cd0: 0.01, alpha_stall_deg: 12}\n", ValueError, "polar must hold either"),
        ("n_blades: 2\nradius_m: 1.0\nhub_radius_m: 0.1\nchord_m: 0.1\ntwist_deg: 0\n"
         "polar: {cl0: 0, cl_alpha_per_rad: 5.7, cd0: 0.01, alpha_stall_deg: 12}\nflap: {inertia: 1}\n",
         ValueError, "unknown key.*inertia in flap"),
        ("aelith_rotor: 2\n", ValueError, "aelith_rotor must be 1"),
        ("n_blades: 2\nradius_m: 1.0\nhub_radius_m: 0.1\nchord_m: 0.1\ntwist_deg: 0\n"
         "polar: {cl0: 0, cl_alpha_per_rad: 5.7, cd0: -0.01, alpha_stall_deg: 12}\n", ValueError,
         "rotor.yaml: Polar.cd0 must be >= 0"),
        # a billion-laughs document: nine levels of nine shared lists are refused before they are built
        ("description:\n- &a [0, 0, 0, 0, 0, 0, 0, 0, 0]\n"
         + "".join(f"- &{n} [*{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}]\n"
                   for p, n in zip("abcdefgh", "bcdefghi"))
         + "n_blades: *i\nradius_m: 1.0\nhub_radius_m: 0.1\nchord_m: 0.1\ntwist_deg: 0\n"
           "polar: {cl0: 0, cl_alpha_per_rad: 5.7, cd0: 0.01, alpha_stall_deg: 12}\n", ValueError,
         "rotor.yaml: the file holds more than 500000 values once its aliases"),
    ],
)
def test_bad_yaml_files_are_refused(tmp_path, text, error, match):
    path = tmp_path / "rotor.yaml"
    path.write_text(text)
    with pytest.raises(error, match=match):
        Rotor.from_yaml(path)


def test_yaml_linear_polar_may_be_extrapolated(tmp_path):
    path = tmp_path / "rotor.yaml"
    path.write_text("n_blades: 2\nradius_m: 1.0\nhub_radius_m: 0.1\nchord_m: 0.1\ntwist_deg: 0\npolar:\n"
                    "  {cl0: 0, cl_alpha_per_rad: 5.7, cd0: 0.01, alpha_stall_deg: 12, extrapolate: {cd_max: 1.3}}\n")
    polar = Rotor.from_yaml(path).polar
    assert polar == Polar.linear(cl0=0, cl_alpha_per_rad=5.7, cd0=0.01, alpha_stall_deg=12).extrapolate(cd_max=1.3)


def test_yaml_file_is_plain_and_readable(tmp_path):
    import yaml

    path = tmp_path / "rotor.yaml"
    full_rotor().to_yaml(path)
    data = yaml.safe_load(path.read_text())
    assert data["aelith_rotor"] == 1
    assert data["radius_m"] == 1.0 and data["r_m"] == [0.15, 0.6, 1.0]
    assert data["swashplate"] == {"pitch_gain": 1.5, "phase_deg": -20.0}
    assert set(data["polar"]) == {"name", "alpha_deg", "cl", "cd"}


def test_stations_that_would_meet_on_the_hub_are_refused():
    # Within rounding of the hub both would sit on it: two equal radii would divide by zero
    # in the chord interpolation.
    with pytest.raises(ValueError, match="r_m must be strictly increasing"):
        rotor(r_m=[0.15 - 1e-12, 0.15, 1.0])


def test_outsized_numbers_are_refused_as_values():
    with pytest.raises(ValueError, match="radius_m must be finite"):
        rotor(radius_m=10**400)
