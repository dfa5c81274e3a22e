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


def cpu_seconds(pid):
    """User + system CPU time of a process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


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
        entered = time.monotonic()

        def watch(done, limit):
            """Asks the main window for its name every 50 ms until done(); the longest answer."""
            longest, began = 0.0, time.monotonic()
            while time.monotonic() - began < limit:
                asked = time.monotonic()
                try:
                    player.app().name  # answered by the main window's event loop
                except Exception:
                    pass
                longest = max(longest, time.monotonic() - asked)
                found = done()
                if found:
                    return found, longest, time.monotonic() - began
                time.sleep(0.05)
            return None, longest, time.monotonic() - began

        def chat_shown():
            return [n for n in player.find_all(name="Mensaje", role=pyatspi.ROLE_TEXT)]

        shown, longest, took = watch(chat_shown, 120)
        print(f"mode={MODE}: chat page after {took * 1000:.0f} ms, longest main-window answer meanwhile "
              f"{longest * 1000:.0f} ms")
        if not shown:
            raise SystemExit("the chat page never came")
        gear = player.wait_control(name="Configuración", role=pyatspi.ROLE_PUSH_BUTTON)
        cpu_before = cpu_seconds(player.pid)
        gear.queryAction().doAction(0)
        opened, longest, took = watch(lambda: settings_open(player.pid), 60)
        print(f"mode={MODE}: settings window {'after %.0f ms' % (took * 1000) if opened else 'not there after 60 s'}, "
              f"longest main-window answer meanwhile {longest * 1000:.0f} ms; "
              f"main window's CPU meanwhile {cpu_seconds(player.pid) - cpu_before:.2f} s; "
              f"since Entrar {time.monotonic() - entered:.1f} s")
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
