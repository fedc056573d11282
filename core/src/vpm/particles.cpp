// The wake particle store.
#include "aelith/vpm/particles.hpp"

#include <algorithm>

#include "aelith/error.hpp"

namespace aelith::vpm {

void ParticleSet::reserve(std::size_t capacity) {
  // Every operation touches all seven arrays, so they keep one common length.
  for (FloatArray* a : {&x, &y, &z, &ax, &ay, &az, &sg}) a->reserve(capacity);
}

void ParticleSet::clear() noexcept {
  for (FloatArray* a : {&x, &y, &z, &ax, &ay, &az, &sg}) a->clear();
}

void ParticleSet::push(float px, float py, float pz, float pax, float pay, float paz, float psg) {
  x.push_back(px);
  y.push_back(py);
  z.push_back(pz);
  ax.push_back(pax);
  ay.push_back(pay);
  az.push_back(paz);
  sg.push_back(psg);
}

// push appends, so the first k entries are the oldest.
void ParticleSet::remove_oldest(std::size_t k) {
  AELITH_ASSERT(k <= size());
  if (k == 0) return;
  for (FloatArray* a : {&x, &y, &z, &ax, &ay, &az, &sg}) {
    a->erase(a->begin(), a->begin() + static_cast<std::ptrdiff_t>(k));
  }
}

SourceBlocks SourceBlocks::from_particles(const ParticleSet& p) {
  const std::size_t n = p.size();
  // round_up_lanes(n) is the padded length.
  const std::size_t padded = round_up_lanes(n);
  SourceBlocks s;
  // resize fills the padding with filler, and the copy then overwrites the first n entries.
  auto fill = [&](FloatArray& dst, const FloatArray& src, float filler) {
    dst.resize(padded, filler);
    std::copy(src.begin(), src.end(), dst.begin());
  };
  fill(s.x, p.x, 0.0f);
  fill(s.y, p.y, 0.0f);
  fill(s.z, p.z, 0.0f);
  fill(s.ax, p.ax, 0.0f);
  fill(s.ay, p.ay, 0.0f);
  fill(s.az, p.az, 0.0f);
  // Padding entries have zero position and strength and a core of 1.
  fill(s.sg, p.sg, 1.0f);
  return s;
}

}  // namespace aelith::vpm
