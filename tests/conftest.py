import os
import sys

# Tests run against the build tree's package (make test sets PYTHONPATH); fall back to build/.
_here = os.path.dirname(os.path.abspath(__file__))
_build_python = os.path.join(os.path.dirname(_here), "build", "python-test")
if not any(os.path.isfile(os.path.join(p, "tarnwhistle", "_errors.py")) for p in sys.path if p):
    sys.path.insert(0, _build_python)
