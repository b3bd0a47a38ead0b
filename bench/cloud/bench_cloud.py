"""Learning records drained from a backlog of 1,000 to the message-queue
stand-in, in the real client under Xvfb: records per second through `Cloud`
(one in flight, each record the queue took noted beside the saved queue)
against the same payloads sent one at a time through the `MsgQueue` object
directly in the same page. Also the time to queue 1,000 records with
`Cloud.send`, and how many calls from the page to native code each queued
record costs. Needs the release build (QM_BIN_DIR, default
build/release/bin)."""

import json
import os
import sys
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
os.environ.setdefault("QM_BIN_DIR", os.path.join(ROOT, "build", "release", "bin"))
from bench_short import full_or_short  # noqa: E402
from loopback_service import ApiService  # noqa: E402
from test_cloud import CLOUD, cloud_session, engine_data, mq_service  # noqa: E402

N = full_or_short(1000, 20)
SCRIPT = CLOUD + """
const N = %d;
// every call the page makes on the native record queue, by method
const calls = {};
const create = w.view.RecordQueue_create;
if (typeof create === 'function')
  w.view.RecordQueue_create = (...args) => {
    const q = create.apply(w.view, args);
    for (const m of ['open', 'push', 'sendFront', 'pending', 'sending', 'close']) {
      const f = q[m];
      q[m] = (...a) => { calls[m] = (calls[m] || 0) + 1; return f.apply(q, a); };
    }
    return q;
  };
await login();
const out = {};
const g = w.Net.GRPCHandle();
const payloads = Array.from({length: N}, (_, i) => g.valueToMsg(record(i), 'mqComsumerV1.Record'));
// the same payloads straight through the object, one at a time
const alimq = w.DataNotation.parse(w.Session.onlineConfig.ALIMQ);
const mq = w.view.MQ_create(Object.assign({}, alimq.learn_record, w.CONFIG.ALIMQ));
let t0 = performance.now();
let failed = 0;
for (const data of payloads)
  await new Promise(done => w.view.threadTask(mq, 'send', {data, success: done, error: () => { failed++; done(); }}));
out.direct = [N / ((performance.now() - t0) / 1000), failed];
// a backlog saved by an earlier session, loaded at the next start
const b64 = bytes => { let s = ''; for (const b of bytes) s += String.fromCharCode(b); return btoa(s); };
C.destroy();
w.File.write(w.QMRDATA_USER + 'pupil01/unsync_msg.data', JSON.stringify({message_list: payloads.map(b64), last_save_time: ''}));
t0 = performance.now();
C.init();
const drained = await until(() => C.pending() === 0, 600000);
out.cloud = [N / ((performance.now() - t0) / 1000), drained];
// queueing: each record converted, encoded and the queue saved
const before = Object.assign({}, calls);
t0 = performance.now();
for (let i = 0; i < N; i++) C.send(record(i));
out.queueMs = performance.now() - t0;
out.calls = Object.values(calls).reduce((a, b) => a + b, 0) - Object.values(before).reduce((a, b) => a + b, 0);
out.counted = typeof create === 'function';
await until(() => C.pending() === 0, 600000);
return out;
""" % N


def main():
    with mq_service() as mq:
        data = engine_data("http://" + mq.address)
        try:
            with ApiService(data=data) as api:
                with cloud_session("bench-cloud", api) as s:
                    result, proc, out, err = s.run_client(SCRIPT, timeout=900)
            with urllib.request.urlopen("http://%s/records?topic=learn_record" % mq.address) as r:
                arrived = len(json.load(r)["messages"])
        finally:
            os.unlink(data)
    direct, failed = result["direct"]
    cloud, drained = result["cloud"]
    print("direct MsgQueue sends: %.0f records/s (%d failed)" % (direct, failed))
    print("Cloud drain of a %d-record backlog: %.0f records/s%s, ratio %.2f of direct"
          % (N, cloud, "" if drained else " (NOT drained)", cloud / direct))
    print("Cloud.send of %d records (converted, queued, saved each): %.0f ms, %.2f ms a record, %.0f records/s"
          % (N, result["queueMs"], result["queueMs"] / N, N / (result["queueMs"] / 1000)))
    if result["counted"]:
        print("page-to-native calls per record queued: %.2f" % (result["calls"] / N))
    print("records at the stand-in: %d (expected %d)" % (arrived, 3 * N))
    print("figure: learning records through Cloud against direct MsgQueue sends: %.2fx (target >= 0.8); %.0f vs %.0f records/s"
          % (cloud / direct, cloud, direct))


if __name__ == "__main__":
    main()
