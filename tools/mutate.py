#!/usr/bin/env python3
"""Plants single-line faults in the shader library and lists those no test catches.

Usage (from the repository root, after `make build`):
    tools/mutate.py [--build build] [--files src/jupo_lprofile.cpp ...]
                    [--lines 120-180] [--jobs 4] [--timeout 30] [--list] [-v]

For each code line of src/*.cpp and host/*.{h,cpp} (comments, preprocessor
lines, the insides of string and character literals and the branches for
Windows, which are not compiled here, are left alone) the
tool makes every mutant of that line, one at a time:
  - comparison swapped:  <  <=  >  >=  ==  !=   (operators with blanks around)
  - logic swapped:       && ||, a `!` removed
  - arithmetic swapped:  + -, * /, += -=, *= /=, ++ --
  - integer and decimal constants +1 and -1
  - true/false, miTRUE/miFALSE, double->float, float->double
  - colour channel swapped: .r .g .b (and ->r ...) for another channel
  - an argument of a renderer call (mi_...) replaced by {} (0, null)
  - the whole statement deleted (a line ending in ';')
It writes the mutant, rebuilds only the library (`cmake --build BUILD
--target jupo_lightprofile`), runs the library's test programs in parallel
(the first failure kills the rest), then writes the file's original bytes
back. A mutant that does not compile is counted apart; one that passes every
test is a survivor, listed at the end as `file:line: kind: mutated line`.

--retry OUTPUT runs only the survivors listed in an earlier run's output
(found again by file, kind and text, so edits above them do not matter).
Survivors listed in tools/mutate_equivalent.txt (`path:line: kind: text  #
why no test can catch it`) are reported apart as known equivalent mutants.

The sources are restored after every mutant and when the tool is interrupted;
at the end the library is rebuilt from them and every file is checked to hold
its original bytes again. Test programs run with TMPDIR set to a directory of the
tool's own, removed at the end, so that a killed test leaves nothing behind.
Not run by CI or `make test`: a full run takes some minutes. Do not build or
commit in the same worktree while it runs.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# The library's test programs, cheapest first.
TEST_PROGRAMS = ["test_scene_setup", "test_light_shader", "test_hostile_library", "test_binding",
                 "test_no_allocation", "test_concurrency_stress", "test_render_command"]

SWAPS = [
    (r" < ", [" <= "]), (r" <= ", [" < "]), (r" > ", [" >= "]), (r" >= ", [" > "]),
    (r" == ", [" != "]), (r" != ", [" == "]),
    (r" && ", [" || "]), (r" \|\| ", [" && "]),
    (r" \+ ", [" - "]), (r" - ", [" + "]), (r" \* ", [" / "]), (r" / ", [" * "]),
    (r"\+=", ["-="]), (r"-=", ["+="]), (r"\*=", ["/="]), (r"/=", ["*="]),
    (r"\+\+", ["--"]), (r"--", ["++"]),
    (r"!(?!=)", [""]),
    (r"\btrue\b", ["false"]), (r"\bfalse\b", ["true"]),
    (r"\bmiTRUE\b", ["miFALSE"]), (r"\bmiFALSE\b", ["miTRUE"]),
    (r"\bdouble\b", ["float"]), (r"\bfloat\b", ["double"]),
    (r"(?<=\.)r\b|(?<=->)r\b", ["g", "b"]), (r"(?<=\.)g\b|(?<=->)g\b", ["r", "b"]),
    (r"(?<=\.)b\b|(?<=->)b\b", ["r", "g"]),
]
NUMBER = re.compile(r"(?<![\w.])(\d+\.\d+|\d+)(f?)(?![\w.])")
CALL = re.compile(r"\b(mi_\w+)\s*\(")
# Arguments that are nothing already: dropping them changes no bit.
NOTHING = {"", "nullptr", "NULL", "0", "miNULLTAG", "miFALSE", "{}"}


def other_platform_lines(text):
    """Numbers of the lines inside `#if defined(_WIN32)` (or `#ifdef _WIN32`)
    branches: not compiled here, so no test here can see them."""
    skipped, stack = set(), []
    for number, line in enumerate(text.splitlines(), 1):
        directive = line.strip()
        if directive.startswith("#if"):
            stack.append("_WIN32" in directive and "!" not in directive)
        elif directive.startswith("#else") and stack:
            stack[-1] = not stack[-1]
        elif directive.startswith("#endif") and stack:
            stack.pop()
        elif any(stack):
            skipped.add(number)
    return skipped


def masked(text):
    """The file with comments, preprocessor lines and literal contents blanked,
    newlines kept, so that every offset still points into the original."""
    out = list(text)
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and text[i:].lstrip(" \t").startswith("#"):
            # A preprocessor line up to its end (not its continuations: a
            # macro body is code).
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            i = j
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if out[k] != "\n":
                    out[k] = " "
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            for k in range(i + 1, min(j, n)):
                out[k] = " "
            i = j + 1
        else:
            i += 1
    return "".join(out)


def call_arguments(code, open_paren):
    """Spans of the complete top-level arguments after an opening bracket."""
    spans, depth, start = [], 0, open_paren + 1
    for k in range(open_paren + 1, len(code)):
        ch = code[k]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            if depth == 0:
                spans.append((start, k))
                return spans
            depth -= 1
        elif ch == "," and depth == 0:
            spans.append((start, k))
            start = k + 1
    return spans  # the call goes on past the line: the complete ones only


def line_mutants(original, code):
    """(kind, mutated line) for one line, given its masked copy."""
    found = []
    for pattern, replacements in SWAPS:
        for m in re.finditer(pattern, code):
            for r in replacements:
                found.append((f"'{m.group(0).strip() or m.group(0)}'->'{r.strip()}'",
                              original[:m.start()] + r + original[m.end():]))
    for m in NUMBER.finditer(code):
        value = m.group(1)
        for delta in (1, -1):
            if "." in value:
                changed = repr(float(value) + delta)
            else:
                changed = str(int(value) + delta)
            found.append((f"{value}{delta:+d}", original[:m.start(1)] + changed + original[m.end(1):]))
    for m in CALL.finditer(code):
        for index, (a, b) in enumerate(call_arguments(code, m.end() - 1)):
            if code[a:b].strip() not in NOTHING:
                found.append((f"{m.group(1)} argument {index + 1} dropped",
                              original[:a] + ("{}" if index == 0 else " {}") + original[b:]))
    stripped = code.strip()
    if stripped.endswith(";") and not stripped.startswith("}"):
        found.append(("statement deleted", "\n"))
    seen, unique = set(), []
    for kind, text in found:
        if text != original and text not in seen:
            seen.add(text)
            unique.append((kind, text))
    return unique


def all_mutants(files, lines):
    for path in files:
        text = path.read_text()
        code = masked(text)
        originals = text.splitlines(keepends=True)
        codes = code.splitlines(keepends=True)
        elsewhere = other_platform_lines(text)
        offset = 0
        for number, (original, masked_line) in enumerate(zip(originals, codes), 1):
            if number in elsewhere or (lines and not (lines[0] <= number <= lines[1])):
                offset += len(original)
                continue
            for kind, mutated in line_mutants(original, masked_line):
                if not mutated.endswith("\n") and original.endswith("\n"):
                    mutated += "\n"
                shown = mutated.strip() or original.strip()
                yield path, number, kind, text[:offset] + mutated + text[offset + len(original):], shown
            offset += len(original)


# A survivor as listed: `  path:line: kind: mutated line`.
SURVIVOR = re.compile(r"^\s*([\w./-]+):\d+: (.+?): (.*)$")


def identity(path, kind, mutated):
    """A mutant by file, kind and code (comments left out), so that it is
    found again after the lines above it moved or its comment changed."""
    code = re.sub(r"/\*.*?(\*/|$)|//.*$", "", mutated)
    return path, kind, " ".join(code.split())


def build(build_dir):
    return subprocess.run(["cmake", "--build", str(build_dir), "--target", "jupo_lightprofile"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def test_commands(build_dir):
    commands = []
    for name in TEST_PROGRAMS:
        program = build_dir / "tests" / name
        if program.exists():
            commands.append([str(program), "--gtest_fail_fast", "--gtest_brief=1"])
    # The export check as the build defines it.
    commands.append(["ctest", "--test-dir", str(build_dir), "--no-tests=error", "-R",
                     "^library_exports_exactly_its_entries$"])
    return commands


def run_tests(commands, jobs, timeout, env):
    """Name of the first failing program, or None when every one passes."""
    pending = list(commands)
    running = []
    deadline = time.monotonic() + timeout
    failed = None
    try:
        while (pending or running) and failed is None:
            while pending and len(running) < jobs:
                command = pending.pop(0)
                running.append((command, subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                                          stderr=subprocess.DEVNULL, env=env,
                                                          start_new_session=True)))
            time.sleep(0.005)
            for command, process in list(running):
                status = process.poll()
                if status is None:
                    continue
                running.remove((command, process))
                if status != 0:
                    failed = Path(command[0]).name if status > 0 else f"{Path(command[0]).name} (signal)"
            if time.monotonic() > deadline and failed is None:
                failed = "timeout"
    finally:
        for _, process in running:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build", help="configured build folder (default: build)")
    parser.add_argument("--files", nargs="*", help="files to mutate (default: src/*.cpp host/*.h host/*.cpp)")
    parser.add_argument("--lines", help="only this line range, as FIRST-LAST")
    parser.add_argument("--jobs", type=int, default=4, help="test programs at once (default 4)")
    parser.add_argument("--timeout", type=float, default=30, help="seconds for all tests of one mutant")
    parser.add_argument("--list", action="store_true", help="list the mutants, build and run nothing")
    parser.add_argument("-v", "--verbose", action="store_true", help="one line per mutant")
    parser.add_argument("--retry", help="only the survivors listed in this earlier output")
    parser.add_argument("--known", default=str(ROOT / "tools" / "mutate_equivalent.txt"),
                        help="survivors known to be equivalent, with the reason (default: "
                             "tools/mutate_equivalent.txt)")
    args = parser.parse_args()

    build_dir = (ROOT / args.build).resolve()
    if args.files:
        files = [(ROOT / f).resolve() for f in args.files]
    else:
        files = sorted((ROOT / "src").glob("*.cpp")) + sorted((ROOT / "host").glob("*.h")) + \
                sorted((ROOT / "host").glob("*.cpp"))
    lines = tuple(int(x) for x in args.lines.split("-")) if args.lines else None
    mutants = list(all_mutants(files, lines))
    if args.retry:
        wanted = set()
        for line in Path(args.retry).read_text().splitlines():
            m = SURVIVOR.match(line)
            if m:
                wanted.add(identity(m.group(1), m.group(2), m.group(3)))
        mutants = [x for x in mutants if identity(str(x[0].relative_to(ROOT)), x[2], x[4]) in wanted]
    known = {}
    if Path(args.known).exists():
        for line in Path(args.known).read_text().splitlines():
            entry, _, reason = line.partition("  # ")
            m = SURVIVOR.match(entry)
            if m:
                known[identity(m.group(1), m.group(2), m.group(3))] = reason.strip()
    if args.list:
        for path, number, kind, _, mutated in mutants:
            print(f"{path.relative_to(ROOT)}:{number}: {kind}: {mutated}")
        print(f"{len(mutants)} mutants")
        return 0

    originals = {path: path.read_bytes() for path in files}

    def restore(*_):
        for path, data in originals.items():
            if path.read_bytes() != data:
                path.write_bytes(data)

    def interrupted(signum, _frame):
        restore()
        build(build_dir)
        sys.exit(128 + signum)

    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGTERM, interrupted)

    if not build(build_dir):
        print("the unmutated library does not build", file=sys.stderr)
        return 2
    commands = test_commands(build_dir)
    scratch = tempfile.mkdtemp(prefix="jupo_mutate_")
    env = dict(os.environ, TMPDIR=scratch)
    if run_tests(commands, args.jobs, args.timeout * 4, env):
        print("the tests fail without a mutant", file=sys.stderr)
        shutil.rmtree(scratch, ignore_errors=True)
        return 2

    survivors, equivalent, killed, broken = [], [], 0, 0
    start = time.monotonic()
    try:
        for count, (path, number, kind, text, mutated) in enumerate(mutants, 1):
            where = f"{path.relative_to(ROOT)}:{number}"
            try:
                path.write_text(text)
                if not build(build_dir):
                    broken += 1
                    verdict = "does not compile"
                else:
                    failed = run_tests(commands, args.jobs, args.timeout, env)
                    if failed:
                        killed += 1
                        verdict = f"killed by {failed}"
                    else:
                        line = f"{where}: {kind}: {mutated}"
                        reason = known.get(identity(str(path.relative_to(ROOT)), kind, mutated))
                        if reason is None:
                            survivors.append(line)
                            verdict = "SURVIVED"
                        else:
                            equivalent.append(f"{line}  # {reason}")
                            verdict = "survived, known equivalent"
            finally:
                path.write_bytes(originals[path])
            if args.verbose or verdict == "SURVIVED":
                print(f"[{count}/{len(mutants)}] {where}: {kind}: {verdict}", flush=True)
    finally:
        restore()
        build(build_dir)
        shutil.rmtree(scratch, ignore_errors=True)

    minutes = (time.monotonic() - start) / 60
    print(f"\n{len(mutants)} mutants in {minutes:.1f} min: {killed} killed, {broken} do not compile, "
          f"{len(equivalent)} known equivalent, {len(survivors)} survived")
    if equivalent:
        print("known equivalent:")
        for line in equivalent:
            print("  " + line)
    if survivors:
        print("survived:")
        for line in survivors:
            print("  " + line)
    changed = [str(path) for path, data in originals.items() if path.read_bytes() != data]
    if changed:
        print("not restored (use `git checkout`): " + " ".join(changed), file=sys.stderr)
        return 2
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
