"""A pupil's history as the services keep it: learning records stored in
the spool folder that the message-queue stand-in fills and the API
stand-in reads (docs/api-service.md, "A pupil's own work"), each encoded
by protoc from its text form, so the API folds them in as if the client
had sent them on those days."""

import datetime
import os
import subprocess

PROTO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "res", "proto")


def day_text(days_ago, hour=10):
    """"YYYY-MM-DD HH:00:00" of the local day `days_ago` days before today."""
    day = datetime.date.today() - datetime.timedelta(days=days_ago)
    return "%s %02d:00:00" % (day.isoformat(), hour)


def write_records(folder, user_id, texts, first=1):
    """Stores each text-form `mqComsumerV1.Record` (user_id added) as
    "<n>-<user id>.record", n counting from `first`."""
    os.makedirs(folder, exist_ok=True)
    for n, text in enumerate(texts, start=first):
        data = subprocess.run(["protoc", "--proto_path", PROTO_DIR, "--encode=mqComsumerV1.Record", "learn_record.proto"],
                              input=("user_id: %d %s" % (user_id, text)).encode(), capture_output=True, check=True).stdout
        with open(os.path.join(folder, "%d-%d.record" % (n, user_id)), "wb") as f:
            f.write(data)
