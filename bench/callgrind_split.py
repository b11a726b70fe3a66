#!/usr/bin/env python3
"""Splits the instructions of a callgrind dump between the module, the simulated host and the rest.

Reads a file written with --compress-strings=no --compress-pos=no. A function belongs to the module
when its source file lies under src/, to the simulated host when under tests/support/, to the
benchmark harness under bench/. Code in no file and no object is the simulated host's code at the
game's addresses (jumps and call stubs) and counts as the host's; code of the program without a
source line is the module's assembly (its host-call adapters) and counts as the module's. Library code (the C and C++ runtime)
counts for whoever called it: each call from a module, host or harness function into a library adds
its inclusive cost to the caller's side.

The host's share is what is left of the dump's summary (the instructions of the region) after the
module's and the harness's: callgrind's self costs of library code in these dumps can add up to
more than the summary (tail calls between the runtime's operators), while the module's and the
harness's own functions are counted exactly.

Prints "module N host N harness N total N" and, with --functions, each side's functions by cost.
"""
import re
import sys
from collections import defaultdict


def side_of(obj, file):
    if "/src/" in file:
        return "module"
    if "/tests/support/" in file:
        return "host"
    if "/bench/" in file:
        return "harness"
    if obj.endswith(".so") or ".so." in obj:
        return "library"
    if obj == "???":
        return "host"  # the simulated host's code at the game's addresses
    return "stub"  # the program's own code without a source line: the module's assembly call adapters


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    listing = "--functions" in sys.argv
    self_cost = defaultdict(int)   # (obj, file, fn) -> instructions
    into_library = defaultdict(int)  # caller side -> inclusive cost of its calls into libraries
    obj = file = fn = ""
    callee = None
    call_pending = False
    sides = {}
    summary = None
    with open(args[0]) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line[0] == "#":
                continue
            if line.startswith("summary:"):
                summary = int(line.split()[1])
                continue
            key, _, value = line.partition("=")
            if key in ("ob", "fl", "fn", "cob", "cfl", "cfi", "cfn", "fi", "fe", "calls") and _ == "=":
                value = re.sub(r"^\(\d+\) ?", "", value)
                if key == "ob":
                    obj = value
                elif key == "fl":
                    file = value
                elif key == "fn":
                    fn = value
                    callee = {"ob": obj, "fl": file}
                elif key == "cob":
                    callee["ob"] = value
                elif key in ("cfl", "cfi"):
                    callee["fl"] = value
                elif key == "cfn":
                    pass
                elif key == "calls":
                    call_pending = True
                continue
            if not line[0].isdigit() and line[0] not in "+-*":
                continue
            parts = line.split()
            if len(parts) < 2:
                continue
            cost = int(parts[1])
            if call_pending:
                caller_side = side_of(obj, file)
                callee_side = side_of(callee["ob"], callee["fl"])
                if callee_side == "library" and caller_side in ("module", "host", "harness"):
                    into_library[caller_side] += cost
                call_pending = False
                callee = {"ob": obj, "fl": file}
            else:
                self_cost[(obj, file, fn)] += cost
    totals = defaultdict(int)
    by_side = defaultdict(list)
    for (o, fl, name), cost in self_cost.items():
        side = side_of(o, fl)
        if side == "stub":
            side = "module"
        if side != "library":
            totals[side] += cost
            by_side[side].append((cost, name))
    for side, cost in into_library.items():
        totals[side] += cost
    if summary is None:
        sys.exit("callgrind_split: no summary line in " + args[0])
    host = summary - totals["module"] - totals["harness"]
    print("module %d host %d harness %d total %d" % (totals["module"], host, totals["harness"], summary))
    if listing:
        for side in ("module", "host", "harness"):
            print("== %s (self, without library calls)" % side)
            for cost, name in sorted(by_side[side], reverse=True)[:25]:
                print("%12d  %s" % (cost, name))


if __name__ == "__main__":
    main()
