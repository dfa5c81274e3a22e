"""Screenshots of the connection check run from the settings window against a
devserver: every step green, then with the devserver's voice sockets refused
(its admin fault), the failing step named. Run it through run_shots.sh (a
private Xvfb, session bus and PulseAudio whose virtual microphone hears a tone).

Usage (inside that environment): take_connection_check_screenshots.py OUTPUT_DIR"""

import os
import subprocess
import sys

import pyatspi

from harness import DevServer, Program, wait_for
from test_keyboard_walk import SERVER, TOKEN, give_keyboard, find_named, keys, settings_app

BUILD = os.environ["KALEIDRA_BUILD_DIR"]
WORK = os.environ.get("KALEIDRA_E2E_WORK", "/tmp")


def shoot(app, path):
    frame = app.getChildAtIndex(0)
    box = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    # The picture only: the wheel brings the lines below the button into view.
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
                    "click", "--repeat", "20", "5"], check=True)
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
    raw = os.path.join(WORK, "root.png")
    subprocess.run(["import", "-window", "root", raw], check=True)
    subprocess.run(["convert", raw, "-crop", f"{box.width}x{box.height}+{box.x}+{box.y}", "+repage", path],
                   check=True)
    print("saved", path)


def verdict_starting(app, expect):
    stack = [app]
    while stack:
        node = stack.pop()
        try:
            if (node.name or "").startswith(expect):
                return node.name
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        except Exception:
            continue
    return None


def run_check(app, expect):
    # Focused by keys, so the column scrolls down to it; pressed with Space.
    give_keyboard(app.get_process_id(), wait_for("the check's button", lambda: find_named(app, "Comprobar conexión",
                                                                                   pyatspi.ROLE_PUSH_BUTTON)))
    keys("shift+Tab", "Tab", "space")
    text = wait_for(f"a verdict starting {expect!r}", lambda: verdict_starting(app, expect), 25)
    print("verdict:", text)
    return text


def main(out):
    os.makedirs(out, exist_ok=True)
    server = DevServer(BUILD, WORK)
    player = Program(BUILD, server, "alvaro", args=[f"tessarine://login?token={TOKEN}"])
    try:
        player.press("Más tarde")
        player.press("Tengo 18 años o más - Entrar")
        player.wait_text("Hey, ")
        player.press("¡Entendido!")
        player.press(SERVER)
        player.choose("Equipo", "CNP")
        player.press("Entrar")
        player.wait_control(name="Mensaje", role=pyatspi.ROLE_TEXT)
        player.press("Configuración")
        app = wait_for("the settings window", lambda: settings_app(player.pid), 30)
        run_check(app, "Todo funciona")
        shoot(app, os.path.join(out, "settings-connection-check-green.png"))

        server.admin("voice/faults", {"refuseConnections": True})
        run_check(app, "Falla: Servidor de voz accesible")
        shoot(app, os.path.join(out, "settings-connection-check-voice-refused.png"))
        server.admin("voice/faults", {"refuseConnections": False})
    finally:
        print("\n".join(line for line in player.log_text().splitlines() if any(k in line for k in ("[SelfTest]", "Mic test", "Start error", "WaveMapper", "winmm"))))
        player.stop()
        player.cleanup()
        server.stop()


if __name__ == "__main__":
    main(sys.argv[1])
