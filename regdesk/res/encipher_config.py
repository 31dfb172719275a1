#!/usr/bin/python3
"""Enciphers the tray program's configuration: encipher_config.py HEX-KEY PLAIN OUTPUT"""

import pathlib
import subprocess
import sys

key, source, output = sys.argv[1:]
plain = pathlib.Path(source).read_bytes().replace(b"\n", b"\r\n")
plain += bytes(-len(plain) % 16)
pathlib.Path(output).parent.mkdir(parents=True, exist_ok=True)
subprocess.run(["openssl", "enc", "-aes-128-ecb", "-nopad", "-K", key, "-out", output],
               input=plain, check=True)
