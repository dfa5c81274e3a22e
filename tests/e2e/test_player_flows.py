"""End-to-end flows of the real program against kaleidra-devserver, driven
through AT-SPI by the names of its controls. The flows run in order and share one
devserver and two players:
  1. first start: update offer declined, age gate, browser sign-in (stand-in
     browser), changelog, server, team, chat page;
  2. a second player signs in through a deep link; the two exchange lines on
     the police radio, then she joins his scene (the user menu's entry, which a
     reader finds among the menu button's actions; the scene list's row chosen
     by selecting it) and they exchange a line each way in the scene chat;
  3. a global announcement reaches both;
  4. the devserver drops every socket: both sign in again and talk on;
  5. a server ban shows its screen and counts down;
  6. no piece of either token anywhere: log, output, any file of their homes.

Radio lines are checked in the listener's log ("Received event: radio:message");
scene lines are read as items of the "Mensajes" list."""

import os
import sys
import unittest

import pyatspi

from harness import DevServer, Program, stand_in_browser, wait_for

BUILD = os.environ["KALEIDRA_BUILD_DIR"]
SOURCE = os.environ["KALEIDRA_SOURCE_DIR"]
WORK = os.environ.get("KALEIDRA_E2E_WORK", "/tmp")

SERVER = "Sierrazul:RP | Servidor Principal"
SERVER_ID = "sierrazul-principal"
ALVARO = ("u-1001", "AlvaroGarcia_RP", "kdev-alvaro-5f1c9a2e7b")
LUCIA = ("u-1002", "LuciaMartinez09", "kdev-lucia-8d3e6f0a41")
RADIO_LINE = "[NetworkController] Received event: radio:message"
REAUTHENTICATED = "[NetworkController] Re-authentication successful"


def token_pieces(token, length=8):
    return {token[i:i + length] for i in range(len(token) - length + 1)}


class PlayerFlows(unittest.TestCase):
    server = None
    alvaro = None
    lucia = None

    @classmethod
    def setUpClass(cls):
        cls.server = DevServer(BUILD, WORK)

    @classmethod
    def tearDownClass(cls):
        for p in (cls.alvaro, cls.lucia):
            if p:
                p.stop()
        cls.server.stop()
        for p in (cls.alvaro, cls.lucia):
            if p:
                p.cleanup()

    def through_the_start(self, player):
        # The update offer comes up about 2 s after start, over the age gate.
        player.press("Más tarde")
        player.press("Tengo 18 años o más - Entrar")

    def choose_server_and_team(self, player, team):
        player.wait_text("Hey, ")
        # The one-time changelog of a first start comes up over the server list.
        player.press("¡Entendido!")
        player.press(SERVER)
        player.choose("Equipo", team)
        player.press("Entrar")
        player.wait_control(name="Mensaje", role=pyatspi.ROLE_TEXT)

    def test_1_first_start_through_browser_sign_in(self):
        cls = type(self)
        cls.alvaro = Program(BUILD, self.server, "alvaro", account=ALVARO[0],
                             browser_dir=stand_in_browser(SOURCE, WORK))
        self.through_the_start(self.alvaro)
        # No stored session: the browser opens by itself and the stand-in signs in.
        self.choose_server_and_team(self.alvaro, "CNP")
        self.assertIn("[LoginPage] Token received via callback", self.alvaro.log_text())

    def test_2_two_players_exchange_lines(self):
        cls = type(self)
        cls.lucia = Program(BUILD, self.server, "lucia", args=[f"tessarine://login?token={LUCIA[2]}"])
        self.through_the_start(self.lucia)
        self.choose_server_and_team(self.lucia, "GC")
        # CNP and GC share the police radio channel.
        for player in (self.alvaro, self.lucia):
            player.press("Radio")
            player.wait_control(name="Mensaje por radio...", role=pyatspi.ROLE_TEXT)
        self.radio_line(self.lucia, self.alvaro, "Buenas, agente")
        self.radio_line(self.alvaro, self.lucia, "Documentación, por favor")

    def test_2b_two_players_share_a_scene(self):
        self.lucia.press("Escenas")
        self.alvaro.press("Escenas")
        self.lucia.do_action("Menú de usuario", "Unirse a escena")
        self.lucia.type_into("Buscar por usuario o equipo...", ALVARO[1])
        row = wait_for("Álvaro's scene listed", lambda: [n for n in self.lucia.find_all(role=pyatspi.ROLE_LIST_ITEM)
                                                         if ALVARO[1] in n.name])[0]
        actions = row.queryAction()
        actions.doAction([actions.getName(i) for i in range(actions.nActions)].index("Toggle"))
        wait_for("Álvaro sees Lucía come in", lambda: any(
            LUCIA[1] in t and "entró a la escena" in t for t in self.alvaro.items("Mensajes")))
        self.scene_line(self.lucia, self.alvaro, "[GC]", "Buenas, ¿alguien ha pedido una patrulla?")
        self.scene_line(self.alvaro, self.lucia, "[CNP]", "Sí, en la plaza mayor")

    def scene_line(self, speaker, listener, team, text):
        speaker.type_into("Mensaje", text)
        speaker.press("Enviar")
        shown = f"{team} {ALVARO[1] if speaker is self.alvaro else LUCIA[1]}: {text}"
        wait_for(f"{listener.name} shows {shown!r}", lambda: shown in listener.items("Mensajes"))

    def radio_line(self, speaker, listener, text):
        heard = listener.log_count(RADIO_LINE)
        speaker.type_into("Mensaje por radio...", text)
        speaker.press("Enviar por radio")
        wait_for(f"{listener.name} hears {speaker.name}", lambda: listener.log_count(RADIO_LINE) > heard)

    def test_3_global_announcement_reaches_everyone(self):
        text = "Reinicio del servidor en 5 minutos"
        self.server.admin("announce", {"text": text, "instant": False})
        self.alvaro.wait_text(text)
        self.lucia.wait_text(text)

    def test_4_dropped_sockets_sign_in_again(self):
        before = [p.log_count(REAUTHENTICATED) for p in (self.alvaro, self.lucia)]
        self.server.admin("drop-sockets", {})
        for player, count in zip((self.alvaro, self.lucia), before):
            wait_for(f"{player.name} signed in again", lambda: player.log_count(REAUTHENTICATED) > count)
        for player in (self.alvaro, self.lucia):
            player.press("Radio")
        self.radio_line(self.alvaro, self.lucia, "Seguimos en línea")

    def test_5_server_ban_shows_its_countdown(self):
        self.server.admin("ban", {"user": LUCIA[0], "scope": "server", "serverId": SERVER_ID, "message": "Antirol"})
        self.lucia.wait_text("BANEADO DEL SERVIDOR")
        prefix = "Volviendo a la pantalla de inicio en "
        first = wait_for("countdown", lambda: [t for t in self.lucia.texts_showing() if t.startswith(prefix)])
        wait_for("countdown moving", lambda: first[0] not in self.lucia.texts_showing(), 5)
        self.server.admin("unban", {"user": LUCIA[0], "scope": "server", "serverId": SERVER_ID})

    def test_6_no_piece_of_a_token_is_left_anywhere(self):
        for player, token in ((self.alvaro, ALVARO[2]), (self.lucia, LUCIA[2])):
            player.stop()
            pieces = token_pieces(token)
            files = player.all_file_bytes()
            self.assertTrue(any(path.endswith("logs.txt") for path, _ in files), f"{player.name} wrote no log")
            for path, data in files:
                text = data.decode("utf-8", errors="replace")
                leaked = [p for p in pieces if p in text]
                self.assertFalse(leaked, f"{path} holds part of {player.name}'s token")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"], failfast=True)
