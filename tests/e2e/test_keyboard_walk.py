"""The chat panel and the settings window with the keyboard alone: the real
program against a kaleidra-devserver of its own, keys sent to the focused window
(xdotool), and at every stop the focused control read back through AT-SPI by its
accessible name, as a screen reader would announce it.

Only the sign-in is driven through AT-SPI actions (it is not what is under test);
from the composer on, nothing but Tab, Shift+Tab, Space (Qt's key for pressing a
button), arrows, Escape and the recorded combination reach the program."""

import os
import subprocess
import sys
import unittest

import pyatspi

from harness import DevServer, Program, wait_for

BUILD = os.environ["KALEIDRA_BUILD_DIR"]
WORK = os.environ.get("KALEIDRA_E2E_WORK", "/tmp")

SERVER = "Sierrazul:RP | Servidor Principal"
TOKEN = "kdev-alvaro-5f1c9a2e7b"
SETTINGS_TITLE = "Configuración - Overlay"


def keys(*names):
    subprocess.run(["xdotool", "key", *names], check=True)


def give_keyboard(pid, control):
    """Puts the X keyboard focus on the program's window (what Alt+Tab or a window
    manager does; there is none under Xvfb) and the control inside it."""
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                             capture_output=True, text=True).stdout.split()
    for window in windows:
        subprocess.run(["xdotool", "windowfocus", window], capture_output=True)
    wait_for(f"keyboard focus on {control.name!r}",
             lambda: control.queryComponent().grabFocus() and control.getState().contains(pyatspi.STATE_FOCUSED))


def focused_in(root):
    """The showing control of `root` that has the keyboard focus, or None."""
    # States read before may be cached; the focus is asked afresh.
    root.clear_cache()
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            states = node.getState()
            if node is not root and not states.contains(pyatspi.STATE_SHOWING):
                continue
            if node is not root and states.contains(pyatspi.STATE_FOCUSED):
                return node
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        except Exception:
            continue
    return None


def stop_of(node):
    """What tells two stops apart: the name, the role and which object it is (two
    recorders scrolled into view one after the other sit at the same place)."""
    return (node.name or "", node.getRoleName(), node.path)


class Walker:
    """Reads the focus of one application after each key."""

    def __init__(self, root_of):
        self.root_of = root_of
        self.last = None

    def current(self):
        root = self.root_of()
        node = focused_in(root) if root is not None else None
        return stop_of(node) if node is not None else None

    def press(self, *names):
        """Sends the keys and waits for the focus to move; the new stop's name."""
        before = self.last or self.current()
        keys(*names)
        self.last = wait_for(f"focus to move after {' '.join(names)} (was {before})",
                             lambda: (lambda now: now if now and now != before else None)(self.current()), 8)
        return self.last[0]

    def walk(self, limit):
        """Tab until the walk comes back to where it started: every stop's name."""
        start = self.last = self.current()
        names = [start[0]]
        for _ in range(limit):
            self.press("Tab")
            if self.last == start:
                return names
            names.append(self.last[0])
        raise AssertionError("Tab never came back round: " + " | ".join(names))


def in_order(names, expected):
    """Whether `expected` appear in `names` in that order (others may lie between)."""
    at = 0
    for name in names:
        if at < len(expected) and name == expected[at]:
            at += 1
    return at == len(expected)


def settings_app(main_pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() == main_pid:
                continue
            for j in range(app.childCount):
                if app.getChildAtIndex(j).name == SETTINGS_TITLE:
                    return app
        except Exception:
            continue
    return None


class KeyboardWalk(unittest.TestCase):
    server = None
    player = None

    @classmethod
    def setUpClass(cls):
        cls.server = DevServer(BUILD, WORK)
        cls.player = Program(BUILD, cls.server, "alvaro", args=[f"tessarine://login?token={TOKEN}"])
        p = cls.player
        p.press("Más tarde")
        p.press("Tengo 18 años o más - Entrar")
        p.wait_text("Hey, ")
        p.press("¡Entendido!")
        p.press(SERVER)
        p.choose("Equipo", "CNP")
        p.press("Entrar")
        give_keyboard(p.pid, p.wait_control(name="Mensaje", role=pyatspi.ROLE_TEXT))

    @classmethod
    def tearDownClass(cls):
        if cls.player:
            cls.player.stop()
            cls.player.cleanup()
        cls.server.stop()

    def test_1_panel_tab_order_and_escape(self):
        panel = Walker(self.player.app)
        stops = panel.walk(24)
        print("panel:", " | ".join(stops))
        self.assertNotIn("", stops, "a stop without a name")
        self.assertEqual(stops[0], "Mensaje")
        self.assertTrue(in_order(stops, ["Mensaje", "Menú de usuario", "Bloquear escena", "Escenas",
                                         "Reportar Bug / Feedback", "Configuración"]), stops)
        # Back-tab from the composer goes back to the gear's side of the panel.
        self.assertEqual(panel.press("shift+Tab"), stops[-1])
        panel.press("Tab")

        # The bug report opens from the keyboard, takes it, and Escape closes it.
        while panel.last[0] != "Reportar Bug / Feedback":
            panel.press("Tab")
        inside = panel.press("space")
        self.assertNotEqual(inside, "Reportar Bug / Feedback")
        keys("Escape")
        wait_for("the bug report closed", lambda: not self.player.find_all(name=inside))

    def test_2_settings_window_tab_order(self):
        panel = Walker(self.player.app)
        panel.last = panel.current()
        while panel.last is None or panel.last[0] != "Configuración":
            panel.press("Tab")
        keys("space")
        app = wait_for("the settings window", lambda: settings_app(self.player.pid), 30)
        settings = Walker(lambda: app)
        # The walk starts at the first theme of the list, the window's first control.
        give_keyboard(app.get_process_id(), wait_for("the first theme", lambda: find_named(app, "Classic Dark")))
        stops = settings.walk(90)
        print("settings:", " | ".join(stops))
        self.assertNotIn("", stops, "a stop without a name")
        # A drop-down is read by its value (and its label, through a relation).
        self.assertTrue(in_order(stops, [
            "Classic Dark", "Alto contraste", "Importar Tema (JSON)", "Eliminar acción", "Nueva acción /me...",
            "Añadir acción", "Nueva acción /do...", "Micrófono", "Auriculares / Salida", "Voz abierta",
            "Margen al soltar", "Probar Audio", "Diagnóstico", "Restablecer", "Configurar", "Comprobar conexión"]),
            stops)
        mode = find_named(app, "Voz abierta")
        labels = [r.getTarget(0).name for r in mode.getRelationSet()
                  if r.getRelationType() == pyatspi.RELATION_LABELLED_BY]
        self.assertEqual(labels, ["Modo de voz"])
        self.assertEqual(stops.count("Configurar"), 5, "one recorder per action, push-to-talk included")
        type(self).settings = settings
        type(self).settings_root = app

    def test_3_push_to_talk_chosen_and_bound_with_the_keyboard(self):
        settings = type(self).settings
        while settings.last[0] != "Voz abierta":
            settings.press("Tab")
        keys("Down")
        wait_for("the main window told of push-to-talk",
                 lambda: "[Main] Received voice_settings_changed: mode=push_to_talk" in self.player.log_text())
        # The header's mic shows the mode.
        self.player.wait_control(name="Pulsar para hablar", role=pyatspi.ROLE_PUSH_BUTTON)

        # The fifth recorder is push-to-talk's: Space opens it, Escape leaves it, then a combination is kept.
        recorders = 0
        while recorders < 5:
            settings.press("Tab")
            recorders += settings.last[0] == "Configurar"
        keys("space")
        wait_for("the recorder listening", lambda: settings.current() and settings.current()[0] == "Escuchando...")
        keys("Escape")
        wait_for("the recorder closed", lambda: settings.current() and settings.current()[0] == "Configurar")
        keys("space")
        wait_for("the recorder listening again",
                 lambda: settings.current() and settings.current()[0] == "Escuchando...")
        keys("ctrl+shift+p")
        wait_for("the push-to-talk binding shown", lambda: settings.current() and
                 settings.current()[0] == "Ctrl + Shift + P")
        wait_for("the main window registering it",
                 lambda: "[Main] Received update_keybind command" in self.player.log_text())

    def test_4_connection_check_from_the_keyboard(self):
        settings = type(self).settings
        settings.last = settings.current()
        while settings.last[0] != "Comprobar conexión":
            settings.press("Tab")
        keys("space")
        text = wait_for("the check's verdict", lambda: verdict_in(type(self).settings_root), 25)
        print("verdict:", text)


def verdict_in(root):
    """The connection check's verdict, once it has one."""
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            if (node.name or "").startswith(("Todo funciona", "Falla")):
                return node.name
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        except Exception:
            continue
    return None


def find_named(root, name, role=None):
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            if (node.name == name and (role is None or node.getRole() == role)
                    and node.getState().contains(pyatspi.STATE_SHOWING)):
                return node
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        except Exception:
            continue
    return None


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"], failfast=True)
