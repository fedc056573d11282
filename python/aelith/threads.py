"""Size of aelith's worker pool.

The vortex-particle wake spreads its velocity evaluations over one
process-wide pool of worker threads: by default one per CPU the process may
use (the logical processors, its affinity mask and its cgroup's CPU quota,
whichever is smallest), or ``AELITH_NUM_THREADS`` if that environment
variable holds a positive integer (read when the pool starts: the way to
size the pool of every Dask worker, see the threads guide). Results do not
depend on the number of threads.

    import aelith.threads
    aelith.threads.set_num_threads(1)      # run on the calling thread only
    aelith.threads.get_num_threads()

With threadpoolctl installed, :func:`register_threadpoolctl` makes
``threadpoolctl.threadpool_limits`` control the pool too (user API "aelith").
"""

from __future__ import annotations

from . import _native

__all__ = ["get_num_threads", "set_num_threads", "register_threadpoolctl"]


def get_num_threads() -> int:
    """Number of threads a parallel evaluation uses (the calling thread included)."""
    return _native.get_num_threads()


def set_num_threads(n: int | None) -> None:
    """Use ``n`` threads (the calling thread included); None or n < 1 restores
    the default (one per CPU the process may use, or ``AELITH_NUM_THREADS``)."""
    if n is None:
        n = 0
    if not isinstance(n, int) or isinstance(n, bool):
        raise TypeError(f"n must be an int or None, not {type(n).__name__}")
    _native.set_num_threads(n)


def register_threadpoolctl() -> bool:
    """Register a threadpoolctl controller for the pool; False when threadpoolctl
    is not installed or too old to accept custom controllers."""
    try:
        import threadpoolctl  # type: ignore[import-untyped, import-not-found, unused-ignore]
    except ImportError:
        return False
    if not hasattr(threadpoolctl, "register"):
        return False

    from . import __version__

    controller = type("AelithController", (threadpoolctl.LibController,), {
        "user_api": "aelith",
        "internal_api": "aelith",
        "filename_prefixes": ("libaelith_core",),
        "get_num_threads": lambda self: get_num_threads(),
        "set_num_threads": lambda self, num_threads: set_num_threads(num_threads),
        "get_version": lambda self: __version__,
    })
    threadpoolctl.register(controller)
    return True
