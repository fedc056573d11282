// A JSON record of what an example computed, written when the example is
// given "--record FILE": the rotor's description, and for each case the
// inputs, the state and the loads at full precision. The test command reads
// it and recomputes the same loads through the Python face.
#pragma once

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include <aelith/simulation.hpp>

class Record {
 public:
  explicit Record(const char* path) : f_(path ? std::fopen(path, "w") : nullptr) {}
  ~Record() { close(); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  bool open() const { return f_ != nullptr; }

  void rotor(const aelith::RotorDescription& d, std::size_t n_psi) {
    if (!f_) return;
    std::fprintf(f_, "{\"rotor\": {\"n_blades\": %llu, \"radius_m\": %s, \"hub_radius_m\": %s, \"r_m\": %s, ",
                 static_cast<unsigned long long>(d.n_blades), num(d.radius_m).c_str(), num(d.hub_radius_m).c_str(),
                 list(d.r_m).c_str());
    std::fprintf(f_, "\"chord_m\": %s, \"twist_deg\": %s, \"n_elements\": %llu, \"tip_loss\": %s, ",
                 list(d.chord_m).c_str(), list(d.twist_deg).c_str(), static_cast<unsigned long long>(d.n_elements),
                 d.tip_loss ? "true" : "false");
    if (d.polar.linear_parameters) {
      const auto& l = *d.polar.linear_parameters;
      std::fprintf(f_, "\"polar\": {\"cl0\": %s, \"cl_alpha_per_rad\": %s, \"cd0\": %s, \"alpha_stall_deg\": %s}}",
                   num(l.CL0).c_str(), num(l.CL_alpha_per_rad).c_str(), num(l.CD0).c_str(),
                   num(l.alpha_stall_deg).c_str());
    } else {
      std::fprintf(f_, "\"polar\": {\"alpha_deg\": %s, \"cl\": %s, \"cd\": %s}}", list(d.polar.alpha_deg).c_str(),
                   list(d.polar.cl).c_str(), list(d.polar.cd).c_str());
    }
    std::fprintf(f_, ",\n \"n_psi\": %zu,\n \"cases\": [\n", n_psi);
  }

  // One evaluation: the model, its inputs and state, and what it gave. For a
  // step, `next` is the state it advanced to with `sub_steps` steps no longer
  // than `max_dt` over `dt`.
  void evaluation(const char* label, const char* model, const aelith::RotorInputs& in,
                  const aelith::InflowState& state, const aelith::HubLoads& loads, double dt = 0.0,
                  double max_dt = 0.0, const aelith::InflowState* next = nullptr) {
    if (!f_) return;
    std::fprintf(f_, "%s  {\"label\": \"%s\", \"model\": \"%s\", \"omega_rad_s\": %s, \"rho_kg_m3\": %s, ",
                 first_ ? "" : ",\n", label, model, num(in.omega_rad_s).c_str(), num(in.rho_kg_m3).c_str());
    std::fprintf(f_, "\"collective_rad\": %s, \"R_hub\": %s, \"v_hub_world\": %s, \"wind_world\": %s, ",
                 num(in.collective_rad).c_str(), list({in.R_hub.m.begin(), in.R_hub.m.end()}).c_str(),
                 vec(in.v_hub_world).c_str(), vec(in.wind_world).c_str());
    std::fprintf(f_, "\"state\": %s, \"thrust_N\": %s, \"torque_Nm\": %s", list(values(state)).c_str(),
                 num(loads.thrust_N).c_str(), num(loads.torque_Nm).c_str());
    if (next) {
      std::fprintf(f_, ", \"dt\": %s, \"max_dt\": %s, \"next_state\": %s", num(dt).c_str(), num(max_dt).c_str(),
                   list(values(*next)).c_str());
    }
    std::fputs("}", f_);
    first_ = false;
  }

  void close() {
    if (!f_) return;
    std::fputs("\n ]}\n", f_);
    std::fclose(f_);
    f_ = nullptr;
  }

 private:
  static std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
  }
  static std::string list(const std::vector<double>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + num(v[i]);
    return s + "]";
  }
  static std::string vec(const aelith::Vec3& v) { return list({v.x, v.y, v.z}); }
  static std::vector<double> values(const aelith::InflowState& s) {
    return std::visit(
        [](const auto& x) {
          const auto a = aelith::to_array(x);
          return std::vector<double>(a.begin(), a.end());
        },
        s);
  }

  std::FILE* f_;
  bool first_ = true;
};

// The FILE of "--record FILE" among the arguments, or null.
inline const char* record_path(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--record") return argv[i + 1];
  }
  return nullptr;
}
