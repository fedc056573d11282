"""The quasi-static model on the physical branch of its momentum balance.

Every element's induced inflow has the sign of its normal force and its
thrust meets its annulus momentum: light loadings in hover, high solidity,
the elements of forward flight, trims that start at zero collective; and the
``settled`` variable of :func:`aelith.distribution.distribution`.
"""

import math
import warnings

import numpy as np
import pytest

from rotors import dji9443

import aelith
from aelith import OperatingPoint, Oye, PittPeters, Polar, QuasiStaticBEM, Rotor
from aelith.distribution import distribution
from aelith.warnings import ConvergenceWarning

RHO = 1.225

# A Caradonna-Tung-like rotor: two untwisted blades of constant chord.
CT_B, CT_R, CT_R0, CT_CHORD, CT_N, CT_RPM = 2, 1.143, 0.1905, 0.1905, 60, 1250.0
CT_LIFT_SLOPE, CT_CD0 = 5.73, 0.011


def ct_rotor():
    polar = Polar.linear(cl0=0.0, cl_alpha_per_rad=CT_LIFT_SLOPE, cd0=CT_CD0, alpha_stall_deg=15.0)
    return Rotor(n_blades=CT_B, radius_m=CT_R, hub_radius_m=CT_R0, chord_m=CT_CHORD, twist_deg=0.0, polar=polar,
                 n_elements=CT_N, name="Caradonna-Tung-like")


def helicopter_rotor():
    """Four blades, 5 m, linear twist 0 to -8 deg."""
    polar = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.73, cd0=0.011, alpha_stall_deg=14.0)
    return Rotor(n_blades=4, radius_m=5.0, hub_radius_m=1.0, r_m=[1.0, 5.0], chord_m=0.3, twist_deg=[0.0, -8.0],
                 polar=polar, n_elements=40, name="helicopter-like")


def bemt_hover_ct(theta):
    """Hover C_T of the Caradonna-Tung-like rotor by blade-element/momentum theory.

    Per annulus, on the inflow angle phi (bisection): Prandtl tip and root
    factors F, section coefficients of the linear polar, the propeller swirl
    a' = 1 / (4 F sin(phi) cos(phi) / (sigma' C_t) + 1) within +-0.5 (the blade
    sees omega r (1 - a')), the axial velocity v = omega r (1 - a') tan(phi), and
    the balance of the blade-element thrust on (v^2 + (omega r)^2) against the
    annulus momentum 4 pi rho r F v^2. The thrust is then taken on the velocity
    the blade sees, v^2 + (omega r (1 - a'))^2.
    """
    omega = CT_RPM * math.pi / 30.0
    dr = (CT_R - CT_R0) / CT_N
    r = CT_R0 + dr * (np.arange(CT_N) + 0.5)
    sigma = CT_B * CT_CHORD / (2 * math.pi * r)

    def annulus(phi):
        s, c = np.sin(phi), np.cos(phi)
        F = (2 / math.pi) ** 2 * np.arccos(np.exp(-CT_B / 2 * (CT_R - r) / (r * s))) \
            * np.arccos(np.exp(-CT_B / 2 * (r - CT_R0) / (CT_R0 * s)))
        cl = CT_LIFT_SLOPE * (theta - phi)
        cn, ct = cl * c - CT_CD0 * s, cl * s + CT_CD0 * c
        swirl = np.clip(1.0 / (4 * F * s * c / (sigma * ct) + 1.0), -0.5, 0.5)
        u = omega * r * (1.0 - swirl)
        v = u * np.tan(phi)
        blade = 0.5 * RHO * (v**2 + (omega * r) ** 2) * CT_B * CT_CHORD * cn
        return blade - 4 * math.pi * RHO * r * F * v**2, 0.5 * RHO * (v**2 + u**2) * CT_B * CT_CHORD * cn

    lo, hi = np.full(CT_N, 1e-9), np.full(CT_N, 0.5)
    for _ in range(100):
        mid = 0.5 * (lo + hi)
        ahead = annulus(mid)[0] > 0.0
        lo, hi = np.where(ahead, mid, lo), np.where(ahead, hi, mid)
    dT = annulus(0.5 * (lo + hi))[1]
    return float(dT.sum() * dr) / (RHO * math.pi * CT_R**2 * (omega * CT_R) ** 2)


def test_untwisted_hover_thrust_is_positive_rises_and_matches_bemt():
    # At a light loading the fixed point swings between two inflows (or settles
    # on a downwash that its own negative lift sustains); the element solves on
    # the physical branch give positive thrust rising with the collective.
    model = QuasiStaticBEM(ct_rotor())
    collectives = [0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0]
    with warnings.catch_warnings():
        warnings.simplefilter("error", ConvergenceWarning)
        ct = [model.performance(OperatingPoint.hover(rpm=CT_RPM, collective_deg=c, rho_kg_m3=RHO)).CT
              for c in collectives]
    assert all(0.0 < a < b for a, b in zip(ct, ct[1:]))
    for c, value in zip(collectives, ct):
        if value > 1e-4:
            assert value == pytest.approx(bemt_hover_ct(math.radians(c)), rel=0.02), c


@pytest.mark.parametrize("n_blades", [3, 8, 16, 32, 63])  # solidity 0.048 to 1.0
def test_high_solidity_elements_meet_their_annulus_momentum(n_blades):
    # Where L = sigma C_n / F_eff reaches 1 the hover balance has no root and the
    # iteration collapsed the inflow; on the branch each element's thrust on the
    # balance's own dynamic pressure (U_P^2 + (omega r)^2, no swirl) is its
    # annulus momentum thrust, and the figure of merit stays below 1.
    chord, omega = 0.05, 100.0
    polar = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.73, cd0=0.011, alpha_stall_deg=15.0)
    rotor = Rotor(n_blades=n_blades, radius_m=1.0, hub_radius_m=0.1, chord_m=chord, twist_deg=0.0, polar=polar,
                  tip_loss=False, n_elements=20)
    model = QuasiStaticBEM(rotor)
    op = OperatingPoint.hover(omega_rad_s=omega, collective_deg=8.0, rho_kg_m3=RHO)
    ds = distribution(model, op)
    assert bool(ds.settled.all())
    cn = ds.cl * np.cos(ds.phi) - ds.cd * np.sin(ds.phi)
    blade = 0.5 * RHO * (ds.U_P**2 + (omega * ds.r) ** 2) * n_blades * chord * cn
    momentum = 4 * math.pi * RHO * ds.r * ds.U_P * np.abs(ds.U_P)
    np.testing.assert_allclose(blade, momentum, rtol=0.01)
    assert bool((ds.U_P > 0.0).all())
    assert 0.0 < model.performance(op).figure_of_merit < 1.0


@pytest.mark.parametrize("mu", [0.1, 0.2, 0.3])
@pytest.mark.parametrize("which", ["helicopter", "DJI 9443"])
def test_every_element_settles_in_forward_flight(which, mu):
    rotor, rpm, collective = (helicopter_rotor(), 400.0, 6.0) if which == "helicopter" else (dji9443(), 5400.0, 0.0)
    omega = rpm * math.pi / 30.0
    model = QuasiStaticBEM(rotor)
    for tilt in (0.0, 5.0):
        op = OperatingPoint.edgewise(mu * omega * rotor.radius_m, tilt, rpm=rpm, collective_deg=collective)
        with warnings.catch_warnings():
            warnings.simplefilter("error", ConvergenceWarning)
            warnings.simplefilter("ignore", aelith.ModelValidityWarning)
            ds = model.distribution(op)
        assert ds.settled.dims == ("azimuth", "element")
        assert bool(ds.settled.all()), (tilt, int((~ds.settled).sum()))
        loaded = np.isfinite(ds.phi.values)
        assert loaded.sum() > 0.8 * loaded.size  # the rest in reverse flow


@pytest.mark.parametrize("cls", [QuasiStaticBEM, PittPeters, Oye])
@pytest.mark.parametrize("op", [OperatingPoint.hover(rpm=CT_RPM), OperatingPoint.edgewise(20.0, 0.0, rpm=CT_RPM)],
                         ids=["hover", "edgewise"])
def test_trim_to_a_thrust_from_zero_collective_converges(cls, op):
    # At 0 deg the untwisted rotor carries no thrust: the quasi-static model
    # found its elements on the wrong branch there and the trim could not start.
    assert op.collective_deg == 0.0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", aelith.ModelValidityWarning)
        solution = cls(ct_rotor()).trim(op, thrust_N=600.0, hub_moments_Nm=None)
    assert solution.converged
    assert solution.performance.thrust_N == pytest.approx(600.0, rel=1e-3)
    assert 3.0 < solution.collective_deg < 12.0


def test_settled_is_a_boolean_of_the_quasi_static_model_only():
    rotor = ct_rotor()
    op = OperatingPoint.edgewise(80.0, 0.0, rpm=CT_RPM, collective_deg=6.0)  # mu 0.53: reverse flow inboard
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", aelith.ModelValidityWarning)
        ds = QuasiStaticBEM(rotor).distribution(op)
        axisymmetric = QuasiStaticBEM(rotor).distribution(OperatingPoint.hover(rpm=CT_RPM, collective_deg=6.0))
        others = [cls(rotor).distribution(op) for cls in (PittPeters, Oye)]
    assert ds.settled.dtype == np.bool_
    assert ds.settled.dims == ds.dT_dr.dims
    assert ds.settled.attrs["units"] == "1"
    reverse = np.isnan(ds.phi.values)
    assert reverse.any() and bool(ds.settled.values[reverse].all())  # no load, by rule
    assert axisymmetric.settled.dims == ("element",) and bool(axisymmetric.settled.all())
    assert all("settled" not in other for other in others)


def test_elements_without_a_physical_solution_warn_with_their_count():
    # Eight blades of 0.2 m chord (solidity 1.5 at the root) climbing at 40 m/s
    # with 14 m/s of forward speed: the root elements on the advancing side keep
    # little tangential speed, and their swirl relation jumps across the angle
    # where the balance would change sign. They keep the last pass's loads.
    polar = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.73, cd0=0.011, alpha_stall_deg=15.0)
    rotor = Rotor(n_blades=8, radius_m=1.0, hub_radius_m=0.15, r_m=[0.15, 1.0], chord_m=0.2,
                  twist_deg=[0.0, -12.0], polar=polar, n_elements=20)
    model = QuasiStaticBEM(rotor, n_psi=24)
    op = OperatingPoint(100.0, collective_deg=14.566851763887065, tilt_lon_deg=-4.7501057449979704,
                        v_hub_world_m_s=(14.285750253949754, 0.0, -39.59227834244133))
    with pytest.warns(ConvergenceWarning, match=r"distribution: (\d+) of 480 elements") as record:
        ds = model.distribution(op)
    unsettled = int((~ds.settled).sum())
    assert unsettled > 0
    assert f"distribution: {unsettled} of 480 elements" in str(record[0].message)
    assert bool(np.isnan(ds.phi.values[~ds.settled.values]).sum() == 0)  # loaded elements, not reverse flow
    # The warning points at the caller.
    assert record[0].filename == __file__
