#!/usr/bin/python3
"""Seeds of the forms fuzz target: each form script, encoded into host
packets by the independent encoder, as the target reads its input (each
packet a big-endian 16-bit length, then its bytes).

usage: make_form_seeds.py <output folder> <script> ...
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "core"))
import atom_encoder  # noqa: E402


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for script in sys.argv[2:]:
        seed = bytearray()
        for packet in atom_encoder.encode_script(script):
            seed += len(packet).to_bytes(2, "big") + packet
        name = os.path.splitext(os.path.basename(script))[0]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()
