"""Writes TIFF fixtures for the tiff_tests binary: for each case NAME.tif and NAME.raw (the
pixel-interleaved samples a plane read must give, little-endian), listed in manifest.txt as
'NAME PAGE SAMPLE' (SAMPLE -1 for all samples).

Files come from tifffile and, for the codecs Debian's tifffile cannot write, from tiffcp; the
expected bytes are the source array, or what libtiff decodes for lossy JPEG."""
import os
import subprocess
import sys

import numpy as np
import tifffile

out = sys.argv[1]
manifest = []
rng = np.random.default_rng(7)


def smooth(shape, dtype):
    """Gradients plus noise: compressible and predictor-friendly, but not trivial."""
    h, w = shape[0], shape[1]
    y, x = np.mgrid[0:h, 0:w]
    base = (x * 3 + y * 5) % 251
    if len(shape) == 3:
        base = np.stack([base + 40 * k for k in range(shape[2])], axis=-1)
    noise = rng.integers(0, 4, size=base.shape)
    v = base + noise
    dt = np.dtype(dtype)
    if dt.kind == 'f':
        return (v.astype(np.float64) / 7.0 - 11.0).astype(dt)
    if dt.kind == 'c':
        return (v + 1j * (v[::-1] - 3)).astype(dt)
    if dt.kind == 'i':
        return (v - 120).astype(dt) * (1 if dt.itemsize == 1 else 977)
    if dt.kind == 'b':
        return (v % 3 == 0)
    return v.astype(dt) * (1 if dt.itemsize == 1 else 263)


def save(name, expected, page=0, sample=-1):
    arr = np.ascontiguousarray(expected)
    if arr.dtype == np.bool_:
        arr = arr.astype(np.uint8)
    if arr.dtype == np.float16:  # half floats are widened to 32 bits
        arr = arr.astype(np.float32)
    arr.astype(arr.dtype.newbyteorder('<')).tofile(os.path.join(out, name + '.raw'))
    manifest.append(f'{name} {page} {sample}')


def write(name, data, **kw):
    tifffile.imwrite(os.path.join(out, name + '.tif'), data, **kw)
    back = tifffile.imread(os.path.join(out, name + '.tif'))
    assert np.array_equal(back, data), name
    if kw.get('planarconfig') == 'separate':
        data = np.moveaxis(data, 0, -1)
    save(name, data)


def tiffcp(name, src, *args, expected=None, lossy=False):
    dst = os.path.join(out, name + '.tif')
    subprocess.run(['tiffcp', *args, os.path.join(out, src + '.tif'), dst], check=True,
                   stderr=subprocess.DEVNULL)
    if lossy:
        # What libtiff itself decodes, written back uncompressed and read by tifffile.
        plain = os.path.join(out, name + '.plain.tif')
        subprocess.run(['tiffcp', '-c', 'none', dst, plain], check=True, stderr=subprocess.DEVNULL)
        expected = tifffile.imread(plain)
        os.remove(plain)
    save(name, expected)


for dt in ['uint8', 'int8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64', 'float16',
           'float32', 'float64', 'complex64', 'complex128']:
    write(f'strips_{dt}', smooth((23, 17), dt), rowsperstrip=5)
write('bilevel', smooth((21, 13), 'bool'))
write('tiles_u16_deflate_pred2', smooth((100, 70), 'uint16'), tile=(32, 32), compression='zlib',
      predictor=2)
write('tiles_u16_be_deflate_pred2', smooth((61, 45), 'uint16'), tile=(16, 16),
      compression='zlib', predictor=2, byteorder='>')
write('strips_f32_be', smooth((30, 20), 'float32'), byteorder='>', rowsperstrip=4)
write('bigtiff_f64_tiles', smooth((40, 33), 'float64'), tile=(16, 16), bigtiff=True)
write('rgb_planar', np.moveaxis(smooth((40, 30, 3), 'uint8'), -1, 0),
      photometric='rgb', planarconfig='separate', rowsperstrip=8)
write('rgb_contig_tiles_deflate', smooth((40, 30, 3), 'uint8'), photometric='rgb',
      tile=(16, 16), compression='zlib')
write('rgb_planar_u16_be_tiles', np.moveaxis(smooth((35, 50, 3), 'uint16'), -1, 0),
      photometric='rgb', planarconfig='separate', tile=(16, 16), compression='zlib',
      predictor=2, byteorder='>')
write('i32_deflate_pred2', smooth((33, 29), 'int32'), compression='zlib', predictor=2,
      rowsperstrip=7)
save('rgb_planar_s1', tifffile.imread(os.path.join(out, 'rgb_planar.tif'))[1], sample=1)
os.link(os.path.join(out, 'rgb_planar.tif'), os.path.join(out, 'rgb_planar_s1.tif'))
save('rgb_contig_s2', tifffile.imread(os.path.join(out, 'rgb_contig_tiles_deflate.tif'))[..., 2],
     sample=2)
os.link(os.path.join(out, 'rgb_contig_tiles_deflate.tif'), os.path.join(out, 'rgb_contig_s2.tif'))

# Sources for tiffcp.
write('src_u16_tiles', smooth((90, 75), 'uint16'), tile=(32, 32))
write('src_u8_strips', smooth((64, 48), 'uint8'), rowsperstrip=16)
write('src_rgb_tiles', smooth((64, 48, 3), 'uint8'), photometric='rgb', tile=(16, 16))
write('src_f32_strips', smooth((40, 36), 'float32'), rowsperstrip=8)
write('src_f64_tiles', smooth((40, 36), 'float64'), tile=(16, 16))
u16 = tifffile.imread(os.path.join(out, 'src_u16_tiles.tif'))
u8 = tifffile.imread(os.path.join(out, 'src_u8_strips.tif'))
rgb = tifffile.imread(os.path.join(out, 'src_rgb_tiles.tif'))
f32 = tifffile.imread(os.path.join(out, 'src_f32_strips.tif'))
f64 = tifffile.imread(os.path.join(out, 'src_f64_tiles.tif'))
tiffcp('lzw_u16_tiles_pred2', 'src_u16_tiles', '-c', 'lzw:2', expected=u16)
tiffcp('lzw_u8_strips', 'src_u8_strips', '-c', 'lzw', expected=u8)
tiffcp('zstd_u16_tiles', 'src_u16_tiles', '-c', 'zstd', expected=u16)
tiffcp('zstd_rgb_pred2', 'src_rgb_tiles', '-c', 'zstd:2', expected=rgb)
tiffcp('deflate_f32_pred3', 'src_f32_strips', '-c', 'zip:3', expected=f32)
tiffcp('lzw_f64_tiles_pred3', 'src_f64_tiles', '-c', 'lzw:3', expected=f64)
tiffcp('packbits_u16_be', 'src_u16_tiles', '-B', '-c', 'packbits', expected=u16)
planar = np.moveaxis(tifffile.imread(os.path.join(out, 'rgb_planar.tif')), 0, -1)
tiffcp('packbits_rgb_planar', 'rgb_planar', '-c', 'packbits', expected=planar)
tiffcp('jpeg_grey', 'src_u8_strips', '-c', 'jpeg:90', lossy=True)
tiffcp('jpeg_rgb_tiles', 'src_rgb_tiles', '-c', 'jpeg:r:90', lossy=True)
tiffcp('jpeg_ycbcr_tiles', 'src_rgb_tiles', '-c', 'jpeg:90', lossy=True)
tiffcp('webp_rgb', 'src_rgb_tiles', '-c', 'webp:p90', lossy=True)

with open(os.path.join(out, 'manifest.txt'), 'w') as f:
    f.write('\n'.join(manifest) + '\n')
