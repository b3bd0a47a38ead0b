"""Runs the file-replacing tests of file_util_test under strace and checks
the order of the system calls of every replacement: the temporary is
flushed before it is renamed over the target, and the folder is flushed
after the rename (else a power cut may leave an empty or old file)."""

import os
import re
import subprocess
import sys
import tempfile


def untraced_leak_check():
    """The environment for the test binary: a sanitizer build's leak check
    cannot run under a tracer."""
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return env


def main(binary):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as trace:
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat,fsync,rename,close", "-o", trace.name, binary,
                        "--gtest_filter=FileUtilTest.WriteFileReplacesWholeOrNotAtAll:FileUtilTest.CopyFileReplaces*"
                        ":FileUtilTest.WritePrivateFileIsTheOwnersAlone"],
                       check=True, stdout=subprocess.DEVNULL, env=untraced_leak_check())
        calls = [re.sub(r"^\d+\s+", "", line) for line in trace.read().splitlines()]
    temporary_fd = {}   # fd -> temporary path, while open
    flushed = set()     # temporaries flushed before their close
    replacements = 0
    for i, call in enumerate(calls):
        m = re.match(r'openat\(AT_FDCWD, "([^"]*\.copy-[^"]*)", .*O_CREAT.*\) = (\d+)', call)
        if m:
            temporary_fd[m.group(2)] = m.group(1)
            continue
        m = re.match(r"fsync\((\d+)\)\s+= 0", call)
        if m and m.group(1) in temporary_fd:
            flushed.add(temporary_fd[m.group(1)])
            continue
        m = re.match(r"close\((\d+)\)", call)
        if m:
            temporary_fd.pop(m.group(1), None)
            continue
        m = re.match(r'rename\("([^"]*\.copy-[^"]*)", "([^"]*)"\) = 0', call)
        if m:
            replacements += 1
            if m.group(1) not in flushed:
                sys.exit("renamed before it was flushed: " + call)
            folder = m.group(2).rsplit("/", 1)[0]
            after = "\n".join(calls[i + 1:i + 4])
            opened = re.search(r'openat\(AT_FDCWD, "%s", [^)]*O_DIRECTORY[^)]*\) = (\d+)' % re.escape(folder), after)
            if not opened or not re.search(r"fsync\(%s\)\s+= 0" % opened.group(1), after):
                sys.exit("folder not flushed after " + call + "\n" + after)
    if replacements < 3:
        sys.exit("only %d replacements seen" % replacements)
    print("%d replacements, each flushed before its rename and its folder after" % replacements)


if __name__ == "__main__":
    main(sys.argv[1])
