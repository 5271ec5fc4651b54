"""Checks that vesk-travel's link laid its start-up code out together.

    python3 startup_layout_check.py <program> <startup-order.txt>

The order file names the code sections of the functions a start runs; the
link is meant to place them in one run at the head of the text, so that a
start faults in that run and not pages all over the program. Read from the
program's symbol table (nm): the functions of the list that the program
has must lie in one block, with little else between them, and most of the
list must still name functions the program has (a list gone stale after
the start-up path changed, which scripts/make-startup-order remakes).
"""

import subprocess
import sys

# What other code may lie inside the block: the linker's own stubs and
# alignment, and functions whose section was also listed under another
# name. A link that ignored the order spreads the listed functions over
# the whole text, several times their own size.
MAX_FOREIGN_SHARE = 0.05
# A list of which fewer than this share the program still has is stale.
MIN_PRESENT_SHARE = 0.5


def listed_symbols(order_path):
    """The function names the order file's code sections hold."""
    names = set()
    with open(order_path) as order:
        for line in order:
            section = line.strip()
            if not section.startswith(".text."):
                continue
            name = section[len(".text."):]
            for group in ("unlikely.", "startup.", "hot.", "exit."):
                if name.startswith(group):
                    # The cold part of a function that also has a hot one
                    # is "<name>.cold"; a whole function moved to the
                    # group keeps its name.
                    rest = name[len(group):]
                    name = rest + ".cold" if group == "unlikely." else rest
                    break
            names.add(name)
    return names


def program_functions(program):
    """(address, size, name) of every sized function in the program's text."""
    table = subprocess.run(["nm", "--defined-only", "--print-size", program], check=True,
                           capture_output=True, text=True).stdout
    functions = []
    for line in table.splitlines():
        fields = line.split(maxsplit=3)
        if len(fields) == 4 and fields[2] in "tTwW":
            functions.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
    return functions


def main():
    program, order_path = sys.argv[1:3]
    listed = listed_symbols(order_path)
    functions = program_functions(program)
    by_name = {}
    for address, size, name in functions:
        by_name.setdefault(name, []).append((address, size))

    present = [name for name in listed if name in by_name]
    if len(present) < MIN_PRESENT_SHARE * len(listed):
        sys.exit(f"{len(present)} of the {len(listed)} listed functions are in the program: the start-up order "
                 "is stale; remake it with scripts/make-startup-order")

    # The block the listed functions span, and what else lies in it. Names
    # at one address (a constructor and its alias) count once.
    placed = {(address, size) for name in present for address, size in by_name[name]}
    start = min(address for address, _ in placed)
    end = max(address + size for address, size in placed)
    listed_bytes = sum(size for _, size in placed)
    foreign = {(address, size) for address, size, name in functions
               if start <= address < end and (address, size) not in placed}
    foreign_bytes = sum(size for _, size in foreign)
    print(f"{len(present)} of {len(listed)} listed functions, {listed_bytes} bytes, in a block of "
          f"{end - start} bytes with {foreign_bytes} bytes of other code")
    if foreign_bytes > MAX_FOREIGN_SHARE * listed_bytes:
        sys.exit("the listed functions are not laid out together: the link did not follow the start-up order")


if __name__ == "__main__":
    main()
