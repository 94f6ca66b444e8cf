// What the viewer, the host and the agent agree on: the agent's commands and the ranges of their
// values, the packets of the agent's channel, the frames the host sends the viewer and the JPEG
// markers they are cut at, the keys a key command presses, the viewer's own messages, the access
// words, the clipboard's word and limit, and the close codes. The one home of these facts in
// JavaScript, served to the page and imported by the host. The agent's C++ holds them in
// agent/Capture (Commands/Vocabulary.h, Channel/Messages.h, Commands/LineSplitter.h, and the
// markers in Encoding/), the clipboard helper's in clipboard/; tests/host/vocabulary.test.mjs
// checks that they agree.

export const pointerCommand = 'pointer';
export const keyCommand = 'key';
export const scrollCommand = 'scroll';
export const chordCommand = 'chord';

// "buttons" of a pointer command: 1 left, 2 right, 3 both.
export const lowestButtons = 0;
export const highestButtons = 3;
// "key" of a key command: any 32-bit X11 keysym.
export const lowestKeysym = 0;
export const highestKeysym = 0xffffffff;
// "delta" of a scroll command, in pixels, positive up.
export const lowestScrollDelta = -100;
export const highestScrollDelta = 100;

// The longest command line the agent reads, in UTF-8 bytes without the line ending.
export const maxCommandLineBytes = 1024;

// The agent's channel: packets of a 4-byte big-endian length (of the type byte and the payload),
// a type byte and the payload.
export const messagePacket = 1;
export const framePacket = 2;
export const packetHeaderSize = 5;
export const maxPayloadSize = 4 * 1024 * 1024;

// The host's binary messages to a viewer, each one frame. A message whose first byte is
// `deltaMessageKind` is a delta against the frame that viewer holds; any other is a whole JPEG
// (those start with 0xFF). A delta: the kind, the frame's segment count (u32), then one run per
// changed segment in ascending order: its index (u32), its length (u32) and its bytes; integers
// big-endian. A segment is the entropy-coded data between two restart markers, markers excluded
// (viewer/frame-delta.js cuts and joins them).
export const deltaMessageKind = 1;
export const deltaHeaderSize = 5;
export const deltaRunHeaderSize = 8;

// The JPEG markers a frame is cut at: two bytes, 0xFF and a code.
export const jpegMarker = 0xff;
export const jpegMarkerSize = 2;
export const startOfImage = 0xd8;
export const endOfImage = 0xd9;
export const startOfScan = 0xda;
export const firstRestart = 0xd0; // RST0; RST0 to RST7 follow each other in turn
export const restartCycle = 8;

// What a viewer may ask of the host besides a command: the agent started again.
export const retryMessage = 'retry';

// The two kinds of access a viewer's address gives: control of the remote computer, or a view.
export const controlAccess = 'control';
export const viewAccess = 'view';

// The remote clipboard, for the viewers with control: messages of this type (viewer to host) or
// under this key (host to viewer), UTF-8 text up to `clipboardLimit` bytes.
export const clipboardWord = 'clipboard';
export const clipboardLimit = 1 << 20;
// A clipboard message, and a line to the clipboard helper, holds its text escaped as JSON: at most
// six bytes a byte, and the envelope.
export const clipboardMessageLimit = clipboardLimit * 6 + 64;
export const tooLargeNotice = 'The text is larger than 1 MiB; the clipboard takes up to 1 MiB of text.';

// The close codes that end a viewer's connection on purpose.
export const hostStoppedCode = 1001;
// A message longer than the host takes.
export const messageTooBigCode = 1009;
// One viewer more than the host allows: the page says so and waits for the person to try again.
export const viewerLimitCode = 4001;

// The keys that type no character, by their X11 names: a key command presses them.
export const specialKeys = Object.freeze({
  Return: 0xff0d,
  Tab: 0xff09,
  Escape: 0xff1b,
  BackSpace: 0xff08,
  Delete: 0xffff,
  Left: 0xff51,
  Up: 0xff52,
  Right: 0xff53,
  Down: 0xff54,
});

// "keys" of a chord command: 1 to this many keysyms held together, all but the last one of the
// modifiers below.
export const maxChordKeys = 5;
export const chordModifiers = Object.freeze({
  Shift_L: 0xffe1,
  Shift_R: 0xffe2,
  Control_L: 0xffe3,
  Control_R: 0xffe4,
  Meta_L: 0xffe7,
  Meta_R: 0xffe8,
  Alt_L: 0xffe9,
  Alt_R: 0xffea,
  Super_L: 0xffeb,
  Super_R: 0xffec,
  ISO_Level3_Shift: 0xfe03,
});
// Besides a character, a special key or a modifier, a chord's last key may be one of these, a
// function key (F1 to F24) or a keypad key.
export const chordKeys = Object.freeze({
  Home: 0xff50,
  End: 0xff57,
  Prior: 0xff55,
  Next: 0xff56,
  Insert: 0xff63,
  Menu: 0xff67,
  Print: 0xff61,
  Pause: 0xff13,
});
export const firstFunctionKey = 0xffbe;
export const lastFunctionKey = 0xffd5;
export const firstKeypadKey = 0xff80;
export const lastKeypadKey = 0xffbd;

// Keysyms in this range carry a code point in their low bits; Latin-1 code points are their own
// keysym.
export const unicodeKeysymBase = 0x01000000;
export const unicodeKeysymLast = 0x01ffffff;
const latin1End = 0x100;

export const keysymOfCodePoint = (code) => (code < latin1End ? code : unicodeKeysymBase + code);

export const codePointOfKeysym = (keysym) =>
  keysym >= unicodeKeysymBase && keysym <= unicodeKeysymLast ? keysym - unicodeKeysymBase : keysym;
