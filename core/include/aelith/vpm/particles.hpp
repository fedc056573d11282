// The wake particle store and its block view.
//
// A regularised vortex particle has a position (x, y, z), a vector strength
// alpha = (ax, ay, az) (circulation times length) and a core size sg. The wake
// keeps them as seven single-precision arrays in insertion order: new
// particles are appended, the oldest are removed from the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace aelith::vpm {

// Storage alignment of every particle array: whole 8-float blocks load aligned.
inline constexpr std::size_t kParticleAlign = 128;
// Lanes of the vector kernel: sources are taken eight at a time.
inline constexpr std::size_t kLanes = 8;

template <class T>
struct AlignedAllocator {
  using value_type = T;
  AlignedAllocator() noexcept = default;
  template <class U>
  AlignedAllocator(const AlignedAllocator<U>&) noexcept {}  // NOLINT
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{kParticleAlign}));
  }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t{kParticleAlign}); }
  template <class U>
  friend bool operator==(const AlignedAllocator&, const AlignedAllocator<U>&) noexcept { return true; }
};

// A 128-byte-aligned array of floats.
using FloatArray = std::vector<float, AlignedAllocator<float>>;

// The particle store. All seven arrays always have the same length.
struct ParticleSet {
  FloatArray x, y, z;     // position [m]
  FloatArray ax, ay, az;  // vector strength [m^3/s]
  FloatArray sg;          // core size [m]

  ParticleSet() = default;
  // An empty set with room for `capacity` particles.
  explicit ParticleSet(std::size_t capacity) { reserve(capacity); }

  std::size_t size() const noexcept { return x.size(); }
  bool empty() const noexcept { return x.empty(); }
  void reserve(std::size_t capacity);
  void clear() noexcept;

  // Appends one particle at the end.
  void push(float px, float py, float pz, float pax, float pay, float paz, float psg);

  // Removes the first k particles, keeping the order of the rest. k larger
  // than size() is a caller error (internal assertion).
  void remove_oldest(std::size_t k);
};

// The induced velocity at one target point [m/s].
struct Velocity3f {
  float u = 0.0f, v = 0.0f, w = 0.0f;
  friend bool operator==(const Velocity3f&, const Velocity3f&) = default;
};

// Seven arrays whose common length is a multiple of 8, read as blocks of 8
// lanes. Entries past the real particles are fillers: position (0, 0, 0),
// strength (0, 0, 0), core size 1, which contribute exactly nothing.
struct SourceBlocks {
  FloatArray x, y, z, ax, ay, az, sg;

  std::size_t n_blocks() const noexcept { return x.size() / kLanes; }

  // Copies the particles and fills up to the next multiple of 8.
  static SourceBlocks from_particles(const ParticleSet& p);
};

// Number of entries after filling n up to a multiple of 8.
constexpr std::size_t round_up_lanes(std::size_t n) noexcept { return (n + kLanes - 1) / kLanes * kLanes; }

}  // namespace aelith::vpm
