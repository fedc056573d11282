"""A straightforward NumPy implementation of the quasi-static BEM evaluation:
the fixed-point element solver vectorised over all elements and azimuth
stations, the way a user would write it without the library. It is the
baseline of bench/bench_models.py and is checked there against the library.

Covers hover and forward flight without descent (no windmill-state solver),
rigid blades, no servo flaps, a linear polar and a level hub (R_hub = I).
"""

from __future__ import annotations

import math

import numpy as np

TWO_OVER_PI = 0.6366197723675814


def linear_polar(alpha, CL0, CLa, CD0, a_s):
    a = np.abs(alpha)
    attached = a_s > a
    cl = np.where(attached, CL0 + alpha * CLa, np.copysign(abs(CL0 + a_s * CLa), alpha))
    cd = np.where(attached, CD0, (a - a_s) + CD0)
    return cl, cd


def loss_factor(B, x, x0, sin_phi, tip_loss):
    if not tip_loss:
        return np.full_like(sin_phi, 4.0)
    s = np.abs(sin_phi)
    small = s < 1e-9
    s_safe = np.where(small, 1.0, s)
    f_tip = TWO_OVER_PI * np.arccos(np.minimum(np.exp(-(B / 2) * (1 - x) / (x * s_safe)), 1.0))
    f_tip = np.where(small | (x >= 1), 1.0, f_tip)
    if x0 > 0:
        f_root = TWO_OVER_PI * np.arccos(np.minimum(np.exp(-(B / 2) * (x - x0) / (x0 * s_safe)), 1.0))
        f_root = np.where(small | (x <= x0), 1.0, f_root)
    else:
        f_root = 1.0
    return 4.0 * np.maximum(f_tip * f_root, 1e-4)


def compute_forces(blade, polar, n_psi, collective, tilt_c, tilt_s, wind_x, wind_y, wind_z, omega, rho):
    """Returns (F_hub, m_hub, Q) for a level hub: F_hub = (F_x, F_y, -T)."""
    B, R, r0, chord, twist_deg, n, tip_loss = blade
    CL0, CLa, CD0, a_s = polar
    dr = (R - r0) / n
    r = r0 + dr * (np.arange(n) + 0.5)
    x, x0 = r / R, r0 / R
    twist = np.full(n, twist_deg * 0.017453292519943295)
    c = np.full(n, chord)
    sigma = B * c / (2 * math.pi * r)
    omega_R = omega * R
    V_ax = wind_z
    u_x, u_y = wind_x, wind_y
    mu = math.hypot(u_x, u_y) / max(omega_R, 1e-6)
    azimuthal = omega > 1.0 and (mu > 0.01 or abs(tilt_c) + abs(tilt_s) > 1e-12)
    if azimuthal:
        psi = (1.0 / n_psi) * (2 * math.pi * np.arange(n_psi))
        cpsi, spsi = np.cos(psi)[:, None], np.sin(psi)[:, None]
        U_Tw = spsi * u_x + cpsi * u_y + 0.0 * r
        theta = collective + tilt_c * cpsi + tilt_s * spsi + 0.0 * r
    else:
        cpsi = spsi = None
        U_Tw = np.zeros((1, n))
        theta = np.full((1, n), collective)
    shape = U_Tw.shape
    rr, xx, tw, cc, sg = (np.broadcast_to(v, shape) for v in (r, x, twist, c, sigma))

    lam_c = V_ax / omega_R
    lam = np.full(shape, max(lam_c + 0.03, 0.02))
    ap = np.zeros(shape)
    active = np.ones(shape, dtype=bool)
    if azimuthal:
        active &= omega * rr + U_Tw > 0.0
    for _ in range(60):
        if not active.any():
            break
        U_T = (1 + ap) * omega * rr + U_Tw
        active &= U_T >= 1e-9
        phi = np.arctan2(lam * omega_R, U_T)
        alpha = theta + tw - phi
        cl, cd = linear_polar(alpha, CL0, CLa, CD0, a_s)
        sphi, cphi = np.sin(phi), np.cos(phi)
        F = loss_factor(B, xx, x0, sphi, tip_loss)
        L = sg * (cl * cphi - cd * sphi) / F
        Lm1 = L - 1
        far = np.abs(Lm1) > 1e-6
        Lm1_safe = np.where(far, Lm1, 1.0)
        s = np.sqrt(np.maximum(lam_c * lam_c - 4 * xx * xx * L * Lm1, 0.0))
        lam_a = (-lam_c - s) / (2 * Lm1_safe)
        lam_b = (s - lam_c) / (2 * Lm1_safe)
        near = -xx * xx * L / lam_c if abs(lam_c) > 1e-8 else xx * np.sqrt(np.maximum(L, 0.0))
        lam_new = np.where(far, np.where(lam_a > 0, lam_a, lam_b), near)
        Ct = cl * sphi + cd * cphi
        sc = sphi * cphi
        ok = (np.abs(sc) > 1e-8) & (np.abs(Ct) > 1e-10)
        ratio = sc * F / (sg * np.where(ok, Ct, 1.0))
        # Thrusting side (air through the disc along +n): the air turns with the blade.
        k = np.where(ok, np.where(sphi > 0, -ratio, ratio) - 1, 0.0)
        ap_new = np.where(ok & (np.abs(k) > 1e-8), 1 / np.where(np.abs(k) > 1e-8, k, 1.0), 0.0)
        ap_new = np.clip(ap_new, -0.5, 0.5)
        lam_new = np.clip(lam_new, -2.0, 2.0)
        converged = (np.abs(lam_new - lam) < 1e-7) & (np.abs(ap_new - ap) < 1e-7)
        lam = np.where(active, 0.5 * lam + 0.5 * lam_new, lam)
        ap = np.where(active, 0.5 * ap + 0.5 * ap_new, ap)
        active &= ~converged

    U_P = lam * omega_R
    U_T = (1 + ap) * omega * rr + U_Tw
    phi = np.arctan2(U_P, U_T)
    cl, cd = linear_polar(theta + tw - phi, CL0, CLa, CD0, a_s)
    sphi, cphi = np.sin(phi), np.cos(phi)
    q = 0.5 * rho * (U_P * U_P + U_T * U_T) * cc * dr * B
    dT = q * (cl * cphi - cd * sphi)
    dQ = q * (cl * sphi + cd * cphi) * rr
    if azimuthal:
        keep = omega * rr + U_Tw > 0.0
        dT, dQ = np.where(keep, dT, 0.0), np.where(keep, dQ, 0.0)
        inv = 1.0 / n_psi
        T, Q = dT.sum() * inv, dQ.sum() * inv
        F_x = (spsi * dQ / rr).sum() * inv
        F_y = (cpsi * dQ / rr).sum() * inv
        m_i = (rr * dT).sum(axis=1, keepdims=True)
        M_c, M_s = (cpsi * m_i).sum() * inv, (spsi * m_i).sum() * inv
    else:
        T, Q, F_x, F_y, M_c, M_s = dT.sum(), dQ.sum(), 0.0, 0.0, 0.0, 0.0
    return np.array([F_x, F_y, -T]), np.array([M_s, M_c, 0.0]), Q
