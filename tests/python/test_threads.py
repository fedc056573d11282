"""Worker-pool size control through the package."""

import os

import pytest

import aelith.threads as threads


def test_set_and_restore_the_thread_count():
    default = threads.get_num_threads()
    # One per CPU the process may use: within its affinity mask (a cgroup quota may lower it).
    assert 1 <= default <= len(os.sched_getaffinity(0))
    try:
        threads.set_num_threads(1)
        assert threads.get_num_threads() == 1
        threads.set_num_threads(3)
        assert threads.get_num_threads() == 3
    finally:
        threads.set_num_threads(None)
    assert threads.get_num_threads() == default


def test_bad_thread_counts():
    with pytest.raises(TypeError):
        threads.set_num_threads("2")
    with pytest.raises(TypeError):
        threads.set_num_threads(True)
    default = threads.get_num_threads()
    threads.set_num_threads(-5)   # below 1: the default
    assert threads.get_num_threads() == default


@pytest.mark.parametrize("setup, expected", [
    ("os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})", "1"),     # one CPU allowed
    ("os.environ['AELITH_NUM_THREADS'] = '3'", "3"),                             # the environment decides
    ("os.environ['AELITH_NUM_THREADS'] = 'many'", "default"),                    # not a count: ignored
    ("os.environ['AELITH_NUM_THREADS'] = '0'", "default"),
])
def test_the_default_size_follows_the_cpus_the_process_may_use(setup, expected):
    import subprocess
    import sys

    code = (f"import os\n{setup}\nimport aelith.threads as t\n"
            "print(t.get_num_threads(), len(os.sched_getaffinity(0)))")
    env = {k: v for k, v in os.environ.items() if k != "AELITH_NUM_THREADS"}
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120, env=env)
    assert out.returncode == 0, out.stderr
    got, allowed = (int(x) for x in out.stdout.split())
    if expected == "default":
        assert 1 <= got <= allowed
    else:
        assert got == int(expected)


def test_threadpoolctl_controller():
    threadpoolctl = pytest.importorskip("threadpoolctl")
    if not threads.register_threadpoolctl():
        pytest.skip("threadpoolctl without custom controllers")
    default = threads.get_num_threads()
    with threadpoolctl.threadpool_limits(limits=1, user_api="aelith"):
        assert threads.get_num_threads() == 1
    assert threads.get_num_threads() == default


def test_refused_threads_leave_a_smaller_pool_not_a_crash():
    # Under an address-space limit the system refuses most of 1024 thread
    # stacks; the pool runs with the workers it could start, same results.
    import subprocess
    import sys
    import textwrap

    code = textwrap.dedent("""
        import resource
        import aelith, aelith.threads as t
        from rotors import definition, linear_polar, inputs
        r = aelith._VpmRotorLinear(definition(n_elements=6), linear_polar(), max_particles=3000)
        def run(n_threads):
            t.set_num_threads(n_threads)
            st = r.initial_rotor_state()
            for _ in range(25):
                res, st = r.step(inputs(), st, 0.005)
            return repr(res), st.n_particles
        single = run(1)
        usage = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (usage + 300 * 2**20, resource.RLIM_INFINITY))
        limited = run(1024)
        print(limited == single, 1 < t.get_num_threads() < 1024)
    """)
    tests_dir = os.path.dirname(__file__)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([tests_dir, os.environ.get("PYTHONPATH", "")]))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300, env=env)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "True"]


def test_one_pool_for_every_module():
    # The thread count set through the package is the one the free wake's
    # evaluations use: a fresh process, four threads asked, and after a wake
    # march the process has exactly three more threads (the workers).
    import subprocess
    import sys
    import textwrap

    code = textwrap.dedent("""
        import os
        import aelith, aelith.threads as t
        from rotors import definition, linear_polar, inputs
        t.set_num_threads(4)
        before = len(os.listdir("/proc/self/task"))
        r = aelith._VpmRotorLinear(definition(n_elements=6), linear_polar(), max_particles=3000)
        st = r.initial_rotor_state()
        for _ in range(25):
            res, st = r.step(inputs(), st, 0.005)
        print(len(os.listdir("/proc/self/task")) - before)
        maps = open("/proc/self/maps").read()
        print(len({line.split()[-1] for line in maps.splitlines() if "libaelith_core" in line}))
    """)
    tests_dir = os.path.dirname(__file__)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([tests_dir, os.environ.get("PYTHONPATH", "")]))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300, env=env)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["3", "1"]


def test_compiled_additions_module():
    from aelith import _native

    assert aelith_internal_failure() is _native.InternalFailure
    with pytest.raises(TypeError, match="argument 'n'"):
        _native.set_num_threads(2.0)
    with pytest.raises(TypeError, match="argument 'state'"):
        _native.wake_particles(object())


def aelith_internal_failure():
    import aelith

    return aelith.InternalFailure
