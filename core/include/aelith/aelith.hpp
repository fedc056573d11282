// Every public header of aelith's C++ API in one include.
//
//   simulation.hpp   the simulator facade: RotorDescription, RotorModel,
//                    RotorSimulation, HubLoads
//   stepping.hpp     stable step, advance and settle of the blade-element models
//   error.hpp        Result, Failure, InternalError: how failures are reported
//   vec.hpp, rotor_io.hpp   vectors, frames, RotorInputs and AeroResult
//   blade.hpp, rotor.hpp, polar.hpp   the rotor's definition and section polars
//   quasi_static_bem.hpp, pitt_peters.hpp, oye.hpp   the blade-element models
//                    and their states (bem_common.hpp: what they share)
//   integration.hpp  the inflow integration methods
//   relax.hpp, trim.hpp   inflow relaxation and cyclic trim on a model of any kind
//   mechanical.hpp   the spin equation of the rotor
//   parallel.hpp     the worker pool's size
//   vpm/rotor.hpp    the vortex-particle free wake: configuration, state, march
//
//   version.hpp      AELITH_VERSION_MAJOR, _MINOR, _PATCH and _STRING
//
// Releases 0.1.z keep the API and ABI of 0.1; 0.2 may change them.
#pragma once

#include "aelith/blade.hpp"
#include "aelith/error.hpp"
#include "aelith/integration.hpp"
#include "aelith/mechanical.hpp"
#include "aelith/oye.hpp"
#include "aelith/parallel.hpp"
#include "aelith/pitt_peters.hpp"
#include "aelith/polar.hpp"
#include "aelith/quasi_static_bem.hpp"
#include "aelith/relax.hpp"
#include "aelith/rotor.hpp"
#include "aelith/rotor_io.hpp"
#include "aelith/simulation.hpp"
#include "aelith/stepping.hpp"
#include "aelith/trim.hpp"
#include "aelith/vec.hpp"
#include "aelith/version.hpp"
#include "aelith/vpm/rotor.hpp"
