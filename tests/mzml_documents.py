"""mzML and imzML documents written by the tests: valid against the mzML schema when intact,
with arrays in every encoding the reader knows, and damaged on request (offsets off by one,
truncation). Values are chosen by the tests; encodings come from zlib, the zstd command and the
published MS-Numpress coding."""

import base64
import hashlib
import math
import struct
import subprocess
import uuid
import zlib

import numpy as np

NS = "http://psi.hupo.org/ms/mzml"

COMPRESSION = {
    "none": ("MS:1000576", "no compression"),
    "zlib": ("MS:1000574", "zlib compression"),
    "zstd": ("MS:1003780", "zstd compression"),
    "numpress-linear": ("MS:1002312", "MS-Numpress linear prediction compression"),
    "numpress-pic": ("MS:1002313", "MS-Numpress positive integer compression"),
    "numpress-linear-zlib": ("MS:1002746", "MS-Numpress linear prediction compression followed by zlib compression"),
}


def zstd_compress(raw):
    return subprocess.run(["zstd", "-q", "-c", "-3"], input=raw, stdout=subprocess.PIPE, check=True).stdout


class Nibbles:
    def __init__(self):
        self.n = []

    def put(self, value):
        x = value & 0xFFFFFFFF
        mask = 0xF0000000
        head = x & mask
        if head == 0:
            length = 8
            for i in range(8):
                if x & (mask >> (4 * i)):
                    length = i
                    break
            self.n.append(length)
        elif head == mask:
            length = 7
            for i in range(8):
                if (x & (mask >> (4 * i))) != (mask >> (4 * i)):
                    length = i
                    break
            self.n.append(length + 8)
        else:
            length = 0
            self.n.append(0)
        for i in range(length, 8):
            self.n.append((x >> (4 * (i - length))) & 15)

    def bytes(self):
        n = self.n + ([0] if len(self.n) % 2 else [])
        return bytes(n[i] << 4 | n[i + 1] for i in range(0, len(n), 2))


def numpress_linear(values, fixed=1000.0):
    """The coded bytes and the values decoding gives back."""
    ints = [int(math.floor(v * fixed + 0.5)) for v in values]
    out = bytearray(struct.pack(">d", fixed))
    nib = Nibbles()
    for i, n in enumerate(ints):
        if i < 2:
            out += struct.pack("<I", n & 0xFFFFFFFF)
        else:
            nib.put(n - (2 * ints[i - 1] - ints[i - 2]))
    return bytes(out) + nib.bytes(), np.array(ints, dtype=np.float64) / fixed


def numpress_pic(values):
    nib = Nibbles()
    ints = [int(math.floor(v + 0.5)) for v in values]
    for n in ints:
        nib.put(n)
    return nib.bytes(), np.array(ints, dtype=np.float64)


def encode(values, dtype, compression):
    """(base64 text, decoded values, value type accession and name)."""
    values = np.asarray(values, dtype=np.float64)
    types = {"f8": ("MS:1000523", "64-bit float"), "f4": ("MS:1000521", "32-bit float")}
    if compression.startswith("numpress-linear"):
        raw, decoded = numpress_linear(values)
        if compression.endswith("zlib"):
            raw = zlib.compress(raw)
        return base64.b64encode(raw).decode(), decoded, types["f8"]
    if compression == "numpress-pic":
        raw, decoded = numpress_pic(values)
        return base64.b64encode(raw).decode(), decoded, types["f8"]
    stored = values.astype("<" + dtype)
    raw = stored.tobytes()
    if compression == "zlib":
        raw = zlib.compress(raw)
    elif compression == "zstd":
        raw = zstd_compress(raw)
    return base64.b64encode(raw).decode(), stored.astype(np.float64), types[dtype]


def spectrum_values(i, points):
    mz = 100.0 + i + np.arange(points) * 0.125
    intensity = np.array([(i + 1) * 10.0 + k * 3 for k in range(points)])
    return mz, intensity


def cv(acc, name, value=None, unit=None, indent="        "):
    v = f' value="{value}"' if value is not None else ""
    u = ""
    if unit:
        ucv = unit[0].split(":")[0]
        u = f' unitCvRef="{ucv}" unitAccession="{unit[0]}" unitName="{unit[1]}"'
    return f'{indent}<cvParam cvRef="{acc.split(":")[0]}" accession="{acc}" name="{name}"{v}{u}/>\n'


class Doc:
    """An mzML document: `spectra` is a list of dicts with id, level, rt_min, mz, intensity
    (the values decoding gives) and precursor; the encodings are those of the options."""

    def __init__(self, n=6, points=5, mz_compression="none", intensity_compression="zlib",
                 intensity_dtype="f4", param_groups=False, latin1=False, chromatogram=True):
        self.n = n
        self.points = points
        self.mz_compression = mz_compression
        self.intensity_compression = intensity_compression
        self.intensity_dtype = intensity_dtype
        self.param_groups = param_groups
        self.latin1 = latin1
        self.chromatogram = chromatogram
        self.spectra = []
        self.chromatogram_values = None

    def _array(self, values, dtype, compression, kind, group=None):
        text, decoded, vtype = encode(values, dtype, compression)
        c = COMPRESSION[compression]
        x = f'          <binaryDataArray encodedLength="{len(text)}">\n'
        if group:
            x += f'            <referenceableParamGroupRef ref="{group}"/>\n'
        else:
            x += cv(vtype[0], vtype[1], indent="            ")
            x += cv(c[0], c[1], indent="            ")
        unit = {"MS:1000514": ("MS:1000040", "m/z"), "MS:1000515": ("MS:1000131", "number of detector counts"),
                "MS:1000595": ("UO:0000010", "second")}[kind[0]]
        x += cv(kind[0], kind[1], unit=unit, indent="            ")
        x += f"            <binary>{text}</binary>\n          </binaryDataArray>\n"
        return x, decoded

    def _spectrum(self, i):
        mz, intensity = spectrum_values(i, self.points)
        level = 1 if i % 3 == 0 else 2
        rt = 0.5 + i * 0.25
        sid = f"controllerType=0 controllerNumber=1 scan={i + 1}"
        x = f'      <spectrum index="{i}" id="{sid}" defaultArrayLength="{self.points}">\n'
        x += cv("MS:1000511", "ms level", level)
        x += cv("MS:1000580" if level == 2 else "MS:1000579", "MSn spectrum" if level == 2 else "MS1 spectrum")
        x += cv("MS:1000130", "positive scan")
        x += '        <scanList count="1">\n'
        x += cv("MS:1000795", "no combination", indent="          ")
        x += "          <scan>\n"
        x += cv("MS:1000016", "scan start time", rt, ("UO:0000031", "minute"), indent="            ")
        x += "          </scan>\n        </scanList>\n"
        precursor = None
        if level == 2:
            precursor = 400.0 + i + 0.25
            x += '        <precursorList count="1">\n          <precursor>\n'
            x += '            <selectedIonList count="1">\n              <selectedIon>\n'
            x += cv("MS:1000744", "selected ion m/z", precursor, ("MS:1000040", "m/z"), indent="                ")
            x += cv("MS:1000041", "charge state", 2, indent="                ")
            x += "              </selectedIon>\n            </selectedIonList>\n"
            x += "            <activation>\n"
            x += cv("MS:1000133", "collision-induced dissociation", indent="              ")
            x += "            </activation>\n          </precursor>\n        </precursorList>\n"
        x += '        <binaryDataArrayList count="2">\n'
        a, got_mz = self._array(mz, "f8", self.mz_compression, ("MS:1000514", "m/z array"),
                                "mzArray" if self.param_groups else None)
        x += a
        b, got_i = self._array(intensity, self.intensity_dtype, self.intensity_compression,
                               ("MS:1000515", "intensity array"), "intensityArray" if self.param_groups else None)
        x += b
        x += "        </binaryDataArrayList>\n      </spectrum>\n"
        self.spectra.append(dict(id=sid, level=level, rt_min=rt, mz=got_mz, intensity=got_i, precursor=precursor))
        return sid, x

    def _chromatogram(self):
        t = np.array([30.0, 45.0, 60.0, 75.0])
        v = np.array([5.0, 50.0, 20.0, 2.0])
        x = '      <chromatogram index="0" id="TIC" defaultArrayLength="4">\n'
        x += cv("MS:1000235", "total ion current chromatogram")
        x += '        <binaryDataArrayList count="2">\n'
        a, got_t = self._array(t, "f8", "zlib", ("MS:1000595", "time array"))
        b, got_v = self._array(v, "f4", "none", ("MS:1000515", "intensity array"))
        x += a + b + "        </binaryDataArrayList>\n      </chromatogram>\n"
        self.chromatogram_values = (got_t, got_v)
        return x

    def header(self):
        enc = "ISO-8859-1" if self.latin1 else "utf-8"
        x = f'<?xml version="1.0" encoding="{enc}"?>\n'
        return x

    def mzml_body(self):
        self.spectra = []
        x = f'  <mzML xmlns="{NS}" id="test" version="1.1.0">\n'
        x += '    <cvList count="2">\n'
        x += '      <cv id="MS" fullName="Proteomics Standards Initiative Mass Spectrometry Ontology" URI="https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo"/>\n'
        x += '      <cv id="UO" fullName="Unit Ontology" URI="http://ontologies.berkeleybop.org/uo.obo"/>\n'
        x += "    </cvList>\n"
        x += "    <fileDescription>\n      <fileContent>\n"
        x += cv("MS:1000579", "MS1 spectrum")
        x += cv("MS:1000580", "MSn spectrum")
        x += "      </fileContent>\n"
        if self.latin1:
            x += '      <contact>\n' + cv("MS:1000586", "contact name", "J\xfcrgen M\xfcller") + "      </contact>\n"
        x += "    </fileDescription>\n"
        if self.param_groups:
            x += '    <referenceableParamGroupList count="2">\n'
            for gid, dtype, comp, _ in (("mzArray", "f8", self.mz_compression, None),
                                        ("intensityArray", self.intensity_dtype, self.intensity_compression, None)):
                vtype = {"f8": ("MS:1000523", "64-bit float"), "f4": ("MS:1000521", "32-bit float")}[
                    "f8" if comp.startswith("numpress") else dtype]
                x += f'      <referenceableParamGroup id="{gid}">\n'
                x += cv(vtype[0], vtype[1]) + cv(*COMPRESSION[comp])
                x += "      </referenceableParamGroup>\n"
            x += "    </referenceableParamGroupList>\n"
        x += '    <softwareList count="1">\n      <software id="tests" version="1">\n'
        x += cv("MS:1000799", "custom unreleased software tool", "tests") + "      </software>\n    </softwareList>\n"
        x += '    <instrumentConfigurationList count="1">\n      <instrumentConfiguration id="IC1">\n'
        x += cv("MS:1000031", "instrument model") + "      </instrumentConfiguration>\n    </instrumentConfigurationList>\n"
        x += '    <dataProcessingList count="1">\n      <dataProcessing id="dp">\n'
        x += '        <processingMethod order="0" softwareRef="tests">\n'
        x += cv("MS:1000544", "Conversion to mzML", indent="          ")
        x += "        </processingMethod>\n      </dataProcessing>\n    </dataProcessingList>\n"
        x += '    <run id="run1" defaultInstrumentConfigurationRef="IC1" startTimeStamp="2024-01-02T10:00:00Z">\n'
        x += f'      <spectrumList count="{self.n}" defaultDataProcessingRef="dp">\n'
        pieces = [x]
        offsets = []
        for i in range(self.n):
            sid, s = self._spectrum(i)
            offsets.append((sid, s))
        return pieces, offsets

    def build(self, indexed=True, offset_shift=0):
        """The document as bytes."""
        head = self.header()
        if indexed:
            head += f'<indexedmzML xmlns="{NS}" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
        pieces, spectra = self.mzml_body()
        text = head + pieces[0]
        codec = "latin-1" if self.latin1 else "utf-8"
        spectrum_at = []
        for sid, s in spectra:
            spectrum_at.append((sid, len(text.encode(codec)) + 6))
            text += s
        text += "      </spectrumList>\n"
        chrom_at = []
        if self.chromatogram:
            text += '      <chromatogramList count="1" defaultDataProcessingRef="dp">\n'
            chrom_at.append(("TIC", len(text.encode(codec)) + 6))
            text += self._chromatogram()
            text += "      </chromatogramList>\n"
        text += "    </run>\n  </mzML>\n"
        if not indexed:
            return text.replace("  <mzML", "<mzML", 1).encode(codec)
        index_at = len(text.encode(codec)) + 2
        n_index = 1 + bool(chrom_at)
        text += f'  <indexList count="{n_index}">\n    <index name="spectrum">\n'
        for sid, at in spectrum_at:
            text += f'      <offset idRef="{sid}">{at + offset_shift}</offset>\n'
        text += "    </index>\n"
        if chrom_at:
            text += '    <index name="chromatogram">\n'
            for cid, at in chrom_at:
                text += f'      <offset idRef="{cid}">{at + offset_shift}</offset>\n'
            text += "    </index>\n"
        text += f"  </indexList>\n  <indexListOffset>{index_at}</indexListOffset>\n  <fileChecksum>"
        data = text.encode(codec)
        return data + hashlib.sha1(data).hexdigest().encode() + b"</fileChecksum>\n</indexedmzML>\n"


def write_imzml(stem, pixels=(3, 2), processed=False, seed=1):
    """An imzML document and its .ibd (written by numpy) beside it; answers the pixels' truth:
    a list of (x, y, mz, intensity) in document order."""
    rng = np.random.default_rng(seed)
    ident = uuid.UUID(int=int(rng.integers(1 << 62)) << 64 | 12345)
    ibd = bytearray(ident.bytes)
    truth = []
    shared_mz = np.sort(rng.uniform(100, 1000, 7))
    mz_at = None
    if not processed:
        mz_at = len(ibd)
        ibd += shared_mz.astype("<f8").tobytes()
    spectra = []
    for y in range(1, pixels[1] + 1):
        for x in range(1, pixels[0] + 1):
            if processed:
                n = int(rng.integers(2, 9))
                mz = np.sort(rng.uniform(100, 1000, n))
                here = len(ibd)
                ibd += mz.astype("<f8").tobytes()
            else:
                mz, here = shared_mz, mz_at
            intensity = rng.uniform(0, 1e4, len(mz)).astype("<f4")
            i_at = len(ibd)
            ibd += intensity.tobytes()
            truth.append((x, y, mz, intensity.astype(np.float64)))
            spectra.append((x, y, len(mz), here, i_at))
    sha1 = hashlib.sha1(bytes(ibd)).hexdigest()
    doc = '<?xml version="1.0" encoding="ISO-8859-1"?>\n'
    doc += f'<mzML xmlns="{NS}" version="1.1">\n'
    doc += '  <cvList count="3">\n'
    doc += '    <cv id="MS" fullName="PSI-MS" URI="psi-ms.obo"/>\n    <cv id="UO" fullName="Unit Ontology" URI="uo.obo"/>\n'
    doc += '    <cv id="IMS" fullName="Mass Spectrometry Imaging Ontology" URI="imagingMS.obo"/>\n  </cvList>\n'
    doc += "  <fileDescription>\n    <fileContent>\n"
    doc += cv("MS:1000579", "MS1 spectrum") + cv("MS:1000127", "centroid spectrum")
    doc += cv("IMS:1000080", "universally unique identifier", "{" + str(ident) + "}")
    doc += cv("IMS:1000091", "ibd SHA-1", sha1)
    doc += cv(*(("IMS:1000031", "processed") if processed else ("IMS:1000030", "continuous")))
    doc += "    </fileContent>\n  </fileDescription>\n"
    doc += '  <referenceableParamGroupList count="2">\n'
    doc += '    <referenceableParamGroup id="mzArray">\n' + cv("MS:1000576", "no compression")
    doc += cv("MS:1000514", "m/z array", unit=("MS:1000040", "m/z")) + cv("IMS:1000101", "external data", "true")
    doc += cv("MS:1000523", "64-bit float") + "    </referenceableParamGroup>\n"
    doc += '    <referenceableParamGroup id="intensityArray">\n' + cv("MS:1000576", "no compression")
    doc += cv("MS:1000515", "intensity array", unit=("MS:1000131", "number of detector counts"))
    doc += cv("IMS:1000101", "external data", "true") + cv("MS:1000521", "32-bit float")
    doc += "    </referenceableParamGroup>\n  </referenceableParamGroupList>\n"
    doc += '  <softwareList count="1">\n    <software id="numpy" version="1">\n'
    doc += cv("MS:1000799", "custom unreleased software tool", "numpy") + "    </software>\n  </softwareList>\n"
    doc += '  <scanSettingsList count="1">\n    <scanSettings id="s1">\n'
    doc += cv("IMS:1000401", "top down") + cv("IMS:1000410", "meandering")
    doc += cv("IMS:1000042", "max count of pixels x", pixels[0]) + cv("IMS:1000043", "max count of pixels y", pixels[1])
    doc += cv("IMS:1000046", "pixel size x", 25, ("UO:0000017", "micrometer"))
    doc += "    </scanSettings>\n  </scanSettingsList>\n"
    doc += '  <instrumentConfigurationList count="1">\n    <instrumentConfiguration id="IC1">\n'
    doc += cv("MS:1000031", "instrument model") + "    </instrumentConfiguration>\n  </instrumentConfigurationList>\n"
    doc += '  <dataProcessingList count="1">\n    <dataProcessing id="dp">\n'
    doc += '      <processingMethod order="0" softwareRef="numpy">\n' + cv("MS:1000544", "Conversion to mzML")
    doc += "      </processingMethod>\n    </dataProcessing>\n  </dataProcessingList>\n"
    doc += '  <run id="image" defaultInstrumentConfigurationRef="IC1">\n'
    doc += f'    <spectrumList count="{len(spectra)}" defaultDataProcessingRef="dp">\n'
    for k, (x, y, n, m_at, i_at) in enumerate(spectra):
        doc += f'      <spectrum id="Scan={k + 1}" defaultArrayLength="0" index="{k}">\n'
        doc += '        <scanList count="1">\n' + cv("MS:1000795", "no combination", indent="          ")
        doc += '          <scan instrumentConfigurationRef="IC1">\n'
        doc += cv("IMS:1000050", "position x", x, indent="            ")
        doc += cv("IMS:1000051", "position y", y, indent="            ")
        doc += "          </scan>\n        </scanList>\n"
        doc += '        <binaryDataArrayList count="2">\n'
        for group, at, size in (("mzArray", m_at, 8), ("intensityArray", i_at, 4)):
            doc += '          <binaryDataArray encodedLength="0">\n'
            doc += f'            <referenceableParamGroupRef ref="{group}"/>\n'
            doc += cv("IMS:1000103", "external array length", n, indent="            ")
            doc += cv("IMS:1000102", "external offset", at, indent="            ")
            doc += cv("IMS:1000104", "external encoded length", n * size, indent="            ")
            doc += "            <binary/>\n          </binaryDataArray>\n"
        doc += "        </binaryDataArrayList>\n      </spectrum>\n"
    doc += "    </spectrumList>\n  </run>\n</mzML>\n"
    with open(stem + ".imzML", "w", encoding="latin-1") as f:
        f.write(doc)
    with open(stem + ".ibd", "wb") as f:
        f.write(bytes(ibd))
    return truth
