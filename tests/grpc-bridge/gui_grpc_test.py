"""Grpc in the real client page: "Grpc_create" with the message definitions
read from "this://db/proto/", "connect", then "OnlineConfig" from the local
api-service, its answer reaching the page's handlers."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "gui"))
from loopback_service import ApiService  # noqa: E402
from quillmar_gui import Session  # noqa: E402


PAGE_SCRIPT = """
const ADDRESS = %s;
const bytes = async name => new Uint8Array(await (await fetch('this://db/proto/' + name)).arrayBuffer());
const protos = {'app_api.proto': await bytes('app_api.proto'), 'struct.proto': await bytes('struct.proto')};
const g = view.Grpc_create(protos);
const events = [];
const on = tag => ({
  success: (a, b) => events.push([tag, 'success', typeof a === 'object' ? a : String(a), b]),
  error: (a, b) => events.push([tag, 'error', String(a), b]),
  complete: (a, b) => events.push([tag, 'complete', a, b]),
});
const connected = g.connect({url: ADDRESS, ...on('connect')});
const headers = {publickey: '123456', requestid: '12345', sign: g.sign('123456' + '12345'),
                 'grpc-accept-encoding': 'zstdcompressor'};
const call = extra => ({url: ADDRESS, method: '/appApi.Engine/OnlineConfig', headers,
                        requestName: 'appApi.OnlineConfigRequest',
                        request: {appId: 6, client: 'windows', env: 'production', version: 1},
                        responseName: 'appApi.OnlineConfigResponse', timeout: 10000, ...extra});
const done = new Promise(resolve => {
  const handlers = on('async');
  g.request(call({...handlers, complete: (a, b) => { handlers.complete(a, b); resolve(); }}));
});
const beforeAnswer = events.length;
await done;
g.request(call({async: false, ...on('blocking')}));
let thrown = '';
try { g.request({method: '/appApi.Engine/OnlineConfig'}); } catch (e) { thrown = e.message; }
const status = g.getStatus();
g.destroy();
let afterDestroy = '';
try { g.getStatus(); } catch (e) { afterDestroy = e.message; }
return {connected, beforeAnswer, events, thrown, status, afterDestroy};
"""


class GrpcPageTest(unittest.TestCase):
    def test_online_config_from_the_page(self):
        service = ApiService(proto_dir=os.environ["QM_PROTO_DIR"])
        try:
            with Session(name="grpc-page") as s:
                result, proc, out, err = s.run_client(PAGE_SCRIPT % json.dumps(service.address), timeout=40)
        finally:
            service.close()
        self.assertEqual(proc.returncode, 0, err)
        self.assertTrue(result["connected"])
        self.assertEqual(result["beforeAnswer"], 1)  # only connect's event before the answer
        events = result["events"]
        self.assertEqual([e[:2] for e in events], [
            ["connect", "success"], ["async", "success"], ["async", "complete"],
            ["blocking", "success"], ["blocking", "complete"]])
        self.assertEqual(events[0][2:], ["", 0])
        for answer in (events[1], events[3]):
            config = json.loads(answer[2]["config"])
            self.assertEqual(config["BASE_API"], service.address)
            self.assertEqual(answer[3], 0)
        self.assertEqual(events[2][2:], [None, 0])
        self.assertEqual(result["thrown"], "request headers error")
        self.assertEqual(result["status"], 2)
        self.assertEqual(result["afterDestroy"], "invalid instance")


if __name__ == "__main__":
    unittest.main()
