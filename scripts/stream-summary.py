"""Reads the agent's host channel from standard input and summarises it: the messages, the
number and sizes of the frames, and the last frame saved to the path given as argument."""
import json
import struct
import sys

channel = sys.stdin.buffer
frames = 0
frame_bytes = 0
last_frame = None
while True:
    header = channel.read(5)
    if len(header) < 5:
        break
    length, kind = struct.unpack(">IB", header)
    payload = channel.read(length - 1)
    if len(payload) < length - 1:
        break  # an incomplete last packet counts as absent
    if kind == 1:
        print("  message:", json.dumps(json.loads(payload), ensure_ascii=False))
    elif kind == 2:
        frames += 1
        frame_bytes += len(payload)
        last_frame = payload
print(f"  {frames} frames" + (f", {frame_bytes // frames} bytes each on average" if frames else ""))
if last_frame is not None and len(sys.argv) > 1:
    with open(sys.argv[1], "wb") as out:
        out.write(last_frame)
    print(f"  last frame: {sys.argv[1]}")
