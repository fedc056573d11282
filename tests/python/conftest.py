import numpy as np
import pytest

from aelith import _aelith


@pytest.fixture
def hover_inputs():
    """A level hub (shaft along world +z) spinning at 100 rad/s in still air."""
    return _aelith.RotorInputs(0.1, 0.0, 0.0, np.eye(3), np.zeros(3), np.zeros(3), 100.0, 1.225)


def pytest_configure(config):
    # Many tests march small, coarse wakes to stay fast; the warning that such settings are below
    # what the free wake resolves is tested where it is the subject (test_hostile_models.py).
    config.addinivalue_line("filterwarnings",
                            "ignore:FreeWake. fewer than:aelith.warnings.ModelValidityWarning")
