#!/usr/bin/python3
"""Writes EcCurveTable to the given file, from the published parameters that openssl prints."""

import pathlib
import re
import subprocess
import sys

# Runs of consecutive curve ids, in search order.
CURVES = [
    (704, "secp112r1 secp112r2 secp128r1 secp128r2 secp160k1 secp160r1 secp160r2 secp192k1 "
          "secp224k1 secp224r1 secp256k1 secp384r1 secp521r1"),
    (409, "prime192v1 prime192v2 prime192v3 prime239v1 prime239v2 prime239v3 prime256v1"),
    (717, "sect113r1 sect113r2 sect131r1 sect131r2 sect163k1 sect163r1 sect163r2 sect193r1 "
          "sect193r2 sect233k1 sect233r1 sect239k1 sect283k1 sect283r1 sect409k1 sect409r1 "
          "sect571k1 sect571r1"),
    (684, "c2pnb163v1 c2pnb163v2 c2pnb163v3 c2pnb176v1 c2tnb191v1 c2tnb191v2 c2tnb191v3"),
    (693, "c2pnb208w1 c2tnb239v1 c2tnb239v2 c2tnb239v3"),
    (699, "c2pnb272w1 c2pnb304w1 c2tnb359v1 c2pnb368w1 c2tnb431r1"),
    (735, " ".join(f"wap-wsg-idm-ecid-wtls{n}" for n in [1, *range(3, 13)])),
    (749, "Oakley-EC2N-3 Oakley-EC2N-4"),
]


def parameters(name):
    """Each parameter's hexadecimal digits, by the first word of its label."""
    command = ["openssl", "ecparam", "-name", name, "-param_enc", "explicit", "-text", "-noout"]
    text = subprocess.check_output(command, text=True)
    values = {}
    for label, value in re.findall(r"^(\w+)[^:\n]*:(.*(?:\n .*)*)", text, re.MULTILINE):
        short = re.search(r"\(0x(\w+)\)", value)
        values[label] = short[1] if short else re.sub(r"[\s:]", "", value)
    return values


def row(curve_id, name):
    values = parameters(name)
    kind, field = ("Prime", values["Prime"]) if "Prime" in values else ("Binary", values["Polynomial"])
    point = values["Generator"][2:]
    half = len(point) // 2
    numbers = [field, values["A"], values["B"], point[:half], point[half:], values["Order"]]
    texts = ", ".join(f'"{number}"' for number in numbers)
    return f"    {{{curve_id}, EcFieldType::{kind}, {texts}, 0x{values['Cofactor']}}},  // {name}\n"


rows = [row(*curve) for first, names in CURVES for curve in enumerate(names.split(), first)]
pathlib.Path(sys.argv[1]).write_text(f"""#include "tokmod/mechanisms/ec/ec_curve_table.h"

namespace zorv::tokmod {{

constexpr EcCurveData kRows[] = {{
{"".join(rows)}}};

constinit const std::span<const EcCurveData> EcCurveTable = kRows;

}}  // namespace zorv::tokmod
""")
