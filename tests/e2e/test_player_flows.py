"""End-to-end flows of the real program against kaleidra-devserver, driven
through AT-SPI by the names of its controls. The flows run in order and share one
devserver and two players:
  1. first start: update offer declined, age gate, browser sign-in (stand-in
     browser), changelog, server, team, chat page;
  2. a second player signs in through a deep link and joins the first one's
     scene; the two exchange a scene line;
  3. a global announcement reaches both;
  4. the devserver drops every socket: both sign in again and chat on;
  5. a server ban shows its screen and counts down;
  6. no piece of either token anywhere: log, output, any file of their homes.

Chat lines are drawn, not exposed as controls, so what a program received is read
from its log ("Received event: message:received")."""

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
RECEIVED_LINE = "[NetworkController] Received event: message:received"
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

    def say(self, player, text):
        player.type_into("Mensaje", text)
        player.press("Enviar")

    def test_1_first_start_through_browser_sign_in(self):
        cls = type(self)
        cls.alvaro = Program(BUILD, self.server, "alvaro", account=ALVARO[0],
                             browser_dir=stand_in_browser(SOURCE, WORK))
        self.through_the_start(self.alvaro)
        # No stored session: the browser opens by itself and the stand-in signs in.
        self.choose_server_and_team(self.alvaro, "CNP")
        self.assertIn("[LoginPage] Token received via callback", self.alvaro.log_text())

    def test_2_two_players_exchange_a_scene_line(self):
        cls = type(self)
        cls.lucia = Program(BUILD, self.server, "lucia", args=[f"tessarine://login?token={LUCIA[2]}"])
        self.through_the_start(self.lucia)
        self.choose_server_and_team(self.lucia, "GC")
        self.join_scene_of(self.lucia, ALVARO[1])
        heard = self.alvaro.log_count(RECEIVED_LINE)
        self.say(self.lucia, "Buenas, agente")
        wait_for("Álvaro hears Lucía", lambda: self.alvaro.log_count(RECEIVED_LINE) > heard)
        heard = self.lucia.log_count(RECEIVED_LINE)
        self.say(self.alvaro, "Documentación, por favor")
        wait_for("Lucía hears Álvaro", lambda: self.lucia.log_count(RECEIVED_LINE) > heard)

    def join_scene_of(self, player, owner):
        player.press("Menú de usuario")
        player.press("Unirse a escena", role=pyatspi.ROLE_MENU_ITEM)
        player.type_into("Buscar por usuario o equipo...", owner)
        scenes = player.wait_control(name="Escenas", role=pyatspi.ROLE_LIST)
        wait_for("one scene listed", lambda: scenes.childCount == 1)
        player.activate_first(scenes)
        wait_for(f"{player.name} in {owner}'s scene", lambda: self.together(LUCIA[0], ALVARO[0]))

    def together(self, *user_ids):
        scenes = self.server.admin("state")["servers"][SERVER_ID]["scenes"]
        return any(all(u in scene["members"] for u in user_ids) for scene in scenes)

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
        self.join_scene_of(self.lucia, ALVARO[1])
        heard = self.lucia.log_count(RECEIVED_LINE)
        self.say(self.alvaro, "Seguimos en línea")
        wait_for("Lucía hears Álvaro again", lambda: self.lucia.log_count(RECEIVED_LINE) > heard)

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
