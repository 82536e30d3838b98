#!/usr/bin/env python3
"""Checks the object files of the engine's kernel levels (each compiled for
instructions that many processors lack) for code that could run before the
engine has checked the processor:

- every symbol a level file defines for the linker must be its table function
  (the only entry, called after the check). An inline function of a shared
  header, or a template of a shared type, emitted there as a weak symbol,
  could be the copy the linker keeps for every caller;
- the constructors a level file registers (.init_array, .ctors; the
  sanitizers add one per file) run at start-up on any processor: they must
  hold no vector instruction (VEX or EVEX encoded, or AVX registers).

Run: python3 scripts/check-kernel-objects.py OBJECT… (nm, readelf and objdump
from binutils). Exits 1 with one line per finding.
"""
import re
import subprocess
import sys

TABLE_FUNCTION = re.compile(r"^_ZN8wordlark6engine[0-9]+[A-Za-z0-9]+KernelsEv$")
# The exception tables' pointer to the C++ personality routine: data, the
# same in every file that has one.
SHARED_DATA = {"DW.ref.__gxx_personality_v0"}
LOCAL_TYPES = set("tdbrsnN?")
VECTOR_INSTRUCTION = re.compile(r"%[yz]mm\d|%k[0-7]\b|^\s*\{?v[a-z0-9]+\b")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def exported_symbols(path):
    found = []
    for line in run("nm", "-P", "--defined-only", path).splitlines():
        fields = line.split()
        if len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if kind in LOCAL_TYPES:
            continue
        if TABLE_FUNCTION.match(name) or name in SHARED_DATA:
            continue
        found.append(f"{name} ({kind})")
    return found


def constructor_sections(path):
    """The sections that the file's constructor tables point into."""
    sections = set()
    current = None
    for line in run("readelf", "-rW", path).splitlines():
        header = re.match(r"Relocation section '\.rela?(\S+)'", line)
        if header:
            table = header.group(1)
            current = table if re.match(r"\.(init_array|ctors|preinit_array)", table) else None
            continue
        if current and re.match(r"^[0-9a-f]{8,}\s", line):
            target = line.split()[4] if len(line.split()) > 4 else ""
            sections.add(target if target.startswith(".") else ".text")
    return sections


def vector_instructions(path, section):
    text = run("objdump", "-d", "--no-show-raw-insn", "-j", section, path)
    hits = []
    for line in text.splitlines():
        parts = line.split("\t", 1)
        if len(parts) == 2 and re.match(r"^\s*[0-9a-f]+:$", parts[0]) and VECTOR_INSTRUCTION.search(parts[1]):
            hits.append(parts[1].strip())
    return hits


def main(paths):
    failures = []
    for path in paths:
        for symbol in exported_symbols(path):
            failures.append(f"{path}: defines {symbol} for the linker; keep it inside the file (an unnamed namespace, "
                            f"or a member of the level's own template)")
        for section in sorted(constructor_sections(path)):
            for instruction in vector_instructions(path, section)[:3]:
                failures.append(f"{path}: a start-up constructor in {section} runs '{instruction}'")
    for failure in failures:
        print(failure)
    if not paths:
        print("no object files given")
        return 1
    print(f"{len(paths)} kernel level objects checked: {'failed' if failures else 'nothing runs before the check'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
