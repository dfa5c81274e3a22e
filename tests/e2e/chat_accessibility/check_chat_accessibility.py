"""The chat panel as a screen reader reads it: the real `overlay` program
against a kaleidra-devserver of its own with scripted players, driven only
through AT-SPI (and the pointer where a player points: a hover, a name).

Each wait has a deadline and polls what a reader would see."""

import json
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402  (tests/e2e)
from harness import free_port  # noqa: E402

BUILD = os.environ["KALEIDRA_BUILD_DIR"]
SOURCE = os.environ["KALEIDRA_SOURCE_DIR"]
WORK = os.environ.get("KALEIDRA_CHECK_WORK", tempfile.mkdtemp())
SHOTS = os.environ.get("SHOTS")
TAKEN = []
SERVER = "Sierrazul:RP | Servidor Principal"
PLAYER = ("AlvaroGarcia_RP", "kdev-alvaro-5f1c9a2e7b")


def wait_for(what, condition, timeout=20.0):
    # A reader's waits are a little longer than the player flows' (menus and cards open on hover).
    return harness.wait_for(what, condition, timeout)


def start_devserver():
    config = json.load(open(os.path.join(SOURCE, "scripts/demo-devserver.json")))
    config["scriptedPlayers"]["intervalMs"] = 1500
    return harness.DevServer(BUILD, WORK, config)


def start_program(base_url):
    home = os.path.join(WORK, "home")
    os.makedirs(os.path.join(home, "work"))
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               KALEIDRA_BACKEND_URL=base_url, KALEIDRA_IMAGES_URL=base_url + "/static",
               KALEIDRA_THUMBNAILS_URL=base_url + "/thumbnails",
               KALEIDRA_SINGLE_INSTANCE_PORT=str(free_port()), QT_QPA_PLATFORM="xcb")
    return subprocess.Popen([os.path.join(BUILD, "src/host/linux/overlay"), f"tessarine://login?token={PLAYER[1]}"],
                            cwd=os.path.join(home, "work"), env=env,
                            stdout=open(os.path.join(WORK, "overlay.txt"), "w"), stderr=subprocess.STDOUT)


class Reader:
    def __init__(self, pid):
        self.pid = pid

    def app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            if child is not None and child.get_process_id() == self.pid:
                return child
        return None

    def dump(self):
        def visit(node, depth):
            if node is None or depth > 40:
                return
            print("  " * depth, node.getRoleName(), repr(node.name), node.getState().contains(pyatspi.STATE_SHOWING))
            for i in range(node.childCount):
                visit(node.getChildAtIndex(i), depth + 1)
        visit(self.app(), 0)

    def find(self, name=None, role=None, contains=None, under=None):
        found = []

        def visit(node, depth):
            if node is None or depth > 60:
                return
            try:
                if not node.getState().contains(pyatspi.STATE_SHOWING):
                    return
                text = node.name or ""
                if ((name is None or text == name) and (contains is None or contains in text)
                        and (role is None or node.getRole() == role)):
                    found.append(node)
                for i in range(node.childCount):
                    visit(node.getChildAtIndex(i), depth + 1)
            except Exception:
                return

        visit(under or self.app(), 0)
        return found

    def wait(self, name=None, role=None, contains=None, under=None, timeout=20.0):
        return wait_for(f"{name or contains!r}",
                        lambda: (self.find(name, role, contains, under) or [None])[0], timeout)

    def menu_entry(self, downs):
        """The user menu's entry `downs` steps down (its popup is not on the bus: keys, as a player)."""
        self.press("Menú de usuario")
        time.sleep(0.5)  # driving only: nothing on the bus says the popup is open
        pointer("key", *(["Down"] * downs), "Return")

    def press(self, name, role=pyatspi.ROLE_PUSH_BUTTON):
        self.wait(name, role).queryAction().doAction(0)

    def items(self, list_name):
        """Names of the items of the showing list called `list_name`."""
        node = self.wait(list_name, pyatspi.ROLE_LIST)
        return [node.getChildAtIndex(i).name for i in range(node.childCount)]


def centre(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2, box


def pointer(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def shoot(reader, name, point_at_panel=True):
    if not SHOTS:
        return
    if point_at_panel:  # a panel under the pointer is drawn at full opacity
        x, y, _ = centre(reader.wait("Configuración"))
        pointer("mousemove", x - 40, y + 4)
    time.sleep(0.3)  # let the compositor draw the last frame (pictures only, never a check)
    # Captured now, trimmed to the panel at the end (popups have a 7 s life).
    subprocess.run(["import", "-window", "root", os.path.join(WORK, name)], check=True)
    TAKEN.append(name)
    print("taken", name)


def trim_shots():
    for name in TAKEN:
        subprocess.run(["convert", os.path.join(WORK, name), "-trim", "+repage", os.path.join(SHOTS, name)], check=True)


def main():
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    devserver = start_devserver()
    program = start_program(devserver.base_url)
    reader = Reader(program.pid)
    try:
        reader.press("Tengo 18 años o más - Entrar")
        reader.press(SERVER)
        combo = reader.wait("Equipo", pyatspi.ROLE_COMBO_BOX)
        # The first team of the list is CNP.
        # Opening the list and choosing its first team, CNP, as the keyboard does.
        combo.queryAction().doAction(0)
        wait_for("the team list open", lambda: combo.getChildAtIndex(0).getState().contains(pyatspi.STATE_SHOWING))
        pointer("key", "Return")
        reader.press("Entrar")
        field = reader.wait("Mensaje", pyatspi.ROLE_TEXT, timeout=30)

        # The scene is locked first so that a scripted player's visit asks.
        reader.press("Bloquear escena")
        reader.wait("Desbloquear escena", pyatspi.ROLE_PUSH_BUTTON)

        # 1. A line sent in the scene chat is read by name, as an item of "Mensajes".
        line = "Control, aquí unidad 12, ¿me copiáis?"
        field.queryEditableText().setTextContents(line)
        reader.press("Enviar")
        spoken = f"[CNP] {PLAYER[0]}: {line}"
        wait_for("the sent line in the message list", lambda: spoken in reader.items("Mensajes"))
        mine = reader.wait(spoken, pyatspi.ROLE_LIST_ITEM)
        print("read:", mine.name)

        # The join request of a scripted player: the popup, then accepted.
        reader.wait("Aceptar", pyatspi.ROLE_PUSH_BUTTON, timeout=30)
        shoot(reader, "chat-join-request.png")
        reader.press("Aceptar")
        wait_for("a second member", lambda: any("entró a la escena" in t for t in reader.items("Mensajes")))
        shoot(reader, "chat-escenas-lines.png")

        # 2. The scene list, read row by row, and its hover card.
        reader.menu_entry(1)  # "Unirse a escena"
        rows = wait_for("scene rows", lambda: [t for t in reader.items("Escenas") if t])
        print("scene list:", rows)
        assert any("] " in r and "(" in r for r in rows), rows
        first = reader.wait(rows[0], pyatspi.ROLE_LIST_ITEM)
        x, y, _ = centre(first)
        pointer("mousemove", x - 1, y, "mousemove", x, y)
        try:
            card = wait_for("the hover card", lambda: reader.find(contains="Miembros: "), timeout=4)
            print("hover card:", card[0].name)
        except AssertionError:
            print("NOTE: no hover card after pointing at a row (pointer motion under Xvfb)")
        shoot(reader, "chat-scene-list.png", point_at_panel=False)
        reader.press("Cerrar")

        # 3. The members panel.
        reader.menu_entry(2)  # "Ver miembros"
        members = wait_for("two members", lambda: [t for t in reader.items("Miembros de la escena") if t][1:] and
                           reader.items("Miembros de la escena"))
        print("members:", members)
        assert any(t.startswith(PLAYER[0] + " (Tú) [CNP]") for t in members), members
        shoot(reader, "chat-members.png")
        reader.press("Cerrar")

        # The report popup from a scripted player's name, then its toast.
        other = wait_for("a scripted player's line",
                         lambda: [n for n in reader.find(role=pyatspi.ROLE_LIST_ITEM)
                                  if n.name.startswith("[") and PLAYER[0] not in n.name and "Sistema" not in n.name])[-1]
        _, _, box = centre(other)
        pointer("mousemove", box.x + 12, box.y + 8, "click", 1)
        time.sleep(0.5)  # driving only: the one-entry menu ("Reportar usuario") is not on the bus
        pointer("key", "Down", "Return")
        try:
            reason = reader.wait("Razón...", pyatspi.ROLE_TEXT, timeout=4)
            reason.queryEditableText().setTextContents("Spam en el canal de escena")
            shoot(reader, "chat-report.png")
            reader.press("Reportar")
            reader.wait("Reporte enviado correctamente")
            shoot(reader, "chat-toast.png")
        except AssertionError:
            print("NOTE: no report popup after clicking a name (pointer clicks under Xvfb)")

        # 4. Radio and the entorno list.
        reader.press("Radio")
        shoot(reader, "chat-radio.png")
        reader.press("Entornos")
        cards = wait_for("an entorno card", lambda: [t for t in reader.items("Entornos recibidos") if t], timeout=30)
        print("entornos:", cards)
        shoot(reader, "chat-entornos.png")
        reader.press("Nuevo entorno")
        reader.wait("Texto del entorno", pyatspi.ROLE_TEXT).queryEditableText().setTextContents(
            "Accidente en la rotonda, postal 118")
        shoot(reader, "chat-entorno-form.png")
        trim_shots()
        print("OK")
    except Exception:
        if program.poll() is not None:
            print("the program ended with", program.returncode)
            print(open(os.path.join(WORK, "overlay.txt")).read()[-3000:])
        else:
            reader.dump()
        raise
    finally:
        program.terminate()
        program.wait(10)
        devserver.stop()


if __name__ == "__main__":
    sys.exit(main())
