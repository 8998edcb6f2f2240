"""The main job on samples: open a plate-reader export (its summary and the first rows of its long
table), a microscope TIFF stack and an OME-TIFF (their images and the statistics of one plane read
through NumPy), an RDML qPCR run (its wells, Cq values and amplification curves) and a flow cytometry FCS file
(its events, decoded into NumPy)."""

import json
import os
import sys
import tempfile

import numpy as np

import tarnwhistle._native as native

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "shared", "samples")
SAMPLE = os.path.join(SAMPLES, "plate", "absorbance_endpoint_single_plate_example_01.csv")
TIFF_SAMPLE = os.path.join(SAMPLES, "tiff", "stuck.tif")
QPCR_SAMPLE = os.path.join(SAMPLES, "qpcr", "stepone_std.rdml")
FCS_SAMPLE = os.path.join(SAMPLES, "fcs", "G11.fcs")
CHROM_SAMPLE = os.path.join(SAMPLES, "chrom", "yellow.D")
ZVI_SAMPLE = os.path.join(SAMPLES, "zvi", "sample.zvi")


def show_chromatography(path):
    f = native.open(path)
    info = json.loads(f.info_json())
    print(f"\n{os.path.normpath(path)}\n  format {info['format']['id']} {info.get('format_version', '')}")
    for trace in info.get("traces", []):
        channels, samples, values = f.read_trace(trace["index"])
        signal = np.asarray(values).reshape(channels, samples)[0]
        apex = int(signal.argmax())
        step = trace["extra"].get("axis", {}).get("step", 0)
        start = trace["extra"].get("x_start_min", 0)
        unit = trace["channels"][0].get("unit", "")
        print(f"  trace {trace['index']} {trace.get('name', '')!r}: {samples} samples at "
              f"{trace['sample_rate_hz']:.4g} Hz; largest peak {signal.max():.6g} {unit} at "
              f"{start + apex * step:.3f} min")
    for run in info.get("spectra", []):
        scans = json.loads(f.scans_json(run["index"], "{}", 0, 1000000))["scans"]
        top = max(scans, key=lambda s: s.get("total_ion_current", 0))
        meta, mz, intensity = f.read_spectrum(run["index"], top["index"])
        base = int(np.argmax(intensity))
        print(f"  spectra run {run['index']} {run.get('name', '')!r}: {run['scan_count']} scans; "
              f"largest total ion current at {top['rt_s']:.2f} s, base peak m/z {mz[base]:.2f}")
    check = json.loads(f.check_json())
    print(f"  check: ok={check['ok']}, {len(check['findings'])} finding(s)")
    f.close()
MZML_SAMPLE = os.path.join(SAMPLES, "ms", "example.mzML")


def show_image_file(path):
    f = native.open(path)
    info = json.loads(f.info_json())
    print(f"\n{os.path.normpath(path)}\n  format {info['format']['id']}"
          f" {info.get('format_version', '')}; {info['plane_count']} plane(s)")
    for im in info["images"]:
        channels = ", ".join(c.get("name", str(c["index"])) for c in im["channels"]) or "-"
        size = im.get("physical_size", {})
        um = f"; pixel {size['x']} {size.get('unit', '')}" if size.get("x") else ""
        print(f"  image {im['index']}: {im['size_x']}×{im['size_y']}, z {im['size_z']}, "
              f"c {im['size_c']}, t {im['size_t']}, {im['pixel_type']}{um}; channels: {channels}")
    width, height, spp, dtype, data = f.read_plane(0, 0, 0, 0)
    plane = data.view(dtype).reshape(height, width, spp)
    print(f"  plane (image 0, c 0, z 0, t 0) as NumPy {plane.dtype}{plane.shape}: "
          f"min {plane.min()}, max {plane.max()}, mean {plane.mean():.3f}")
    f.close()
    return plane


def show_ome_tiff():
    try:
        import tifffile
    except ImportError:
        return
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "demo.ome.tif")
        data = (np.arange(2 * 3 * 64 * 80, dtype=np.uint16) % 4096).reshape(2, 3, 64, 80)
        tifffile.imwrite(path, data, metadata={
            "axes": "ZCYX", "Channel": {"Name": ["DAPI", "GFP", "mCherry"]},
            "PhysicalSizeX": 0.325, "PhysicalSizeY": 0.325})
        print("\nAn OME-TIFF written by tifffile:")
        show_image_file(path)


def show_qpcr(path):
    f = native.open(path)
    info = json.loads(f.info_json())
    results = info["tables"][0]
    meta = results["extra"]
    print(f"\n{os.path.normpath(path)}\n  format {info['format']['id']} {info.get('format_version', '')}; "
          f"{results['row_count']} results row(s), {meta['rows_with_cq']} with a Cq, "
          f"{meta['undetermined']} undetermined; targets {[t['name'] for t in meta['targets']]}")
    rows, cols, values = f.read_table(0)
    table = values.reshape(cols, rows)
    names = [c["name"] for c in results["columns"]]
    wells = results["columns"][0]["extra"]["categories"]
    cq = table[names.index("cq")]
    for r in range(min(rows, 6)):
        print(f"  {wells[int(table[0][r])]:>4}  Cq {cq[r]:.3f}")
    for trace in info["traces"]:
        channels, samples, curves = f.read_trace(trace["index"])
        curves = curves.reshape(channels, samples)
        print(f"  trace {trace['name']!r}: {channels} well(s) × {samples} cycles; "
              f"final fluorescence {np.nanmin(curves[:, -1]):.3g} … {np.nanmax(curves[:, -1]):.3g}")
    f.close()


def show_fcs(path):
    f = native.open(path)
    info = json.loads(f.info_json())
    table = info["tables"][0]
    names = [c["name"] for c in table["columns"]]
    print(f"\n{os.path.normpath(path)}\n  format {info['format']['id']} {info.get('format_version', '')}; "
          f"{len(info['tables'])} data set(s); {table['row_count']} events × {len(names)} parameters")
    print(f"  parameters: {', '.join(names)}")
    rows, cols, values = f.read_table(0)
    events = values.reshape(cols, rows)
    for name, column in list(zip(names, events))[:4]:
        print(f"  {name:>10}: min {column.min():.6g}, median {np.median(column):.6g}, max {column.max():.6g}")
    check = json.loads(f.check_json())
    print(f"  check: ok={check['ok']}; " + ", ".join(x["code"] for x in check["findings"]))
    f.close()


def main(path):
    formats = json.loads(native.formats_json())["formats"]
    print(f"tarnwhistle._native {native.__version__}: "
          f"{len(formats)} format(s): {', '.join(f['id'] for f in formats)}")
    detected = json.loads(native.detect_json(path))
    print(f"\n{os.path.normpath(path)}\n  detected as {detected['format']} ({detected['confidence']})")
    f = native.open(path)
    info = json.loads(f.info_json())
    assurance = info.get("assurance", {})
    print(f"  {len(info.get('tables', []))} table(s); assurance: {assurance.get('level')}")
    for table in info.get("tables", []):
        print(f"  table {table['index']} {table.get('name', '')!r}: {table['row_count']} rows, "
              f"columns {', '.join(c['name'] for c in table['columns'])}")
    rows, cols, values = f.read_table(0, 0, 8)
    table = info["tables"][0]
    names = [c["name"] for c in table["columns"]]
    wells = table["columns"][0].get("extra", {}).get("categories", [])
    print("\n  " + "  ".join(f"{n:>13}" for n in names))
    for r in range(rows):
        cells = []
        for c in range(cols):
            v = values[c * rows + r]
            if names[c] == "well" and int(v) < len(wells):
                cells.append(f"{wells[int(v)]:>13}")
            else:
                cells.append(f"{v:>13.6g}")
        print("  " + "  ".join(cells))
    check = json.loads(f.check_json())
    print(f"\n  check: ok={check['ok']}, {len(check['findings'])} finding(s)")
    f.close()

    options = {"blank_wells": "H1:H12", "standards": "A1,A2=100;B1,B2=50"}
    report = json.loads(native.analyze_json(path, "assay", json.dumps(options))[0])
    print(f"\n  assay with {options}: read {report['read']['number']} "
          f"`{report['read']['label']}`, {report['read']['wells_measured']} wells, "
          f"roles {report['layout']['roles']}")

    if os.path.exists(CHROM_SAMPLE):
        show_chromatography(CHROM_SAMPLE)
    if os.path.exists(TIFF_SAMPLE):
        plane = show_image_file(TIFF_SAMPLE)
        reference = os.path.join(SAMPLES, "tiff", "stuck_frame0.npy")
        if os.path.exists(reference):
            same = np.array_equal(plane[:, :, 0], np.load(reference))
            print(f"  equals the published first frame (stuck_frame0.npy): {same}")
    show_ome_tiff()
    if os.path.exists(QPCR_SAMPLE):
        show_qpcr(QPCR_SAMPLE)
    if os.path.exists(FCS_SAMPLE):
        show_fcs(FCS_SAMPLE)
    if os.path.exists(MZML_SAMPLE):
        show_mzml(MZML_SAMPLE)
    if os.path.exists(THERMO_SAMPLE):
        show_thermo(THERMO_SAMPLE)
    if os.path.exists(ZVI_SAMPLE):
        show_image_file(ZVI_SAMPLE)
    if os.path.exists(ABF_SAMPLE):
        show_abf(ABF_SAMPLE)
    if os.path.exists(BRUKER_NMR_SAMPLE):
        show_bruker_nmr(BRUKER_NMR_SAMPLE)


ABF_SAMPLE = os.path.join(SAMPLES, "ephys", "18702001-step.abf")


def show_abf(path):
    f = native.open(path)
    info = json.loads(f.info_json())
    print(f"\n{os.path.normpath(path)}\n  format {f.format} {info['format_version']}")
    for trace in info["traces"]:
        units = ", ".join(f"{c['name']} ({c.get('unit', '')})" for c in trace["channels"])
        print(f"  trace {trace['index']} {trace.get('name', '')!r}: {trace['sweep_count']} "
              f"sweep(s) × {trace['sample_count']} samples at {trace['sample_rate_hz']:g} Hz; "
              f"{units}")
    channels, samples, values = f.read_trace(0, 0)
    first = np.asarray(values).reshape(channels, samples)[0]
    print(f"  sweep 0, channel 0: min {first.min():.3f}, max {first.max():.3f}, "
          f"mean {first.mean():.3f}")
    if len(info["traces"]) > 1:
        channels, samples, values = f.read_trace(1, 0)
        wave = np.asarray(values).reshape(channels, samples)[0]
        print(f"  command waveform of sweep 0 (synthesised from the epoch table): "
              f"{wave[0]:g} at the start, {wave.min():g} to {wave.max():g}")
    f.close()


def show_mzml(path):
    f = native.open(path)
    scans = json.loads(f.scans_json(0, "{}"))
    print(f"\n{os.path.normpath(path)}\n  format {f.format}; {scans['scan_count']} spectra, "
          f"MS levels {scans['ms_level_counts']}, retention {scans['rt_range_s']} s")
    meta, mz, intensity = f.read_spectrum(0, 0)
    mz = np.asarray(mz)
    intensity = np.asarray(intensity)
    top = int(np.argmax(intensity))
    print(f"  spectrum 0: {len(mz)} peaks, base peak m/z {mz[top]:.4f} ({intensity[top]:.0f})")
    f.close()


THERMO_SAMPLE = os.path.join(SAMPLES, "ms", "small2.RAW")


def show_thermo(path):
    f = native.open(path)
    run = json.loads(f.info_json())["spectra"][0]
    print(f"\n{os.path.normpath(path)}\n  format {f.format}; {run['scan_count']} scans, MS levels "
          f"{run['extra']['ms_level_counts']}, retention {run['rt_range_s']} s, "
          f"{run.get('instrument', {}).get('model', '?')}")
    for index in (0, 1):
        meta, mz, intensity = f.read_spectrum(0, index, centroid=True)
        meta = json.loads(meta) if isinstance(meta, str) else meta
        intensity = np.asarray(intensity)
        top = int(np.argmax(intensity))
        print(f"  scan {meta['scan_number']} `{meta['scan_filter']}`: {len(intensity)} peaks, "
              f"base peak m/z {np.asarray(mz)[top]:.4f}")
BRUKER_NMR_SAMPLE = os.path.join(SAMPLES, "nmr", "bruker", "cyclosporin_cosy", "1")


def show_bruker_nmr(path):
    f = native.open(path)
    info = json.loads(f.info_json())
    print(f"\n{os.path.normpath(path)}\n  format {f.format} {info['format_version']}")
    for trace in info["traces"]:
        extra = trace["extra"]
        print(f"  trace {trace['index']} {trace['name']!r} ({extra['kind']}): "
              f"{trace['sweep_count']} row(s) × {trace['sample_count']} samples, channels "
              f"{', '.join(c['name'] for c in trace['channels'])}")
    fid = info["traces"][0]["extra"]
    print(f"  {fid.get('nucleus')} at {fid.get('spectrometer_frequency_mhz')} MHz, "
          f"{fid.get('pulse_program')}, group delay {fid.get('group_delay_points')} points "
          f"({fid['group_delay_source']})")
    channels, samples, values = f.read_trace(len(info["traces"]) - 1, 512)
    row = np.asarray(values).reshape(channels, samples)[0]
    print(f"  processed row 512: {samples} points, max {row.max():.4g} at index {int(row.argmax())}")
    f.close()


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else SAMPLE)
