"""Oracles (independent readers and tools) that tests compare with.

On a developer's machine without an oracle its tests skip, naming it; under CI=true they fail,
since CI installs every oracle and a missing one means a broken setup.
"""

import importlib
import os

import pytest


def in_ci():
    return os.environ.get("CI") == "true"


def require_module(name, package=None):
    """The imported module `name`; a named skip, or a failure under CI=true, when it is missing."""
    try:
        return importlib.import_module(name)
    except ImportError:
        message = f"{package or name} is missing"
        if in_ci():
            pytest.fail(f"{message}, and CI=true needs every oracle", pytrace=False)
        pytest.skip(message, allow_module_level=True)


def require(present, what):
    """Ends a test when `what` (an oracle or the shared samples) is absent."""
    if present:
        return
    if in_ci():
        pytest.fail(f"{what} is missing, and CI=true needs every oracle", pytrace=False)
    pytest.skip(f"{what} is missing")
