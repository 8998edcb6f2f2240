"""The main job on a sample: open it and print what was found.

Until the first reader lands this prints the module's version and the formats it reads.
"""

import json

import tarnwhistle._native as native

formats = json.loads(native.formats_json())["formats"]
print(f"tarnwhistle._native {native.__version__}")
print(f"formats read: {len(formats)}")
for f in formats:
    print(f"  {f['id']}: {f['name']}")
