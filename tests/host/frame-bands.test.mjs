// The bands of rows a page decodes on their own: where a frame's rows lie in its segments, the
// JPEG of a run of bands, and the strips a set of changed bands is decoded in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bandJpeg, bandLayoutOf, stripsOf } from '../../Host/portable/viewer/frame-bands.js';
import { splitJpeg } from '../../Host/portable/viewer/frame-delta.js';
import { jpegFrame, stuffed } from './jpeg-like.mjs';

const segmentsOf = (count) => Array.from({ length: count }, (_, i) => stuffed([i & 0xff, 0xff, i >> 8]));
const frameOf = (header, count) => jpegFrame(header, segmentsOf(count));
// 1280 x 720, 4:2:0: 80 units of 16 x 16 a row, a restart every 8.
const agentLike = { width: 1280, height: 720, interval: 8 };

test('the bands of a frame come from its header and restart interval: the fewest rows whose edges are segments\' too', () => {
  const withComponentCount = (jpeg, count) => {
    const copy = Buffer.from(jpeg);
    copy[copy.indexOf(Buffer.from([0xff, 0xc0])) + 9] = count;
    return copy;
  };
  // [rows, segments] a band
  const cases = [
    ['the agent: 4:2:0, ten segments a row of blocks', frameOf(agentLike, 450), [16, 10]],
    ['a segment a row', frameOf({ ...agentLike, interval: 80 }, 45), [16, 1]],
    ['two rows a segment', frameOf({ ...agentLike, interval: 160 }, 23), [32, 1]],
    ['segments across rows: 7 rows of blocks, 80 segments', frameOf({ ...agentLike, interval: 7 }, 515), [112, 80]],
    ['4:4:4', frameOf({ ...agentLike, sampling: [0x11, 0x11, 0x11], interval: 160 }, 90), [8, 1]],
    ['one component, coded a block at a time', frameOf({ ...agentLike, sampling: [0x22], interval: 160 }, 90), [8, 1]],
    ['a width that is no multiple of the blocks', frameOf({ width: 1366, height: 768, interval: 2 }, 43 * 48), [16, 43]],
    ['a last band cut short', frameOf({ ...agentLike, height: 853 }, 540), [16, 10]],
    ['extended sequential (SOF1)', frameOf({ ...agentLike, code: 0xc1 }, 450), [16, 10]],
    ['progressive', frameOf({ ...agentLike, code: 0xc2 }, 450), null],
    ['arithmetic coding', frameOf({ ...agentLike, code: 0xc9 }, 450), null],
    ['no restart interval', frameOf({ ...agentLike, interval: 0 }, 2), null],
    ['fewer segments than the rows call for', frameOf(agentLike, 449), null],
    ['no rows', frameOf({ ...agentLike, height: 0 }, 2), null],
    ['more components than the header holds', withComponentCount(frameOf(agentLike, 450), 9), null],
  ];
  for (const [name, jpeg, band] of cases) {
    const layout = bandLayoutOf(splitJpeg(jpeg));
    assert.deepEqual(layout && [layout.rowsPerBand, layout.segmentsPerBand], band, name);
  }
});

test('a run of bands makes a JPEG of those rows: the same header but for the height, the same segments', () => {
  for (const [header, count, runs] of [
    [agentLike, 450, [[0, 0], [3, 12], [43, 44], [0, 44]]],
    [{ ...agentLike, height: 853 }, 540, [[52, 53], [53, 53]]],
    [{ ...agentLike, interval: 7 }, 515, [[0, 0], [5, 6]]], // the last band of 35 segments
  ]) {
    const segments = segmentsOf(count);
    const parts = splitJpeg(jpegFrame(header, segments));
    const layout = bandLayoutOf(parts);
    for (const [first, last] of runs) {
      const name = `${header.height} rows, interval ${header.interval}, bands ${first} to ${last}`;
      const rows = layout.rowsOf(first, last);
      const bandSegments = segments.slice(first * layout.segmentsPerBand, (last + 1) * layout.segmentsPerBand);
      const band = bandJpeg(parts, layout, first, last);
      assert.deepEqual(Buffer.from(band), jpegFrame({ ...header, height: rows }, bandSegments), name);
      assert.equal(bandLayoutOf(splitJpeg(band))?.bandCount, last - first + 1, name);
    }
  }
  const short = bandLayoutOf(splitJpeg(frameOf({ ...agentLike, height: 853 }, 540)));
  assert.deepEqual([short.bandCount, short.rowOf(53), short.rowsOf(53, 53), short.rowsOf(50, 53)], [54, 848, 5, 53]);
  assert.deepEqual([short.bandOf(529), short.bandOf(530), short.segmentOf(53), short.segmentOf(54)], [52, 53, 530, 540]);
});

test('changed bands are decoded in strips with a band more each side, strips that would touch made one, and drawn with the near halves of those', () => {
  const flagged = (count, indices) => {
    const flags = new Uint8Array(count);
    for (const index of indices) flags[index] = 1;
    return flags;
  };
  const strip = (from, first, last, to) => ({ from, first, last, to });
  const cases = [
    ['none', 45, [], []],
    ['the first', 45, [0], [strip(0, 0, 0, 1)]],
    ['the last', 45, [44], [strip(43, 44, 44, 44)]],
    ['neighbours', 45, [5, 6], [strip(4, 5, 6, 7)]],
    ['two apart: their decodes touch', 45, [5, 8], [strip(4, 5, 8, 9)]],
    ['three apart', 45, [5, 9], [strip(4, 5, 5, 6), strip(8, 9, 9, 10)]],
    ['a frame of one segment', 1, [0], [strip(0, 0, 0, 0)]],
  ];
  for (const [name, count, indices, strips] of cases) assert.deepEqual(stripsOf(flagged(count, indices)), strips, name);

  // Drawn: the changed rows and the halves of the decoded neighbours nearest to them, whose rows
  // next to a change change too; the frame's own edges have no neighbour.
  const layout = bandLayoutOf(splitJpeg(frameOf(agentLike, 450)));
  const short = bandLayoutOf(splitJpeg(frameOf({ ...agentLike, height: 853 }, 540)));
  const drawn = [
    ['in the middle', layout, strip(4, 5, 6, 7), [72, 120]],
    ['at the top', layout, strip(0, 0, 0, 1), [0, 24]],
    ['at the bottom', layout, strip(43, 44, 44, 44), [696, 720]],
    ['the short last band', short, strip(52, 53, 53, 53), [840, 853]],
    ['beside the short last band', short, strip(51, 52, 52, 53), [824, 853]],
  ];
  for (const [name, bands, decoded, rows] of drawn) assert.deepEqual(bands.drawnRows(decoded), rows, name);
});
