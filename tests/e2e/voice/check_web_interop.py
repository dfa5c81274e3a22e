"""LiveKit's own web client (npm "livekit-client", headless Chromium) and the real
program in one voice room of the devserver. Runs inside a network namespace with
only loopback (run_web_interop.sh): Chromium cannot reach anything else.

Steps: Álvaro's program and the web participant hear each other (his tone syllables,
its 660 Hz tone); Lucía's program joins his scene and both the web participant
and Álvaro's members panel see her arrive; the devserver drops every voice
socket, Álvaro's program reconnects with its back-off and both hear each other
again."""

import base64
import hashlib
import hmac
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import wait_for  # noqa: E402
from check_voice import ALVARO, LUCIA, HEARD, Rig, join_scene, member_row  # noqa: E402

BUILD = os.environ["KALEIDRA_BUILD_DIR"]
SOURCE = os.environ["KALEIDRA_SOURCE_DIR"]
WORK = os.environ.get("KALEIDRA_E2E_WORK") or tempfile.mkdtemp()
UMD = os.path.join(SOURCE, "tests/devserver/voice/interop/node_modules/livekit-client/dist/livekit-client.umd.js")
PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_peer.html")
WEB = "web-1"


def livekit_token(identity, room):
    """An access token as the devserver's development key signs them."""
    def b64(data):
        return base64.urlsafe_b64encode(data).rstrip(b"=").decode()
    now = int(time.time())
    claims = {"iss": "devkey", "sub": identity, "name": "Navegador", "nbf": now - 10, "exp": now + 600,
              "video": {"room": room, "roomJoin": True, "canPublish": True, "canSubscribe": True}}
    head = b64(json.dumps({"alg": "HS256", "typ": "JWT"}).encode()) + "." + b64(json.dumps(claims).encode())
    return head + "." + b64(hmac.new(b"secret", head.encode(), hashlib.sha256).digest())


class WebPeer:
    """Serves the page and the client library, starts Chromium on it, keeps its last report."""

    def __init__(self, ws_url, token):
        self.status = {}
        peer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = UMD if self.path.startswith("/livekit-client.umd.js") else PAGE
                with open(path, "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.send_header("Content-Type", "text/javascript" if path == UMD else "text/html; charset=utf-8")
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                peer.status = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                self.send_response(200)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.http.serve_forever, daemon=True).start()
        query = urllib.parse.urlencode({"url": ws_url, "token": token})
        self.profile = tempfile.mkdtemp(dir=WORK, prefix="chromium-")
        self.chromium = subprocess.Popen(
            ["/usr/lib/chromium/chromium", "--headless=new", "--no-sandbox", "--no-first-run",
             "--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream",
             "--autoplay-policy=no-user-gesture-required", "--disable-dev-shm-usage",
             "--allow-loopback-in-peer-connection", "--disable-gpu", "--mute-audio",
             f"--user-data-dir={self.profile}", f"http://127.0.0.1:{self.http.server_address[1]}/?{query}"],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(WORK, "chromium.log"), "w"))

    def hears(self, identity):
        return self.status.get("heard", {}).get(identity, 0)

    def stop(self):
        self.chromium.terminate()
        self.chromium.wait(10)
        self.http.shutdown()


def main():
    web = None
    with Rig() as rig:
        server = rig.server
        try:
            alvaro = rig.start(0, "alvaro", ALVARO)
            connected = r"\[LiveKitVoice\] Connected to room: (\S+)"
            room = wait_for("Álvaro in his scene's voice room", lambda: re.findall(connected, alvaro.log_text()), 30)[-1]
            print("voice room:", room)

            # 1. The web participant and the program hear each other.
            web = WebPeer(f"ws://127.0.0.1:{server.port}", livekit_token(WEB, room))
            wait_for("the web participant in the room", lambda: "u-1001" in web.status.get("others", []), 60)
            wait_for("Álvaro sees the web participant",
                     lambda: f"[LiveKitVoice] Participant connected: {WEB}" in alvaro.log_text(), 20)
            wait_for("Álvaro hears the web tone", lambda: alvaro.speakers.level() > HEARD, 20)
            print("Álvaro's speakers (web tone): %.4f" % alvaro.speakers.level())
            alvaro.press("Unmute")
            wait_for("the web participant hears Álvaro", lambda: web.hears("u-1001") > 0.01, 20)
            print("web participant hears u-1001 at level %.4f" % web.hears("u-1001"))

            # 2. A second program joins: presence on the web participant and on the program.
            lucia = rig.start(1, "lucia", LUCIA)
            join_scene(lucia, ALVARO[0])
            wait_for("the web participant sees Lucía", lambda: "u-1002" in web.status.get("others", []), 30)
            alvaro.do_action("Menú de usuario", "Ver miembros")
            wait_for("Álvaro's members panel shows Lucía in the room",
                     lambda: member_row(alvaro, LUCIA[0]).endswith((", en silencio", ", hablando")), 30)
            print("web participant sees:", web.status.get("others"), "| Álvaro reads:", member_row(alvaro, LUCIA[0]))
            wait_for("Lucía hears Álvaro", lambda: lucia.speakers.level() > HEARD, 20)

            # 3. Every voice socket dropped: back-off, reconnection, sound again.
            before = len(re.findall(connected, alvaro.log_text()))
            server.admin("voice/drop-sockets", {})
            wait_for("Álvaro reconnected", lambda: len(re.findall(connected, alvaro.log_text())) > before, 60)
            for line in alvaro.log_text().splitlines():
                if "Reconnect" in line or "reconnect" in line or "Room disconnected" in line:
                    print("log:", line)
            print("log:", [l for l in alvaro.log_text().splitlines() if re.search(connected, l)][-1])
            wait_for("the web participant sees Álvaro again", lambda: "u-1001" in web.status.get("others", []), 30)
            web.status = {}
            wait_for("the web participant hears Álvaro again", lambda: web.hears("u-1001") > 0.01, 30)
            wait_for("Álvaro hears the web tone again", lambda: alvaro.speakers.level() > HEARD, 30)
            print("after reconnection: web hears u-1001 at %.4f, Álvaro's speakers %.4f"
                  % (web.hears("u-1001"), alvaro.speakers.level()))
            print("OK")
        except Exception:
            if web:
                print("---- web participant:", json.dumps(web.status)[:2000])
            raise
        finally:
            if web:
                web.stop()


if __name__ == "__main__":
    main()
