// The particle store and its filled block copy.
#include <gtest/gtest.h>

#include <cstdint>

#include "aelith/error.hpp"
#include "aelith/vpm/particles.hpp"

using namespace aelith::vpm;

namespace {

// True when the array's storage starts on a multiple of kParticleAlign bytes; the checks below
// assert this for the original, the copy and the block arrays.
bool aligned(const FloatArray& a) { return reinterpret_cast<std::uintptr_t>(a.data()) % kParticleAlign == 0; }

// Particle i gets i in x and i plus 0.1 to 0.6 in y, z, ax, ay, az and sg, so each value shows
// which particle and which array it came from; particle 5, for instance, has ay = 5.4.
ParticleSet numbered(std::size_t n) {
  ParticleSet p(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float f = static_cast<float>(i);
    p.push(f, f + 0.1f, f + 0.2f, f + 0.3f, f + 0.4f, f + 0.5f, f + 0.6f);
  }
  return p;
}

}  // namespace

TEST(ParticleSet, PushCopyAndRemoveOldestKeepInsertionOrder) {
  ParticleSet p = numbered(10);
  ASSERT_EQ(p.size(), 10u);
  for (const FloatArray* a : {&p.x, &p.y, &p.z, &p.ax, &p.ay, &p.az, &p.sg}) EXPECT_TRUE(aligned(*a));

  ParticleSet copy = p;
  // Dropping the three oldest shifts the rest to the front, so slot 0 now holds particle 3, whose
  // ay is 3.4.
  p.remove_oldest(3);
  ASSERT_EQ(p.size(), 7u);
  EXPECT_EQ(copy.size(), 10u);  // the copy is independent
  for (std::size_t i = 0; i < 7; ++i) {
    const float f = static_cast<float>(i + 3);
    EXPECT_EQ(p.x[i], f);
    EXPECT_EQ(p.ay[i], f + 0.4f);
    EXPECT_EQ(p.sg[i], f + 0.6f);
  }
  for (const FloatArray* a : {&copy.x, &copy.sg}) EXPECT_TRUE(aligned(*a));

  // Zero removes nothing, and removing exactly the count empties the set.
  p.remove_oldest(0);
  EXPECT_EQ(p.size(), 7u);
  p.remove_oldest(7);
  EXPECT_TRUE(p.empty());
}

TEST(ParticleSet, RemovingMoreThanTheCountIsAnInternalFailure) {
  ParticleSet p = numbered(4);
  try {
    p.remove_oldest(5);
    FAIL() << "expected an internal failure";
  } catch (const aelith::InternalError& e) {
    EXPECT_STREQ(e.what(), "assertion failed: k <= size()");
  }
  // The failed removal has left all four particles in place.
  EXPECT_EQ(p.size(), 4u);
}

TEST(SourceBlocks, CopiesAndFillsToWholeBlocks) {
  for (std::size_t n : {0u, 1u, 8u, 13u}) {
    const ParticleSet p = numbered(n);
    const SourceBlocks s = SourceBlocks::from_particles(p);
    // The count rounds up to whole blocks of 8: n = 13 gives 16 entries in 2 blocks, and n = 0
    // gives none.
    EXPECT_EQ(s.x.size(), (n + 7) / 8 * 8);
    EXPECT_EQ(s.n_blocks(), (n + 7) / 8);
    for (const FloatArray* a : {&s.x, &s.y, &s.z, &s.ax, &s.ay, &s.az, &s.sg}) {
      EXPECT_EQ(a->size(), s.x.size());
      // An empty array is not checked for alignment.
      if (!a->empty()) {
        EXPECT_TRUE(aligned(*a));
      }
    }
    for (std::size_t i = 0; i < s.x.size(); ++i) {
      if (i < n) {
        EXPECT_EQ(s.z[i], p.z[i]);
        EXPECT_EQ(s.sg[i], p.sg[i]);
      } else {
        EXPECT_EQ(s.x[i], 0.0f);
        EXPECT_EQ(s.ay[i], 0.0f);
        EXPECT_EQ(s.sg[i], 1.0f);
      }
    }
  }
}
