// Started by the launcher, the host ends with it, however it ends: the launcher holds the write
// end of a pipe whose read end it names in QUILLFEN_LAUNCHER_PIPE, and the system closes that end
// even when the launcher is killed. Run by hand, the host has no such pipe and watches nothing.
import { fstatSync } from 'node:fs';
import { Socket } from 'node:net';

export const tetherVariable = 'QUILLFEN_LAUNCHER_PIPE';

// Calls `onLauncherGone` once the launcher has ended. The variable is taken out of the
// environment, so that no process the host starts takes the number for a pipe of its own.
export function watchLauncher(onLauncherGone) {
  const named = process.env[tetherVariable];
  delete process.env[tetherVariable];
  if (named === undefined || !/^[0-9]{1,4}$/.test(named)) return false;
  const descriptor = Number(named);
  try {
    if (!fstatSync(descriptor).isFIFO()) return false;
  } catch {
    return false; // not open: nothing to watch
  }
  const pipe = new Socket({ fd: descriptor, readable: true, writable: false });
  let gone = false;
  const end = () => {
    if (gone) return;
    gone = true;
    onLauncherGone();
  };
  pipe.on('data', () => {}); // the launcher writes nothing; reading is how the end shows
  pipe.on('end', end);
  pipe.on('error', end);
  pipe.unref(); // the pipe alone keeps no host alive
  return true;
}
