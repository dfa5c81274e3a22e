"""Opening the settings window when no sound server answers: how long the main
window's event loop stalls and how long until the settings window is there.

Signs a program in by deep link against its own devserver, points PulseAudio at
a socket that takes the connection and never answers ("silent"), or at one that
is not there ("absent"), then presses "Configuración" and asks the main window
for a control every 50 ms through AT-SPI (a stalled event loop answers late).
Run by hand, with the overlay built:
  bench/startup/settings_without_sound_server.sh BUILD_DIR [silent|absent]"""

import os
import socket
import sys
import tempfile
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/e2e"))
from harness import DevServer, Program, wait_for  # noqa: E402

BUILD = sys.argv[1]
MODE = sys.argv[2] if len(sys.argv) > 2 else "silent"
WORK = tempfile.mkdtemp()
TOKEN = "kdev-alvaro-5f1c9a2e7b"
TITLE = "Configuración - Overlay"


def settings_open(main_pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() == main_pid:
                continue
            if any(app.getChildAtIndex(j).name == TITLE for j in range(app.childCount)):
                return True
        except Exception:
            continue
    return False


def main():
    path = os.path.join(WORK, "pulse-native")
    listener = None
    if MODE == "silent":
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(path)
        listener.listen(16)
    server = DevServer(BUILD, WORK)
    player = Program(BUILD, server, "alvaro", args=[f"tessarine://login?token={TOKEN}"],
                     extra_env={"PULSE_SERVER": "unix:" + path})
    try:
        player.press("Más tarde", timeout=60)
        player.press("Tengo 18 años o más - Entrar")
        player.wait_text("Hey, ")
        player.press("¡Entendido!")
        player.press("Sierrazul:RP | Servidor Principal")
        player.choose("Equipo", "CNP")
        player.press("Entrar")
        message = player.wait_control(name="Mensaje", role=pyatspi.ROLE_TEXT, timeout=60)
        gear = player.wait_control(name="Configuración", role=pyatspi.ROLE_PUSH_BUTTON)
        cpu_before = sum(os.times()[:2])
        start = time.monotonic()
        gear.queryAction().doAction(0)
        longest = 0.0
        opened = None
        while time.monotonic() - start < 60:
            asked = time.monotonic()
            message.name  # answered by the main window's event loop
            longest = max(longest, time.monotonic() - asked)
            if opened is None and settings_open(player.pid):
                opened = time.monotonic() - start
                break
            time.sleep(0.05)
        print(f"mode={MODE} settings window after {opened if opened is None else round(opened * 1000)} ms; "
              f"longest main-window answer {longest * 1000:.0f} ms; driver CPU {sum(os.times()[:2]) - cpu_before:.2f} s")
        for line in player.log_text().splitlines():
            if "[AudioService]" in line or "[Settings]" in line:
                print("log:", line)
    finally:
        player.stop()
        server.stop()
        player.cleanup()
        if listener:
            listener.close()


if __name__ == "__main__":
    main()
