// The facts the viewer, the host, the agent and the clipboard helper share are written once in
// JavaScript and once in C++; these tests read the C++ and hold the two against each other.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as vocabulary from '../../Host/portable/viewer/vocabulary.js';
import { cppConstant } from './cpp-constants.mjs';

const capture = 'agent/Capture/';
const headerText = (file) => readFileSync(new URL(`../../${capture}${file}`, import.meta.url), 'utf8');
const sorted = (numbers) => [...numbers].sort((a, b) => a - b);
const sourceText = (file) => readFileSync(new URL(`../../${file}`, import.meta.url), 'utf8');

// Each C++ constant, by header, and the JavaScript that must equal it.
const facts = {
  'Commands/Vocabulary.h': {
    kPointerCommand: vocabulary.pointerCommand,
    kKeyCommand: vocabulary.keyCommand,
    kScrollCommand: vocabulary.scrollCommand,
    kChordCommand: vocabulary.chordCommand,
    kMaxChordKeys: vocabulary.maxChordKeys,
    kFirstFunctionKey: vocabulary.firstFunctionKey,
    kLastFunctionKey: vocabulary.lastFunctionKey,
    kFirstKeypadKey: vocabulary.firstKeypadKey,
    kLastKeypadKey: vocabulary.lastKeypadKey,
    kLowestButtons: vocabulary.lowestButtons,
    kHighestButtons: vocabulary.highestButtons,
    kLowestKeysym: vocabulary.lowestKeysym,
    kHighestKeysym: vocabulary.highestKeysym,
    kLowestScrollDelta: vocabulary.lowestScrollDelta,
    kHighestScrollDelta: vocabulary.highestScrollDelta,
    kUnicodeKeysymBase: vocabulary.unicodeKeysymBase,
    kUnicodeKeysymLast: vocabulary.unicodeKeysymLast,
  },
  'Channel/Messages.h': {
    kMessagePacket: vocabulary.messagePacket,
    kFramePacket: vocabulary.framePacket,
    kPacketHeaderSize: vocabulary.packetHeaderSize,
    kMaxPayloadSize: vocabulary.maxPayloadSize,
  },
  'Commands/LineSplitter.h': {
    kMaxLineBytes: vocabulary.maxCommandLineBytes,
  },
  // The markers the agent writes are those the host and the page cut its frames at.
  'Encoding/JpegMarkers.h': {
    kMarker: vocabulary.jpegMarker,
    kFirstRestart: vocabulary.firstRestart,
    kLastRestart: vocabulary.firstRestart + vocabulary.restartCycle - 1,
    kEndOfImage: vocabulary.endOfImage,
  },
};

test('the JavaScript holds the command vocabulary, the packets, the line limit and the JPEG markers the agent holds', () => {
  for (const [file, constants] of Object.entries(facts)) {
    const text = headerText(file);
    for (const [name, value] of Object.entries(constants)) {
      assert.deepEqual(cppConstant(text, name, file), value, `${name} in ${capture}${file}`);
    }
  }
});

test('the clipboard helper takes the text the page and the host take, in the longest line the host writes it in', () => {
  const limitFile = 'clipboard/ClipboardLink.h';
  const lineFile = 'clipboard/main.cpp';
  const maxBytes = cppConstant(sourceText(limitFile), 'kMaxBytes', limitFile);
  const maxLineBytes = cppConstant(sourceText(limitFile) + sourceText(lineFile), 'kMaxLineBytes', lineFile);
  assert.equal(maxBytes, vocabulary.clipboardLimit, `kMaxBytes in ${limitFile}`);
  assert.equal(maxLineBytes, vocabulary.clipboardMessageLimit, `kMaxLineBytes in ${lineFile}`);

  // Text at the limit that JSON escapes the most: six bytes for each control character.
  const text = '\u0001'.repeat(vocabulary.clipboardLimit);
  const longest = [
    ['a viewer\'s clipboard message', { type: vocabulary.clipboardWord, text }, vocabulary.clipboardMessageLimit],
    ["the host's line to the helper", { text }, maxLineBytes],
  ];
  for (const [what, message, limit] of longest) {
    assert.ok(Buffer.byteLength(JSON.stringify(message)) <= limit, `${what} fits in ${limit} bytes`);
  }
});

test('the same special keys and chord keys, and the Unicode rule gives keysyms where the agent reads code points', () => {
  const special = cppConstant(headerText('Commands/Vocabulary.h'), 'kSpecialKeys', 'Commands/Vocabulary.h');
  assert.deepEqual(sorted(Object.values(vocabulary.specialKeys)), sorted(special));
  for (const [name, keys] of [['kChordModifiers', vocabulary.chordModifiers], ['kChordKeys', vocabulary.chordKeys]]) {
    assert.deepEqual(sorted(Object.values(keys)), sorted(cppConstant(headerText('Commands/Vocabulary.h'), name, 'Commands/Vocabulary.h')), name);
  }

  const { keysymOfCodePoint, codePointOfKeysym, unicodeKeysymBase, unicodeKeysymLast } = vocabulary;
  const latin1 = [0x20, 0x7e, 0xa0, 0xff];
  const beyond = [0x100, 0x20ac, 0xffff, 0x10000, 0x10ffff];
  for (const code of latin1) assert.equal(keysymOfCodePoint(code), code, `U+${code.toString(16)}`);
  for (const code of beyond) {
    const keysym = keysymOfCodePoint(code);
    assert.ok(keysym >= unicodeKeysymBase && keysym <= unicodeKeysymLast, `U+${code.toString(16)}`);
  }
  for (const code of [...latin1, ...beyond]) assert.equal(codePointOfKeysym(keysymOfCodePoint(code)), code);
});

test('the header reader reads the forms the headers use and names what it cannot read', () => {
  const header = `
    inline constexpr std::size_t kProduct = std::size_t{4} * 1024 * 1024;
    static constexpr std::int64_t kNegative = -0x10;  // a comment; with a semicolon
    inline constexpr std::array<std::uint32_t, 2> kList = {
        0xFF0D, 9,
    };
    inline constexpr std::string_view kWord = "word";
    inline constexpr std::string_view kText = "caf\\xC3\\xA9";
    constexpr int kLocal = 2;
    inline constexpr std::size_t kShifted = std::size_t{1} << 20;
    constexpr std::size_t kDerived = kShifted * 6 + 64 + kLocal * 2;
    constexpr std::size_t kFromText = kWord + 1;`;
  const cases = [
    ['kProduct', 4 * 1024 * 1024], ['kNegative', -16], ['kList', [0xff0d, 9]], ['kWord', 'word'], ['kLocal', 2],
    ['kShifted', 1 << 20], ['kDerived', (1 << 20) * 6 + 68],
  ];
  for (const [name, value] of cases) assert.deepEqual(cppConstant(header, name, 'test.h'), value, name);
  assert.throws(() => cppConstant(header, 'kWor', 'test.h'), /^Error: test\.h defines no constexpr kWor$/);
  assert.throws(() => cppConstant(header, 'kText', 'test.h'), /kText in test\.h: cannot read/);
  assert.throws(() => cppConstant(header, 'kFromText', 'test.h'), /kFromText in test\.h: kWord is not an integer/);
});
