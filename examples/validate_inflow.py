"""Pitt-Peters inflow against NASA Langley laser-velocimeter measurements.

For the three forward-flight cases of Elliott et al. (mu = 0.15, 0.23, 0.35;
data in examples/data/nasa_inflow) the script builds the 4-blade model rotor
at the measured disc tilt and speed, trims it as the articulated rotor of the
test is trimmed in equilibrium - zero hub moments at the measured thrust
coefficient (PittPeters.trim: collective and tilts together) - with the
Pitt-Peters inflow settled, and compares the model's inflow distribution
    lambda(r, psi) = lambda_c + lambda_0 + (lambda_c' cos psi + lambda_s sin psi) r/R
with a least-squares fit of the same form to the measured map (positive =
through the disc along the induced flow). It prints the first-harmonic
coefficients side by side and the rms difference over the measured points.

    python examples/validate_inflow.py
"""

from __future__ import annotations

import math
import pathlib

import numpy as np
import numpy.typing as npt

from aelith import OperatingPoint, PittPeters, PittPetersRotorState, Polar, Rotor

DATA = pathlib.Path(__file__).resolve().parent / "data" / "nasa_inflow"
R, CHORD, B = 0.860552, 0.06604, 4
RHO = 1.225


def rotor() -> Rotor:
    # Linear twist of -8 deg root to tip, zero at 0.75 R; NACA 0012.
    x = np.array([0.15, 1.0])
    return Rotor(n_blades=B, radius_m=R, hub_radius_m=0.15 * R, r_over_R=x, chord_m=CHORD,
                 twist_deg=-8.0 * (x - 0.75), n_elements=30,
                 polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=5.73, cd0=0.008, alpha_stall_deg=12.0),
                 name="NASA Langley 4-blade model rotor")


def load_cases() -> list[dict[str, str]]:
    rows = [line for line in (DATA / "conditions.csv").read_text().splitlines() if line and not line.startswith("#")]
    header = rows[0].split(",")
    return [dict(zip(header, r.split(","))) for r in rows[1:]]


def fit_harmonics(psi_deg: npt.NDArray[np.float64], x: npt.NDArray[np.float64],
                  lam: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    psi = np.radians(psi_deg)
    A = np.column_stack([np.ones_like(x), np.cos(psi) * x, np.sin(psi) * x])
    coef: npt.NDArray[np.float64] = np.asarray(np.linalg.lstsq(A, lam, rcond=None)[0], dtype=np.float64)
    return coef


def trimmed(model: PittPeters, wind: npt.NDArray[np.float64], omega: float,
            ct_target: float) -> tuple[float, float, PittPetersRotorState]:
    """Collective for the target C_T and tilts for zero hub moments, in one trim; the settled inflow."""
    base = OperatingPoint(omega, collective_deg=8.0, rho_kg_m3=RHO, wind_world_m_s=wind)
    thrust = ct_target * RHO * math.pi * R**2 * (omega * R) ** 2
    sol = model.trim(base, thrust_N=thrust, hub_moments_Nm=(0.0, 0.0), control="collective")
    return sol.collective_deg, sol.performance.CT, model.settle(sol.op)


def main() -> None:
    model = PittPeters(rotor())
    print(f"{model.rotor.name}: B = {B}, R = {R} m, c = {CHORD} m; trimmed to zero hub moments at the measured C_T,")
    print("Pitt-Peters inflow settled. Inflow ratio: uniform part (free stream included), cosine and sine")
    print("gradients over r/R; positive = through the disc along the induced flow.\n")
    print(f"{'mu':>5} {'C_T':>7} {'theta0':>7} | {'model: 0':>9} {'induced':>8} {'cos':>8} {'sin':>8} | "
          f"{'measured: 0':>11} {'cos':>8} {'sin':>8} | {'rms diff':>8} {'rms meas':>8}")
    for case in load_cases():
        omega = float(case["rpm"]) * 2 * math.pi / 60
        V = float(case["V_inf_m_s"])
        alpha = math.radians(float(case["alpha_deg"]))  # negative: disc tilted forward
        # Wind-tunnel frame, the hub at rest: the wind passes from psi = 180 deg to psi = 0
        # (along hub +x), so psi = 0 is downstream as in the measurements; the forward
        # tilt sends part of it through the disc along the induced flow (+z).
        wind = V * np.array([math.cos(alpha), 0.0, -math.sin(alpha)])
        collective, ct, state = trimmed(model, wind, omega, float(case["CT"]))
        lam_c = float(wind[2] / (omega * R))
        data = np.loadtxt(DATA / case["inflow_file"], delimiter=",", skiprows=1)
        psi, x, lam_meas = np.radians(data[:, 0]), data[:, 1], -data[:, 2]
        meas = fit_harmonics(data[:, 0], x, lam_meas)
        model_lam = lam_c + state.lambda_0 + (state.lambda_c * np.cos(psi) + state.lambda_s * np.sin(psi)) * x
        rms = float(np.sqrt(np.mean((model_lam - lam_meas) ** 2)))
        spread = float(np.sqrt(np.mean((lam_meas - lam_meas.mean()) ** 2)))
        print(f"{float(case['mu_nominal']):5.2f} {ct:7.5f} {collective:7.2f} | "
              f"{lam_c + state.lambda_0:9.4f} {state.lambda_0:8.4f} {state.lambda_c:8.4f} {state.lambda_s:8.4f} | "
              f"{meas[0]:11.4f} {meas[1]:8.4f} {meas[2]:8.4f} | {rms:8.4f} {spread:8.4f}")
    print("\nrms diff: model against every measured point; rms meas: spread of the measured map itself.")
    print("The velocimeter maps were taken a little above the disc: compare the gradients rather than")
    print("point values (the longitudinal gradient lambda_c is the classic Pitt-Peters check).")


if __name__ == "__main__":
    main()
