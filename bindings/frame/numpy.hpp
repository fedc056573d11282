// NumPy's C API, loaded on the first array conversion rather than at import.
#pragma once

namespace aelith::py {

// Loads NumPy's C API once. On failure raises the internal-failure exception
// and returns false.
bool ensure_numpy();

}  // namespace aelith::py
