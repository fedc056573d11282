"""ControlProperties, flap and servo-flap records, RotorDefinition, cyclic_coeffs."""

import math

import pytest

from aelith import _aelith

PARAMS = _aelith.LinearPolarParameters(0.0, 5.7, 0.01, 12.0)


def blade():
    return _aelith.BladeGeometry(2, 1.0, 0.1, 0.05, 0.0, 10, [], [], [])


@pytest.mark.parametrize("args, expected", [
    ((0.1, 0.0), (-0.1, 0.0)),
    ((0.0, 0.1), (0.0, 0.1)),
    ((0.1, 0.0, _aelith.ControlProperties(2.0, None)), (-0.2, 0.0)),
    ((0.1, 0.0, None), (-0.1, 0.0)),
])
def test_cyclic_coeffs(args, expected):
    assert _aelith.cyclic_coeffs(*args) == expected


def test_cyclic_coeffs_with_phase():
    c1, s1 = _aelith.cyclic_coeffs(0.1, 0.0, _aelith.ControlProperties(2.0, 90.0))
    phi = 90.0 * 0.017453292519943295
    assert (c1, s1) == (2.0 * (-0.1 * math.cos(phi) - 0.0), 2.0 * (0.0 - 0.1 * math.sin(phi)))
    assert abs(c1) < 1e-16 and s1 == pytest.approx(-0.2)
    assert _aelith.cyclic_coeffs(tilt_lat=0.1, tilt_lon=0.0, control=_aelith.ControlProperties(1.0, 0.0)) == (
        0.0, 0.1)


def test_cyclic_coeffs_refuses_other_objects():
    with pytest.raises(TypeError, match="^argument 'control': 'FlapProperties' object cannot be converted "
                                        "to 'ControlProperties'$"):
        _aelith.cyclic_coeffs(0.1, 0.0, _aelith.FlapProperties(1.0, 2.0))


def test_records_read_back():
    c = _aelith.ControlProperties(1.5, None)
    assert c.swashplate_pitch_gain_rad == 1.5 and c.swashplate_phase_deg is None
    assert _aelith.ControlProperties(1.5, 30).swashplate_phase_deg == 30.0
    f = _aelith.FlapProperties(0.01, 5.0)
    assert (f.I_blade_flap_kgm2, f.omega_nr_rad_s) == (0.01, 5.0)
    g = _aelith.ServoFlapGeometry(-0.5, 0.6, 0.9)
    assert (g.C_M_delta_per_rad, g.r_inner_m, g.r_outer_m) == (-0.5, 0.6, 0.9)
    s = _aelith.ServoFlapActuation(1e-4, 0.01, g)
    assert (s.I_theta_kgm2, s.damper_Nms_per_rad, s.ac_offset_m, s.blade_Cm_AC) == (1e-4, 0.01, 0.0, 0.0)
    s = _aelith.ServoFlapActuation(1e-4, 0.01, g, blade_Cm_AC=-0.02, ac_offset_m=0.003)
    assert (s.ac_offset_m, s.blade_Cm_AC) == (0.003, -0.02)
    assert s.flap is not s.flap and s.flap.r_outer_m == 0.9


def test_control_phase_is_required_even_though_none_is_accepted():
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'swashplate_phase_deg'"):
        _aelith.ControlProperties(1.0)


def test_rotor_definition_properties_are_fresh_copies():
    servo = _aelith.ServoFlapActuation(1e-4, 0.01, _aelith.ServoFlapGeometry(-0.5, 0.6, 0.9))
    d = _aelith.RotorDefinition(blade(), PARAMS, _aelith.ControlProperties(1.0, 10.0), "rotor", "a test",
                                servoflap=servo, flap=_aelith.FlapProperties(0.01, 5.0))
    assert (d.name, d.description) == ("rotor", "a test")
    for name in ("blade", "airfoil", "control", "servoflap", "flap"):
        a, b = getattr(d, name), getattr(d, name)
        assert a is not b and type(a) is type(b)
    assert d.blade.n_elements == 10 and d.airfoil.alpha_stall_deg == 12.0
    assert d.control.swashplate_phase_deg == 10.0
    assert d.servoflap.flap.r_inner_m == 0.6 and d.flap.omega_nr_rad_s == 5.0


def test_rotor_definition_optional_records():
    d = _aelith.RotorDefinition(blade(), PARAMS, None, "", "")
    assert d.control is None and d.servoflap is None and d.flap is None
    assert type(d).servoflap.__doc__ == "ServoFlapActuation when in servo-flap mode, else None (direct mechanical)."
    assert type(d).flap.__doc__ == "FlapProperties for quasi-static blade flapping, or None (rigid blade)."


@pytest.mark.parametrize("kwargs, message", [
    (dict(airfoil=_aelith.LinearPolar(0.0, 5.7, 0.01, 0.2)),
     "argument 'airfoil': 'LinearPolar' object cannot be converted to 'LinearPolarParameters'"),
    (dict(blade=None), "argument 'blade': 'NoneType' object cannot be converted to 'BladeGeometry'"),
    (dict(name=1), "argument 'name': "),
    (dict(servoflap=_aelith.FlapProperties(1.0, 1.0)), "argument 'servoflap': "),
    (dict(flap=_aelith.ServoFlapGeometry(1.0, 1.0, 1.0)), "argument 'flap': "),
])
def test_rotor_definition_refuses_wrong_classes(kwargs, message):
    args = dict(blade=blade(), airfoil=PARAMS, control=None, name="", description="")
    args.update(kwargs)
    with pytest.raises(TypeError) as info:
        _aelith.RotorDefinition(**args)
    assert str(info.value).startswith(message)


def test_rotor_definition_requires_control_and_converts_in_order():
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'control'"):
        _aelith.RotorDefinition(blade(), PARAMS, name="", description="")
    with pytest.raises(TypeError, match="^argument 'blade': "):
        _aelith.RotorDefinition(1, 2, 3, 4, 5)


def test_source_objects_can_change_afterwards_without_effect():
    b = blade()
    d = _aelith.RotorDefinition(b, PARAMS, None, "x", "y")
    del b
    assert d.blade.radius_m == 1.0
