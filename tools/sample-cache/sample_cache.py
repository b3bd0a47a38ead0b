"""Sample files that take long to make (narrated videos, drawn pictures)
made once and copied afterwards. With QM_SAMPLE_CACHE naming a folder, the
first maker keeps what it made there under a digest of everything the files
are made from; later makers with the same inputs copy it. Without it, every
maker makes its files itself. The tests set it to a folder of their build,
where every test that installs sample courses would otherwise make the same
files again.

An entry is stored whole or not at all (a folder renamed into place), so a
maker killed half way, or two makers at once, leave no half entry."""

import hashlib
import os
import shutil
import tempfile


def digest_of(*parts):
    """A digest of texts, bytes and the contents of the files named by
    ("file", path) pairs."""
    h = hashlib.sha256()
    for part in parts:
        if isinstance(part, tuple) and len(part) == 2 and part[0] == "file":
            with open(part[1], "rb") as f:
                data = f.read()
            h.update(b"file %d\0" % len(data) + data)
        else:
            data = part if isinstance(part, bytes) else repr(part).encode("utf-8")
            h.update(b"part %d\0" % len(data) + data)
    return h.hexdigest()[:32]


def made_once(kind, digest, outputs, make):
    """Writes the files `outputs` (paths): copied from the cache entry
    <kind>-<digest> when there is one, else by make(), then kept there."""
    folder = os.environ.get("QM_SAMPLE_CACHE", "")
    if not folder:
        make()
        return
    entry = os.path.join(folder, "%s-%s" % (kind, digest))
    kept = [os.path.join(entry, str(n)) for n in range(len(outputs))]
    if all(os.path.isfile(k) for k in kept):
        for k, out in zip(kept, outputs):
            os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
            shutil.copyfile(k, out)
        return
    make()
    os.makedirs(folder, exist_ok=True)
    staging = tempfile.mkdtemp(prefix=".making-", dir=folder)
    try:
        for k, out in zip(kept, outputs):
            shutil.copyfile(out, os.path.join(staging, os.path.basename(k)))
        os.rename(staging, entry)
    except OSError:
        pass  # another maker kept the same files first
    finally:
        shutil.rmtree(staging, ignore_errors=True)
