"""Pressing an English course in the course centre to its first word shown
on the recognition screen, in the real client under Xvfb against the local
services and the sample packages, against the start-page figure measured
in the same run:

    /usr/bin/python3 bench/english/bench_course_open.py [build/release] [runs]

Baseline: the former placeholder start page (QUILLMAR-start-page.exe), from
just before it is spawned to that page's load. The course figure is measured
in the page, from the click on the course tile to the first word in the
lesson screen; the pupil closes the course between runs (the second and
later entries take the course data from the learning cache). Median of the
runs, with the range."""

import json
import os
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(ROOT, "bench", "startup"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from bench_short import full_or_short  # noqa: E402
from startup_bench import LOADED_SCRIPT, measure, script_file  # noqa: E402

BODY = """
const times = [];
for (let i = 0; i < %d; i++) {
  const tile = box('小学英语 三年级上册').querySelectorAll('.course')[0];
  const start = performance.now();
  tile.click();
  await until(() => { const el = w.document.querySelector('.rec-word'); return el && el.textContent !== ''; }, 60000);
  times.push(performance.now() - start);
  w.document.querySelector('#module-Learn .learn-close').click();
  await until(() => popup() && popup().name === 'normal', 10000);
  press('退出');
  await until(() => w.Framework.currentModule === 'English' && page() && page().querySelectorAll('.package').length > 0
                    && w.CTip.showing() === null, 30000);
}
return times;
"""


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else full_or_short(5, 1)
    os.environ["QM_BIN_DIR"] = os.path.join(build, "bin")
    from test_english_centre import CENTRE, centre_fixture
    from loopback_service import ApiService

    loaded = script_file(LOADED_SCRIPT)
    try:
        with centre_fixture() as f:
            packages = f.packages(lambda ps: [c.update(detail={"st_before": 60, "before": {"10_1001": 50}})
                                              for p in ps for c in p["courseLists"]])
            with ApiService(courses=f.courses.name) as service, f.session("bench-course", service) as s:
                for p in packages:
                    f.install(s, p)
                result, proc, out, err = s.run_client(CENTRE + BODY % runs, timeout=300)
                if not isinstance(result, list):
                    raise RuntimeError("the course did not open: " + err[-2000:])
                env = dict(s.env(WEBKIT_DISABLE_COMPOSITING_MODE=1), QUILLMAR_TEST_SCRIPT=loaded,
                           QUILLMAR_TEST_TIMEOUT="600")
                baseline = [measure(s, [os.path.join(build, "bin", "QUILLMAR-start-page.exe")], env, s.workdir)[0] * 1000
                            for _ in range(runs)]
    finally:
        os.unlink(loaded)
    first, later = result[0], result[1:] or result
    base = statistics.median(baseline)
    print(f"course pressed to first word over {runs} entries; baseline: the former start page, start to load")
    print(f"{'figure':<40}{'QUILLMAR':>12}{'baseline':>12}{'ratio':>8}")
    for label, v in (("first entry (ms)", first), ("later entries, median (ms)", statistics.median(later))):
        print(f"{label:<40}{v:>12.1f}{base:>12.1f}{v / base:>8.2f}")
    print(f"(ranges: later entries {min(later):.0f}-{max(later):.0f}, baseline {min(baseline):.0f}-{max(baseline):.0f} ms)")


if __name__ == "__main__":
    main()
