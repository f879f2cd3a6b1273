#!/usr/bin/env python3
"""Runs the examples of the test tool's manual (testtool/README.md) on a fresh testbed laptop of one
module model, as a new user follows the manual in one terminal, and compares what each command
prints with what the manual shows under it.

An example is a fenced block whose info string holds the word "example" and the models it runs on
(or "all"): ```sh example K414 K416. The block named "example setup" sets the station up: it is run
first, with the laptop folder /tmp/station put in a folder of the test's own and the laptop
wendrick-k414 replaced by the model's laptop. In a block a line "$ COMMAND" is a command; the lines
under it, up to the next command, are what it prints (standard output and standard error
together). A line "..." stands for any number of lines, and "..." inside a line for any text;
line ends and blanks at the end of a line do not count, nor do empty lines at the end.
Exit code 0: every example printed what the manual shows; 1: one did not (each difference named);
2: the manual holds no example for the model, or this script was called wrongly.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

LAPTOPS = {"K414": "wendrick-k414", "K416": "wendrick-k416", "K412": "k412", "P270": "p270"}
MARK = "@@manual-example-end@@"


class Command:
    def __init__(self, block_line, text):
        self.block_line = block_line  # line of the manual the command stands on
        self.text = text
        self.expected = []


def read_examples(readme, model):
    """The setup block's commands and every other example's commands for the model, in order."""
    setup, examples = [], []
    lines = open(readme, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        fence = re.match(r"^```+\s*(\S.*)$", lines[i])
        if not fence or "example" not in fence.group(1).split():
            i += 1
            continue
        words = fence.group(1).split()
        is_setup = "setup" in words
        runs_here = is_setup or "all" in words or model in words
        commands = []
        i += 1
        while i < len(lines) and not lines[i].startswith("```"):
            if lines[i].startswith("$ "):
                commands.append(Command(i + 1, lines[i][2:]))
            elif commands:
                commands[-1].expected.append(lines[i])
            i += 1
        i += 1
        if runs_here:
            (setup if is_setup else examples).extend(commands)
    return setup, examples


def line_matches(pattern, line):
    parts = [re.escape(p) for p in pattern.rstrip().split("...")]
    return re.fullmatch(".*".join(parts), line.rstrip()) is not None


def output_matches(expected, actual):
    """Line by line, "..." alone matching any number of lines."""
    def trimmed(lines):
        lines = [l.rstrip("\r") for l in lines]
        while lines and not lines[-1].strip():
            lines.pop()
        return lines

    expected, actual = trimmed(expected), trimmed(actual)

    def match(e, a):
        if e == len(expected):
            return a == len(actual)
        if expected[e].strip() == "...":
            return any(match(e + 1, k) for k in range(a, len(actual) + 1))
        return a < len(actual) and line_matches(expected[e], actual[a]) and match(e + 1, a + 1)

    return match(0, 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--bin", required=True, help="the build's bin folder (the testbed command)")
    parser.add_argument("--model", required=True, choices=sorted(LAPTOPS))
    args = parser.parse_args()

    setup, examples = read_examples(args.readme, args.model)
    if not setup or not examples:
        print(f"{args.readme}: no setup block or no example for {args.model}")
        return 2

    work = tempfile.mkdtemp(prefix=f"manual-{args.model}-")
    station = os.path.join(work, "station")
    commands = setup + examples
    script = ["exec 2>&1", "set +e"]
    for command in commands:
        text = command.text
        if command in setup:
            text = text.replace("/tmp/station", station).replace("wendrick-k414", LAPTOPS[args.model])
        script.append(text)
        script.append(f"printf '\\n{MARK}\\n'")
    env = dict(os.environ)
    env["PATH"] = os.path.abspath(args.bin) + os.pathsep + env.get("PATH", "")
    env.pop("TESTBED_ROOT", None)
    env.pop("TESTBED_TIME_SCALE", None)
    try:
        run = subprocess.run(["bash", "-c", "\n".join(script)], cwd=work, env=env, stdout=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, timeout=540)
        outputs = run.stdout.decode("utf-8", "replace").split("\n" + MARK + "\n")
    finally:
        subprocess.run([os.path.join(args.bin, "testbed"), "--root", station, "down"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)

    failures = 0
    for index, command in enumerate(commands):
        printed = outputs[index].split("\n") if index < len(outputs) else ["(the script ended before this command)"]
        # The setup's own laptop folder and laptop stand in the output as the manual's.
        compared = printed
        if command in setup:
            compared = [l.replace(station, "/tmp/station").replace(LAPTOPS[args.model], "wendrick-k414")
                        for l in printed]
        if output_matches(command.expected, compared):
            continue
        failures += 1
        print(f"{args.readme}:{command.block_line}: {args.model}: $ {command.text}")
        print("  the manual shows:")
        for line in command.expected:
            print("    | " + line)
        print("  it printed:")
        for line in compared:
            print("    | " + line.rstrip("\r"))
    print(f"{args.model}: {len(commands)} commands, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
