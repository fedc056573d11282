// The particle wake engine: store, velocity evaluation, advection, ageing and merging.
#pragma once

#include "aelith/parallel.hpp"
#include "aelith/vpm/advection.hpp"
#include "aelith/vpm/maintenance.hpp"
#include "aelith/vpm/merge.hpp"
#include "aelith/vpm/particles.hpp"
#include "aelith/vpm/tree.hpp"
#include "aelith/vpm/velocity.hpp"
