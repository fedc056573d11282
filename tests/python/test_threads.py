"""Worker-pool size control through the package."""

import os

import pytest

import aelith.threads as threads


def test_set_and_restore_the_thread_count():
    default = threads.get_num_threads()
    assert default == max(1, os.cpu_count() or 1)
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
    threads.set_num_threads(-5)   # below 1: the default
    assert threads.get_num_threads() == max(1, os.cpu_count() or 1)


def test_threadpoolctl_controller():
    threadpoolctl = pytest.importorskip("threadpoolctl")
    if not threads.register_threadpoolctl():
        pytest.skip("threadpoolctl without custom controllers")
    default = threads.get_num_threads()
    with threadpoolctl.threadpool_limits(limits=1, user_api="aelith"):
        assert threads.get_num_threads() == 1
    assert threads.get_num_threads() == default
