// What the browser tests, Chromium's and Firefox's alike, type and click on the viewer, and what
// the probe on the X display must see of it: key events as "+name/state" and "-name/state" (the
// keysym the window reads and the modifiers in effect), buttons as "+1" and "-1".

// Keys as both drivers name them, and the events each gives on the remote.
export const shortcutCases = [
  ['Control+KeyC', ['+Control_L/0', '+c/4', '-c/4', '-Control_L/4']],
  ['Control+Shift+KeyT', ['+Control_L/0', '+Shift_L/4', '+T/5', '-T/5', '-Shift_L/5', '-Control_L/4']],
  ['Alt+F4', ['+Alt_L/0', '+F4/8', '-F4/8', '-Alt_L/8']],
  ['Control+Enter', ['+Control_L/0', '+Return/4', '-Return/4', '-Control_L/4']],
  ['Shift+Tab', ['+Shift_L/0', '+ISO_Left_Tab/1', '-ISO_Left_Tab/1', '-Shift_L/1']], // the keymap's own
  ['Home', ['+Home/0', '-Home/0']],
  ['PageDown', ['+Next/0', '-Next/0']],
  ['F12', ['+F12/0', '-F12/0']],
  ['Shift+KeyA', ['+Shift_L/0', '+A/1', '-A/1', '-Shift_L/1']], // a character: a key command as before
];

// The keys menu's items by their label.
export const menuCases = [
  ['Ctrl+Alt+T', ['+Control_L/0', '+Alt_L/4', '+t/c', '-t/c', '-Alt_L/c', '-Control_L/4']],
  ['Alt+Tab', ['+Alt_L/0', '+Tab/8', '-Tab/8', '-Alt_L/8']],
  ['Super', ['+Super_L/0', '-Super_L/40']],
  ['Print', ['+Print/0', '-Print/0']],
];

// "l" typed with the sticky Ctrl and Shift on.
export const stickyCase = ['+Control_L/0', '+Shift_L/4', '+L/5', '-L/5', '-Shift_L/5', '-Control_L/4'];

const quietSpell = 300; // ms without a new report

// The probe's reports of one kind that `action` brings, once `count` have come and no more come.
async function reportsOf(probe, pick, action, count) {
  const seen = probe.reports.length;
  const picked = () => probe.reports.slice(seen).flatMap(pick);
  await action();
  const deadline = Date.now() + 5000;
  while (picked().length < count && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
  for (let settled = -1; settled !== probe.reports.length; ) {
    settled = probe.reports.length;
    await new Promise((resolve) => setTimeout(resolve, quietSpell));
  }
  return picked();
}

export const keyEventsOf = (probe, action, count) =>
  reportsOf(probe, (report) => ('keyEvent' in report ? [report.keyEvent] : []), action, count);

export const buttonsOf = (probe, action, count) =>
  reportsOf(
    probe,
    (report) => ('button' in report ? [`+${report.button}`] : 'buttonUp' in report ? [`-${report.buttonUp}`] : []),
    action,
    count,
  );
