// Strips of a frame as JPEG files of their own. A frame's segments are coded apart from each
// other, and a run of them that starts and ends at the edges of rows of blocks, behind the frame's
// header with those rows' height, makes a JPEG of just those rows: a page that decodes only the
// rows a delta replaced spends on a small change what the change is worth, not a whole frame.
// A band is the fewest such rows: one row of blocks in the agent's frames, whose segments split
// each row evenly.
//
// A decoder smooths chroma across the edges between bands: a band that changed changes the rows
// of its neighbours next to it too, and a strip decoded alone lacks what lies past its edges. So
// a strip is decoded with one more band above and below it, and drawn with the halves of those
// bands nearest to it: every row drawn as the whole frame shows it.
import {
  endOfImage,
  firstRestart,
  jpegMarker,
  jpegMarkerSize,
  restartCycle,
} from './vocabulary.js';

const restartIntervalCode = 0xdd;
// The frame headers, SOF0 to SOF15 but for three codes of other markers in their range. Only
// Huffman-coded sequential frames, baseline and extended, are cut at restart markers alone.
const firstFrameCode = 0xc0;
const lastFrameCode = 0xcf;
const notFrameCodes = [0xc4, 0xc8, 0xcc]; // DHT, JPG, DAC
const sequentialFrameCodes = [0xc0, 0xc1];
const blockSide = 8;
// Within a frame header (SOF), from its marker: the height, the width and the component count,
// then three bytes a component, the second its sampling factors.
const heightOffset = 5;
const widthOffset = 7;
const componentCountOffset = 9;
const firstComponentOffset = 10;
const componentSize = 3;
const samplingOffset = 1;
const restartIntervalOffset = 4; // within a DRI segment, from its marker

// Where a frame's rows lie in its segments: bands of `rowsPerBand` rows (the last maybe fewer),
// each `segmentsPerBand` segments (the last maybe fewer).
export class BandLayout {
  // `heightAt` is where the header holds the height.
  constructor({ width, height, rowsPerBand, segmentsPerBand, segmentCount, heightAt }) {
    this.width = width;
    this.height = height;
    this.rowsPerBand = rowsPerBand;
    this.segmentsPerBand = segmentsPerBand;
    this.segmentCount = segmentCount;
    this.heightAt = heightAt;
    this.bandCount = Math.ceil(height / rowsPerBand);
  }

  bandOf(segment) {
    return Math.floor(segment / this.segmentsPerBand);
  }

  // The first segment of `band`, or the segment count past the last band.
  segmentOf(band) {
    return Math.min(this.segmentCount, band * this.segmentsPerBand);
  }

  rowOf(band) {
    return band * this.rowsPerBand;
  }

  // The rows of bands [first, last].
  rowsOf(first, last) {
    return Math.min(this.height, (last + 1) * this.rowsPerBand) - first * this.rowsPerBand;
  }

  // The rows of the frame to draw from a strip ({ from, first, last, to }, as stripsOf gives):
  // [top, bottom), its changed bands and the near halves of the bands beside them.
  drawnRows({ from, first, last, to }) {
    const reach = Math.floor(this.rowsPerBand / 2);
    const top = this.rowOf(first) - (from < first ? reach : 0);
    const bottom = Math.min(this.height, this.rowOf(last + 1) + (to > last ? reach : 0));
    return [top, bottom];
  }
}

const u16At = (bytes, at) => (bytes[at] << 8) | bytes[at + 1];
const greatestCommonDivisor = (a, b) => (b === 0 ? a : greatestCommonDivisor(b, a % b));

// How the rows of `parts` (JpegParts) fall into its segments; null unless it is a sequential
// Huffman-coded frame with a restart interval.
export function bandLayoutOf(parts) {
  const bytes = parts.bytes;
  let frameAt = -1;
  let interval = 0;
  for (let at = jpegMarkerSize; at < parts.headerEnd; at += jpegMarkerSize + u16At(bytes, at + jpegMarkerSize)) {
    const code = bytes[at + 1];
    if (code === restartIntervalCode) interval = u16At(bytes, at + restartIntervalOffset);
    if (code < firstFrameCode || code > lastFrameCode || notFrameCodes.includes(code)) continue;
    if (!sequentialFrameCodes.includes(code)) return null;
    frameAt = at;
  }
  if (frameAt < 0 || interval === 0) return null;
  const height = u16At(bytes, frameAt + heightOffset);
  const width = u16At(bytes, frameAt + widthOffset);
  const components = bytes[frameAt + componentCountOffset];
  const componentsEnd = frameAt + firstComponentOffset + components * componentSize;
  if (height === 0 || width === 0 || components === 0) return null;
  if (componentsEnd > frameAt + jpegMarkerSize + u16At(bytes, frameAt + jpegMarkerSize)) return null;
  // One component is coded a block at a time; several, a unit of the largest sampling factors.
  let unitWidth = blockSide;
  let unitHeight = blockSide;
  if (components > 1) {
    for (let c = 0; c < components; c++) {
      const sampling = bytes[frameAt + firstComponentOffset + c * componentSize + samplingOffset];
      unitWidth = Math.max(unitWidth, (sampling >> 4) * blockSide);
      unitHeight = Math.max(unitHeight, (sampling & 0xf) * blockSide);
    }
  }
  const unitsPerRow = Math.ceil(width / unitWidth);
  const units = unitsPerRow * Math.ceil(height / unitHeight);
  if (Math.ceil(units / interval) !== parts.segmentCount) return null;
  // A band ends where a segment and a row of units end together.
  const unitsPerBand = (interval / greatestCommonDivisor(interval, unitsPerRow)) * unitsPerRow;
  return new BandLayout({
    width,
    height,
    rowsPerBand: (unitsPerBand / unitsPerRow) * unitHeight,
    segmentsPerBand: unitsPerBand / interval,
    segmentCount: parts.segmentCount,
    heightAt: frameAt + heightOffset,
  });
}

// A JPEG of bands [first, last] of `parts`, laid out by `layout`: the frame's header with the
// bands' height, their segments with the restart markers numbered from the first, and EOI.
export function bandJpeg(parts, layout, first, last) {
  const firstSegment = layout.segmentOf(first);
  const lastSegment = layout.segmentOf(last + 1) - 1;
  let size = parts.headerEnd;
  for (let index = firstSegment; index <= lastSegment; index++) size += parts.segmentLength(index) + jpegMarkerSize;
  const band = new Uint8Array(size);
  band.set(parts.bytes.subarray(0, parts.headerEnd));
  const rows = layout.rowsOf(first, last);
  band[layout.heightAt] = rows >> 8;
  band[layout.heightAt + 1] = rows & 0xff;
  let at = parts.headerEnd;
  for (let index = firstSegment; index <= lastSegment; index++) {
    const start = parts.segmentStart(index);
    band.set(parts.bytes.subarray(start, parts.segmentEnds[index]), at);
    at += parts.segmentEnds[index] - start;
    band[at] = jpegMarker;
    band[at + 1] = index < lastSegment ? firstRestart + ((index - firstSegment) % restartCycle) : endOfImage;
    at += jpegMarkerSize;
  }
  return band;
}

// The runs of flagged bands: each to draw, [first, last], within the bands to decode, [from, to],
// with one more each side where there is one. Runs whose decodes would touch are one.
export function stripsOf(flags) {
  const strips = [];
  const lastIndex = flags.length - 1;
  for (let index = 0; index <= lastIndex; index++) {
    if (!flags[index]) continue;
    const previous = strips.at(-1);
    if (previous && index - 1 <= previous.to + 1) {
      previous.last = index;
      previous.to = Math.min(lastIndex, index + 1);
    } else {
      strips.push({ from: Math.max(0, index - 1), first: index, last: index, to: Math.min(lastIndex, index + 1) });
    }
  }
  return strips;
}
