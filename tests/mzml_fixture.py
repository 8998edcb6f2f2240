"""Indexed mzML 1.1 written by the tests and benchmarks: one run of centroided spectra with
64-bit m/z and 32-bit intensities, zlib-compressed, and an exact offset index."""

import base64
import zlib

import numpy as np

_CV = '<cvParam cvRef="MS" accession="{}" name="{}"{}/>'


def _cv(accession, name, value=None, unit=""):
    extra = f' value="{value}"' if value is not None else ""
    return _CV.format(accession, name, extra + unit)


def _array(values, dtype, kind, kind_name):
    raw = zlib.compress(np.asarray(values, dtype=dtype).tobytes())
    text = base64.b64encode(raw).decode()
    width = _cv("MS:1000523", "64-bit float") if dtype == "<f8" else _cv("MS:1000521", "32-bit float")
    return (f'<binaryDataArray encodedLength="{len(text)}">{width}'
            f'{_cv("MS:1000574", "zlib compression")}{_cv(kind, kind_name)}'
            f"<binary>{text}</binary></binaryDataArray>")


def write_mzml(path, spectra):
    """spectra: (rt_min, mz, intensity, ms_level, precursor_mz or None) per spectrum."""
    parts = ['<?xml version="1.0" encoding="utf-8"?>\n'
             '<indexedmzML xmlns="http://psi.hupo.org/ms/mzml">\n'
             '<mzML xmlns="http://psi.hupo.org/ms/mzml" id="fixture" version="1.1.0">\n'
             '<cvList count="2"><cv id="MS" fullName="PSI-MS"/><cv id="UO" fullName="Units"/></cvList>\n'
             '<run id="run1">\n'
             f'<spectrumList count="{len(spectra)}" defaultDataProcessingRef="dp">\n']
    size = sum(len(p.encode()) for p in parts)
    offsets = []
    minute = ' unitCvRef="UO" unitAccession="UO:0000031" unitName="minute"'
    for i, (rt, mz, intensity, level, precursor) in enumerate(spectra):
        offsets.append(size)
        body = [f'<spectrum index="{i}" id="scan={i + 1}" defaultArrayLength="{len(mz)}">',
                _cv("MS:1000511", "ms level", level), _cv("MS:1000127", "centroid spectrum"),
                _cv("MS:1000130", "positive scan"),
                f'<scanList count="1"><scan>{_cv("MS:1000016", "scan start time", repr(rt), minute)}'
                "</scan></scanList>"]
        if precursor is not None:
            body.append('<precursorList count="1"><precursor><selectedIonList count="1"><selectedIon>'
                        f'{_cv("MS:1000744", "selected ion m/z", precursor)}'
                        "</selectedIon></selectedIonList></precursor></precursorList>")
        body.append('<binaryDataArrayList count="2">'
                    f'{_array(mz, "<f8", "MS:1000514", "m/z array")}'
                    f'{_array(intensity, "<f4", "MS:1000515", "intensity array")}'
                    "</binaryDataArrayList></spectrum>\n")
        text = "".join(body)
        parts.append(text)
        size += len(text.encode())
    tail = "</spectrumList>\n</run>\n</mzML>\n"
    parts.append(tail)
    size += len(tail.encode())
    index = ['<indexList count="1">\n<index name="spectrum">\n']
    index += [f'<offset idRef="scan={i + 1}">{o}</offset>\n' for i, o in enumerate(offsets)]
    index.append(f"</index>\n</indexList>\n<indexListOffset>{size}</indexListOffset>\n")
    index.append("<fileChecksum>0000000000000000000000000000000000000000</fileChecksum>\n"
                 "</indexedmzML>\n")
    parts += index
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(parts))
