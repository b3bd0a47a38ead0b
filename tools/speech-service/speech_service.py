#!/usr/bin/env python3
"""speech-service: the local stand-in of the speech service, for the client
and its tests. Loopback only.

    speech_service.py [--port N] [--delay-ms N] [--asr-text TEXT] [--stop-on-eof]

GET /api/tts/say with a form body (multipart or URL-encoded, field "text"): a WAV of the text spoken by
espeak-ng (a 440 Hz tone of 0.3 s when espeak-ng is missing). The texts
"busy" and "no-such-voice" answer 500 "busy" and 404 with no body; the
text "cut-off" announces a WAV and closes the connection halfway through it.
GET /api/tts/asr with the audio as body: the fixed text (default
"hello world"); an empty body answers 400 "no audio", the body "cut-off"
an answer cut off halfway.
Every answer waits --delay-ms first. The first line printed is
"speech-service listening on 127.0.0.1:PORT". The client sends its
requests as GET with a body, which Python's server reads like any other.
"""
import argparse
import email.parser
import email.policy
import io
import math
import shutil
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
import wave
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def tone_wav(seconds=0.3, rate=16000):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / rate)))
                          for i in range(int(seconds * rate)))
        w.writeframes(frames)
    return out.getvalue()


def finished_wav(data):
    """espeak-ng writes to a pipe with unknown sizes: put the real ones in."""
    data = bytearray(data)
    data[4:8] = struct.pack("<I", len(data) - 8)
    at = data.find(b"data", 12)
    if at >= 0:
        data[at + 4:at + 8] = struct.pack("<I", len(data) - at - 8)
    return bytes(data)


def spoken_wav(text):
    if shutil.which("espeak-ng"):
        done = subprocess.run(["espeak-ng", "--stdout", "--", text], capture_output=True, timeout=30)
        if done.returncode == 0 and done.stdout.startswith(b"RIFF"):
            return finished_wav(done.stdout)
    return tone_wav()


def form_field(content_type, body, name):
    """A field of a multipart or URL-encoded form body; empty when absent."""
    if content_type.startswith("multipart/form-data"):
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
        for part in message.iter_parts():
            if part.get_param("name", header="content-disposition") == name:
                return part.get_payload(decode=True).decode("utf-8", "replace")
        return ""
    form = urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True)
    return form.get(name, [""])[0]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def cut_off(self, body):
        """Announces the whole body, sends half of it and closes."""
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[: len(body) // 2])
        self.wfile.flush()
        self.close_connection = True

    def do_GET(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        time.sleep(self.server.delay)
        path = self.path.split("?", 1)[0]
        if path == "/api/tts/say":
            text = form_field(self.headers.get("Content-Type", ""), body, "text")
            if text == "busy":
                return self.answer(500, b"busy")
            if text == "no-such-voice":
                return self.answer(404)
            if text == "cut-off":
                return self.cut_off(spoken_wav("cut off halfway"))
            return self.answer(200, spoken_wav(text), "audio/wav")
        if path == "/api/tts/asr":
            if not body:
                return self.answer(400, b"no audio")
            if body == b"cut-off":
                return self.cut_off(b"recognised text " * 400)
            return self.answer(200, self.server.asr_text.encode("utf-8"))
        return self.answer(404, b"not found")

    do_POST = do_GET


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--asr-text", default="hello world")
    parser.add_argument("--stop-on-eof", action="store_true")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.delay = args.delay_ms / 1000.0
    server.asr_text = args.asr_text
    print(f"speech-service listening on 127.0.0.1:{server.server_address[1]}", flush=True)
    if args.stop_on_eof:
        def wait_for_eof():
            sys.stdin.buffer.read()
            server.shutdown()
        threading.Thread(target=wait_for_eof, daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
