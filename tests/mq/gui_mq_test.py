"""MsgQueue in the real client page: the online configuration's ALIMQ
"learn_record" settings from the local api-service, "MQ_create" with them,
a record sent through "threadTask" to the mq-service stand-in, and the
page's "success"."""

import base64
import json
import os
import sys
import tempfile
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "gui"))
from loopback_service import ApiService, LoopbackService  # noqa: E402
from quillmar_gui import Session  # noqa: E402


PAGE_SCRIPT = """
const ADDRESS = %s;
const RECORD = new Uint8Array(%s);
const bytes = async name => new Uint8Array(await (await fetch('this://db/proto/' + name)).arrayBuffer());
const g = view.Grpc_create({'app_api.proto': await bytes('app_api.proto'), 'struct.proto': await bytes('struct.proto')});
const headers = {publickey: '123456', requestid: '1', sign: g.sign('123456' + '1'), 'grpc-accept-encoding': 'zstdcompressor'};
g.connect({url: ADDRESS});
const answer = await new Promise((resolve, reject) => g.request({url: ADDRESS, method: '/appApi.Engine/OnlineConfig',
  headers, requestName: 'appApi.OnlineConfigRequest', request: {appId: 6, client: 'windows', env: 'production', version: 1},
  responseName: 'appApi.OnlineConfigResponse', timeout: 10000, success: resolve, error: reject}));
g.destroy();
const online = JSON.parse(answer.config);
const settings = {...JSON.parse(online.ALIMQ).learn_record, tag: '1.0.7', sendTimeout: 5000};
const mq = view.MQ_create(settings);
const events = [];
const options = {data: RECORD};
const sent = new Promise(resolve => {
  options.success = (a, b) => { events.push(['success', String(a), b]); resolve(); };
  options.error = (a, b) => { events.push(['error', String(a), b]); resolve(); };
});
view.threadTask(mq, 'send', options);
await sent;
const refused = new Promise(resolve => {
  const bad = view.MQ_create({...settings, secretKey: 'wrong'});
  view.threadTask(bad, 'send', {data: RECORD, success: (a, b) => resolve(['success', String(a), b]),
                                error: (a, b) => resolve(['error', String(a), b])});
});
events.push(await refused);
return {events, endpoint: settings.endpoint, topic: settings.topic, requestId: options.requestId, destroyed: mq.destroy()};
"""


class MqPageTest(unittest.TestCase):
    def test_record_sent_from_the_page(self):
        bin_dir = os.environ["QM_BIN_DIR"]
        mq = LoopbackService([os.path.join(bin_dir, "mq-service")])
        with open(os.environ["QM_ENGINE_DATA"]) as f:
            data = json.load(f)
        for entry in data["OnlineConfig"]["config"]["ALIMQ"].values():
            entry["endpoint"] = "http://" + mq.address
        record = list(range(256)) * 3
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            json.dump(data, f)
        api = None
        try:
            api = ApiService(proto_dir=os.environ["QM_PROTO_DIR"], data=f.name)
            with Session(name="mq-page") as s:
                result, proc, out, err = s.run_client(
                    PAGE_SCRIPT % (json.dumps(api.address), json.dumps(record)), timeout=60)
            with urllib.request.urlopen("http://%s/records?topic=learn_record" % mq.address) as r:
                records = json.load(r)
        finally:
            if api:
                api.close()
            mq.close()
            os.unlink(f.name)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(result["endpoint"], "http://" + mq.address)
        self.assertEqual(result["events"][0], ["success", "0", 0])
        self.assertEqual(result["events"][1][0], "error")
        self.assertTrue(result["events"][1][1].startswith("SignatureDoesNotMatch:"), result["events"][1])
        self.assertEqual(result["events"][1][2], -1)
        self.assertIsInstance(result["requestId"], int)
        self.assertEqual(result["destroyed"], 0)
        self.assertEqual(len(records["messages"]), 1)
        message = records["messages"][0]
        self.assertEqual(base64.b64decode(message["payload"]), bytes(record))
        self.assertEqual(message["tag"], "1.0.7")


if __name__ == "__main__":
    unittest.main()
