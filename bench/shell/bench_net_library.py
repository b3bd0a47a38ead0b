"""The pages' network library, as ratios against baselines measured in the
same run, in the real client under Xvfb against the local API service:

    /usr/bin/python3 bench/shell/bench_net_library.py [build/release] [calls]

1. Unary calls one after another (the test method Delay with 0 ms) through
   `Net.GRPC` against the page calling the `Grpc` object directly: the cost
   of headers and wrappers per call (mean per round, median of 5 rounds).
2. The page's responsiveness while a connection fails (a closed port, up to
   5 s of waiting): the longest gap of a 20 ms page timer during
   `Net.CreateGRPC` (connecting on a worker) against calling "connect" on
   the script thread."""

import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from bench_short import full_or_short  # noqa: E402
from loopback_service import ApiService  # noqa: E402
from quillmar_gui import Session  # noqa: E402
from test_pages import BOOTED  # noqa: E402

SCRIPT = BOOTED + """
const ADDRESS = %(address)s, CALLS = %(calls)d;
w.Net.PROTOS['api_test.proto'] = %(test_proto)s;
let connected = false;
w.Net.CreateGRPC(ADDRESS, () => { connected = true; });
if (!await until(() => connected)) throw new Error('no connection');
const request = {method: '/appApi.test.Test/Delay', requestName: 'appApi.test.DelayRequest', request: {ms: 0, text: 'x'},
                 responseName: 'appApi.test.DelayReply'};
const raw = w.view.Grpc_create(w.Net.PROTOS);
raw.connect({url: ADDRESS});
const headers = {publickey: '123456', requestid: '12345', sign: raw.sign('12345612345'), 'grpc-accept-encoding': 'zstdcompressor'};
// The page's clock counts whole milliseconds: each figure is the mean of a
// round of CALLS calls one after another.
const round = async (send) => {
  const t = performance.now();
  for (let i = 0; i < CALLS; i++)
    await new Promise((resolve, reject) => send({...request, success: resolve, error: (m, s) => reject(new Error(String(m) + ' ' + s))}));
  return (performance.now() - t) / CALLS;
};
const sendDirect = o => raw.request({...o, headers, timeout: 10000});
const sendLibrary = o => w.Net.GRPC(o);
await round(sendDirect);   // warm-up
const direct = [], library = [];
for (let k = 0; k < 5; k++) { direct.push(await round(sendDirect)); library.push(await round(sendLibrary)); }
// the longest gap of a 20 ms timer while a connection fails
const gaps = async (run) => {
  let last = performance.now(), longest = 0;
  const timer = setInterval(() => { const now = performance.now(); longest = Math.max(longest, now - last); last = now; }, 20);
  await run();
  clearInterval(timer);
  return Math.max(longest, performance.now() - last);
};
const viaWorker = await gaps(async () => {
  w.Net.CreateGRPC('127.0.0.1:1', () => {});
  await until(() => w.CTip.showing() === 'normal', 10000);
  w.CTip.hiddenTip();
});
const onScriptThread = await gaps(async () => {
  await new Promise(r => setTimeout(r, 100));
  w.view.Grpc_create(w.Net.PROTOS).connect({url: '127.0.0.1:1'});
  await new Promise(r => setTimeout(r, 100));
});
return {direct, library, viaWorker, onScriptThread};
"""


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else full_or_short(300, 10)
    os.environ["QM_BIN_DIR"] = os.path.join(os.path.abspath(build), "bin")
    test_protos = os.path.join(ROOT, "tests", "grpc-bridge", "proto")
    with open(os.path.join(test_protos, "api_test.proto")) as f:
        test_proto = f.read()
    with ApiService(os.path.join(ROOT, "resources", "res", "proto"), test_protos) as service:
        with Session(name="bench-net-library") as s:
            script = SCRIPT % {"address": json.dumps(service.address), "calls": calls, "test_proto": json.dumps(test_proto)}
            r, _, _, _ = s.run_client(script, timeout=120)
    for name in ("direct", "library"):
        print("%-8s unary call, mean of %d in a row: median of 5 rounds %.3f ms (rounds %s)" % (
            name, calls, statistics.median(r[name]), ", ".join("%.3f" % x for x in r[name])))
    print("Net.GRPC against the Grpc object: x%.2f" % (statistics.median(r["library"]) / statistics.median(r["direct"])))
    print("longest page-timer gap while a connection fails: Net.CreateGRPC %.0f ms, connect on the script thread %.0f ms"
          " (x%.3f)" % (r["viaWorker"], r["onScriptThread"], r["viaWorker"] / r["onScriptThread"]))


if __name__ == "__main__":
    main()
