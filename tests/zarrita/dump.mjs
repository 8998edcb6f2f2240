// Prints, as one JSON document, what zarrita reads from a store: for each node path given on the
// command line, a group's attributes, or an array's attributes, shape, data type, chunk shape and
// its whole content as base64 of the little-endian element bytes.
import * as zarr from "zarrita";
import FileSystemStore from "@zarrita/storage/fs";

const [root, ...paths] = process.argv.slice(2);
const store = new FileSystemStore(root);
const out = {};
for (const path of paths) {
  const [kind, node] = path.split(":");
  const loc = zarr.root(store).resolve(node);
  if (kind === "group") {
    const group = await zarr.open(loc, { kind: "group" });
    out[path] = { attributes: group.attrs ?? {} };
  } else {
    const array = await zarr.open(loc, { kind: "array" });
    const got = await zarr.get(array);
    const bytes = Buffer.from(got.data.buffer, got.data.byteOffset, got.data.byteLength);
    out[path] = {
      attributes: array.attrs ?? {},
      shape: array.shape,
      dtype: array.dtype,
      chunks: array.chunks,
      data: bytes.toString("base64"),
    };
  }
}
process.stdout.write(JSON.stringify(out));
