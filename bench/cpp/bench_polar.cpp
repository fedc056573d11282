/*
 * Compares three ways of getting lift and drag coefficients for a million angles: the linear
 * polar's array call, the same polar called one angle at a time, and a tabulated polar's array
 * call. Each benchmark fills its angle and output buffers before timing, so only the evaluation is
 * measured. Throughput is reported as angles per second.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "aelith/polar.hpp"

namespace {

std::vector<double> angles(std::size_t n) {
  std::vector<double> a(n);
  // Angles are spaced 1.2/n apart from -0.6 up to, but not including, 0.6. For n = 1000000 the
  // last angle is 0.6 - 1.2e-6.
  for (std::size_t k = 0; k < n; ++k) a[k] = -0.6 + 1.2 * static_cast<double>(k) / static_cast<double>(n);
  return a;
}

void BM_LinearPolarArray(benchmark::State& st) {
  const aelith::LinearPolar p{0.2, 5.7, 0.01, 0.25};
  const std::size_t n = static_cast<std::size_t>(st.range(0));
  const auto a = angles(n);
  std::vector<double> cl(n), cd(n);
  for (auto _ : st) {
    p.cl_cd_arr(a.data(), n, cl.data(), cd.data());
    benchmark::DoNotOptimize(cl.data());
    benchmark::DoNotOptimize(cd.data());
  }
  st.SetItemsProcessed(st.iterations() * static_cast<long>(n));
}
BENCHMARK(BM_LinearPolarArray)->Arg(1000000);

void BM_LinearPolarScalarLoop(benchmark::State& st) {
  const aelith::LinearPolar p{0.2, 5.7, 0.01, 0.25};
  const std::size_t n = static_cast<std::size_t>(st.range(0));
  const auto a = angles(n);
  std::vector<double> cl(n), cd(n);
  for (auto _ : st) {
    for (std::size_t k = 0; k < n; ++k) {
      const aelith::ClCd c = p.cl_cd(a[k]);
      cl[k] = c.cl;
      cd[k] = c.cd;
    }
    benchmark::DoNotOptimize(cl.data());
  }
  st.SetItemsProcessed(st.iterations() * static_cast<long>(n));
}
BENCHMARK(BM_LinearPolarScalarLoop)->Arg(1000000);

void BM_TabulatedPolarArray(benchmark::State& st) {
  std::vector<double> ta, tcl, tcd;
  // The 60 table points run from -0.6 in steps of 0.02 to -0.6 + 0.02·59 = 0.58. Benchmark angles
  // between 0.58 and 0.6 therefore lie past the last table entry.
  for (int i = 0; i < 60; ++i) {
    ta.push_back(-0.6 + 0.02 * i);
    tcl.push_back(5.7 * ta.back());
    tcd.push_back(0.01 + ta.back() * ta.back());
  }
  // value() relies on create accepting these three equal-length tables.
  const auto p = aelith::TabulatedPolar::create(ta, tcl, tcd).value();
  const std::size_t n = static_cast<std::size_t>(st.range(0));
  const auto a = angles(n);
  std::vector<double> cl(n), cd(n);
  for (auto _ : st) {
    p.cl_cd_arr(a.data(), n, cl.data(), cd.data());
    benchmark::DoNotOptimize(cl.data());
  }
  st.SetItemsProcessed(st.iterations() * static_cast<long>(n));
}
BENCHMARK(BM_TabulatedPolarArray)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
