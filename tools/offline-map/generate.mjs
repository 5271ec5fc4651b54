// Builds the bundled offline world map: world.pmtiles (land, borders and
// capitals, zoom 0 to 5, gzip-packed Mapbox Vector Tiles in a PMTiles v3
// archive) and style.json, into the folder named on the command line.
//
// The output is the same byte for byte on every run: features and tiles
// are written in a fixed order, gzip members carry mtime 0, and the
// archive writer below lays out its sections the same way each time.

import { createHash } from "node:crypto";
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

import geojsonvt from "geojson-vt";
import * as topojson from "topojson-client";
import vtpbf from "vt-pbf";

import { capitals } from "./capitals.mjs";

const require = createRequire(import.meta.url);
const MAX_ZOOM = 5;
// Each names the key "name:" followed by the language alone, as the map asks
// for it: the application cuts its locale before the region ("zh-CN" asks
// for "name:zh"), so a key carrying the region would never be read.
const LANGUAGES = ["fr", "de", "ja", "zh", "ko", "ar"];
const ARCHIVE_URL = "pmtiles://https://map.vesk.invalid/world.pmtiles";
const ATTRIBUTION = '<a href="https://www.naturalearthdata.com/">Made with Natural Earth</a>';

const out = process.argv[2];
if (!out) {
  console.error("usage: node generate.mjs <output folder>");
  process.exit(2);
}

function readAtlas(name) {
  return JSON.parse(readFileSync(require.resolve(`world-atlas/${name}`), "utf8"));
}

// --- Data ---------------------------------------------------------------

// The atlas is made for a sphere: a ring or line that crosses the
// antimeridian steps straight from +180 to -180, which on a flat map is an
// edge across the whole world (Chukotka and Fiji drew as bands round the
// globe). Such a line is unwrapped into one continuous run of longitudes,
// which the tiler then cuts at the world's edges and wraps. A ring that
// goes round a pole (Antarctica) closes only with its steps and is kept.
function unwrapped(points) {
  let shift = 0;
  const out = [points[0]];
  for (let i = 1; i < points.length; i++) {
    const step = points[i][0] - points[i - 1][0];
    if (step > 180) shift -= 360;
    else if (step < -180) shift += 360;
    out.push([points[i][0] + shift, points[i][1]]);
  }
  return { points: out, shift };
}
function unwrapRing(ring) {
  const { points, shift } = unwrapped(ring);
  return shift === 0 ? points : ring;
}
function unwrapGeometry(geometry) {
  switch (geometry.type) {
    case "Polygon": return { ...geometry, coordinates: geometry.coordinates.map(unwrapRing) };
    case "MultiPolygon": return { ...geometry, coordinates: geometry.coordinates.map((p) => p.map(unwrapRing)) };
    case "LineString": return { ...geometry, coordinates: unwrapped(geometry.coordinates).points };
    case "MultiLineString": return { ...geometry, coordinates: geometry.coordinates.map((l) => unwrapped(l).points) };
    default: return geometry;
  }
}
function unwrapCollection(collection) {
  const features = collection.type === "FeatureCollection" ? collection.features : [collection];
  return {
    type: "FeatureCollection",
    features: features.map((f) => ({ ...f, geometry: unwrapGeometry(f.geometry) })),
  };
}

const land = readAtlas("land-50m.json");
const countries = readAtlas("countries-50m.json");
const landCollection = unwrapCollection(topojson.feature(land, land.objects.land));
const borders = unwrapCollection({
  type: "FeatureCollection",
  features: [{
    type: "Feature",
    properties: { kind: "country" },
    geometry: topojson.mesh(countries, countries.objects.countries, (a, b) => a !== b),
  }],
});
const places = {
  type: "FeatureCollection",
  features: capitals.map(([name, lon, lat, rank, ...names], index) => {
    const properties = { name, "name:en": name, rank, capital: true };
    LANGUAGES.forEach((language, i) => { properties[`name:${language}`] = names[i]; });
    return { type: "Feature", id: index + 1, properties, geometry: { type: "Point", coordinates: [lon, lat] } };
  }),
};

const EXTENT = 4096;
const options = { maxZoom: MAX_ZOOM, indexMaxZoom: MAX_ZOOM, indexMaxPoints: 0, extent: EXTENT, buffer: 64, tolerance: 3 };
// Land is tiled on a grid FINE times finer than the tile's (the same
// clipping and simplification, since the tiler scales buffer and tolerance
// by the extent) and rounded to the tile's grid by landFeatures below: the
// finer coordinates still tell an exterior ring from a hole where rounding
// flattens the ring.
const FINE = 256;
const landOptions = { ...options, extent: EXTENT * FINE, buffer: 64 * FINE, tolerance: 3 * FINE };
const layers = {
  land: geojsonvt(landCollection, landOptions),
  borders: geojsonvt(borders, options),
  places: geojsonvt(places, options),
};

// --- Tiles ----------------------------------------------------------------

function tileId(z, x, y) {
  let base = 0;
  for (let level = 0; level < z; level++) base += 4 ** level;
  let d = 0;
  for (let s = 2 ** (z - 1); s >= 1; s /= 2) {
    const rx = (x & s) ? 1 : 0;
    const ry = (y & s) ? 1 : 0;
    d += s * s * ((3 * rx) ^ ry);
    if (ry === 0) {
      if (rx === 1) { x = s - 1 - x; y = s - 1 - y; }
      [x, y] = [y, x];
    }
  }
  return base + d;
}

// Twice the signed area by the surveyor's formula; in tile coordinates (y
// down) an exterior ring is positive and a hole negative, as the tiler winds
// them.
function doubleArea(ring) {
  let area = 0;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
    area += ring[j][0] * ring[i][1] - ring[i][0] * ring[j][1];
  }
  return area;
}

// A ring on the tile's grid, without repeated points and without its
// closing point.
function rounded(ring) {
  const points = [];
  for (const [x, y] of ring) {
    const point = [Math.round(x / FINE), Math.round(y / FINE)];
    const last = points[points.length - 1];
    if (!last || last[0] !== point[0] || last[1] !== point[1]) points.push(point);
  }
  while (points.length > 1) {
    const last = points[points.length - 1];
    if (last[0] !== points[0][0] || last[1] !== points[0][1]) break;
    points.pop();
  }
  return points;
}

// The land features of a tile on the tile's grid. Rounding flattens small
// rings, or rings cut to a sliver at the tile's edge, to a line or a point,
// turns a few tiny ones the wrong way round, and may leave a ring's last
// point on its first. A ring left without area, or wound against what it
// was, is dropped (an exterior ring with its holes, so no hole moves to the
// polygon before), and a feature left without rings with it. Every kept
// ring is written closed once, by ClosePath alone: the encoder leaves out a
// ring's last point, which must therefore be its first.
const dropped = { rings: 0, exteriors: 0 };
function landFeatures(tile) {
  const features = [];
  for (const feature of tile ? tile.features : []) {
    const rings = [];
    let keepHoles = false;
    for (const ring of feature.geometry) {
      const exterior = doubleArea(ring) >= 0;
      const points = rounded(ring);
      const area = doubleArea(points);
      if (exterior) keepHoles = area > 0;
      if (exterior ? area > 0 : keepHoles && area < 0) {
        rings.push([...points, points[0]]);
      } else {
        dropped.rings += 1;
        if (exterior) dropped.exteriors += 1;
      }
    }
    if (rings.length > 0) features.push({ ...feature, geometry: rings });
  }
  return features;
}

// Node's gzip writes mtime 0 and no name; the OS byte is fixed here so the
// member does not depend on the machine.
function gzip(bytes) {
  const member = Buffer.from(gzipSync(bytes, { level: 9 }));
  member[9] = 3;
  return member;
}

const tiles = [];
for (let z = 0; z <= MAX_ZOOM; z++) {
  for (let x = 0; x < 2 ** z; x++) {
    for (let y = 0; y < 2 ** z; y++) {
      const found = {};
      let any = false;
      for (const [name, index] of Object.entries(layers)) {
        const tile = index.getTile(z, x, y);
        const features = name === "land" ? landFeatures(tile) : tile ? tile.features : [];
        if (features.length > 0) { found[name] = { features }; any = true; }
      }
      // Open ocean: no tile at all.
      if (!any) continue;
      const encoded = Buffer.from(vtpbf.fromGeojsonVt(found, { version: 2, extent: EXTENT }));
      tiles.push({ id: tileId(z, x, y), bytes: gzip(encoded) });
    }
  }
}
tiles.sort((a, b) => a.id - b.id);

// --- PMTiles v3 writer ------------------------------------------------------

function varint(value, into) {
  while (value >= 0x80) {
    into.push((value % 0x80) | 0x80);
    value = Math.floor(value / 0x80);
  }
  into.push(value);
}

function encodeDirectory(entries) {
  const bytes = [];
  varint(entries.length, bytes);
  let last = 0;
  for (const e of entries) { varint(e.tileId - last, bytes); last = e.tileId; }
  for (const e of entries) varint(e.runLength, bytes);
  for (const e of entries) varint(e.length, bytes);
  entries.forEach((e, i) => {
    const previous = entries[i - 1];
    if (i > 0 && e.offset === previous.offset + previous.length) varint(0, bytes);
    else varint(e.offset + 1, bytes);
  });
  return Buffer.from(bytes);
}

// Identical tiles are stored once; neighbouring ids with the same bytes
// become one run.
const data = [];
const offsets = new Map();
let dataLength = 0;
const entries = [];
for (const tile of tiles) {
  const hash = createHash("sha256").update(tile.bytes).digest("hex");
  let offset = offsets.get(hash);
  if (offset === undefined) {
    offset = dataLength;
    offsets.set(hash, offset);
    data.push(tile.bytes);
    dataLength += tile.bytes.length;
  }
  const previous = entries[entries.length - 1];
  if (previous && previous.offset === offset && previous.tileId + previous.runLength === tile.id) {
    previous.runLength += 1;
  } else {
    entries.push({ tileId: tile.id, offset, length: tile.bytes.length, runLength: 1 });
  }
}

// The root directory must fit the first 16 KiB beside the header; larger
// sets go into leaf directories of a fixed size.
let root = gzip(encodeDirectory(entries));
let leaves = Buffer.alloc(0);
for (let leafSize = 4096; 127 + root.length > 16384; leafSize *= 2) {
  const rootEntries = [];
  const leafParts = [];
  let leafLength = 0;
  for (let i = 0; i < entries.length; i += leafSize) {
    const leaf = gzip(encodeDirectory(entries.slice(i, i + leafSize)));
    rootEntries.push({ tileId: entries[i].tileId, offset: leafLength, length: leaf.length, runLength: 0 });
    leafParts.push(leaf);
    leafLength += leaf.length;
  }
  root = gzip(encodeDirectory(rootEntries));
  leaves = Buffer.concat(leafParts);
}

const metadata = gzip(Buffer.from(JSON.stringify({
  name: "Vesk offline world",
  format: "pbf",
  attribution: ATTRIBUTION,
  description: "Land, country borders and capitals from Natural Earth, zoom 0 to 5",
  vector_layers: [
    { id: "land", fields: {}, minzoom: 0, maxzoom: MAX_ZOOM },
    { id: "borders", fields: { kind: "String" }, minzoom: 0, maxzoom: MAX_ZOOM },
    { id: "places", fields: { name: "String", rank: "Number" }, minzoom: 0, maxzoom: MAX_ZOOM },
  ],
})));

const header = Buffer.alloc(127);
header.write("PMTiles", 0, "ascii");
header[7] = 3;
const rootOffset = 127;
const metadataOffset = rootOffset + root.length;
const leavesOffset = metadataOffset + metadata.length;
const dataOffset = leavesOffset + leaves.length;
const fields = [
  rootOffset, root.length, metadataOffset, metadata.length, leavesOffset, leaves.length,
  dataOffset, dataLength, tiles.length, entries.length, data.length,
];
fields.forEach((value, i) => header.writeBigUInt64LE(BigInt(value), 8 + 8 * i));
header[96] = 1;  // clustered: tiles in id order
header[97] = 2;  // gzip directories and metadata
header[98] = 2;  // gzip tiles
header[99] = 1;  // vector tiles
header[100] = 0;
header[101] = MAX_ZOOM;
header.writeInt32LE(-1800000000, 102);
header.writeInt32LE(-850511287, 106);
header.writeInt32LE(1800000000, 110);
header.writeInt32LE(850511287, 114);
header[118] = 1;
header.writeInt32LE(0, 119);
header.writeInt32LE(200000000, 123);

const archive = Buffer.concat([header, root, metadata, leaves, ...data]);

// --- Style ------------------------------------------------------------------

const style = {
  version: 8,
  name: "Vesk offline world",
  sources: {
    world: { type: "vector", url: ARCHIVE_URL },
  },
  layers: [
    { id: "water", type: "background", paint: { "background-color": "#a9cbe0" } },
    { id: "land", type: "fill", source: "world", "source-layer": "land",
      paint: { "fill-color": "#f3efe4", "fill-outline-color": "#c9c2ad" } },
    { id: "borders", type: "line", source: "world", "source-layer": "borders",
      paint: {
        "line-color": "#9a8f9e",
        "line-dasharray": [3, 2],
        "line-width": ["interpolate", ["linear"], ["zoom"], 0, 0.5, 5, 1.6],
      } },
    { id: "places", type: "circle", source: "world", "source-layer": "places",
      paint: {
        "circle-radius": ["match", ["get", "rank"], 1, 4, 2, 3, 2.5],
        "circle-color": "#5b4a6b",
        "circle-stroke-color": "#ffffff",
        "circle-stroke-width": 1,
      } },
    { id: "place-labels", type: "symbol", source: "world", "source-layer": "places",
      layout: {
        "text-field": ["get", "name"],
        "text-size": ["match", ["get", "rank"], 1, 14, 2, 12, 11],
        "text-anchor": "top",
        "text-offset": [0, 0.6],
        "text-max-width": 8,
      },
      paint: { "text-color": "#3b3040", "text-halo-color": "#ffffff", "text-halo-width": 1.5 } },
  ],
};

mkdirSync(out, { recursive: true });
writeFileSync(join(out, "world.pmtiles"), archive);
writeFileSync(join(out, "style.json"), JSON.stringify(style, null, 2) + "\n");
const sum = (bytes) => createHash("sha256").update(bytes).digest("hex");
console.log(`world.pmtiles ${archive.length} bytes, ${tiles.length} tiles, ${entries.length} entries, sha256 ${sum(archive)}`);
console.log(`land: ${dropped.rings} degenerate rings left out, ${dropped.exteriors} of them exterior rings`);
console.log(`style.json sha256 ${sum(readFileSync(join(out, "style.json")))}`);
