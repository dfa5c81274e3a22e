"""Two real programs talking in one scene, as the players see and hear it.

Each program has its own X display and its own PulseAudio server with a null
sink (its speakers) and a pipe source fed with speech-like tone syllables (its
microphone); what reaches a
program's speakers is read from its sink's monitor. Driven through AT-SPI by the
names of the controls (the members panel reads "…, hablando" when a member's
speaking dot is lit) and, for the "mute" hotkey, by a key press on the display.

Steps: both in one scene; each shows the other present; unmuting Álvaro lights
his dot at Lucía and the tone reaches her speakers; muting stops it; the "mute"
hotkey (Ctrl+Shift+M) toggles it; Lucía's volume slider for him at 0 silences
him at her speakers, and restoring it brings him back.
With SHOTS=<folder> it saves screenshots of both displays."""

import array
import math
import os
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import DevServer, Program, wait_for  # noqa: E402

BUILD = os.environ["KALEIDRA_BUILD_DIR"]
WORK = os.environ.get("KALEIDRA_E2E_WORK") or tempfile.mkdtemp()
SHOTS = os.environ.get("SHOTS")
SERVER = "Sierrazul:RP | Servidor Principal"
ALVARO = ("AlvaroGarcia_RP", "kdev-alvaro-5f1c9a2e7b", "CNP")
LUCIA = ("LuciaMartinez09", "kdev-lucia-8d3e6f0a41", "GC")
RATE = 16000
# Ctrl+Shift+M toggles the microphone.
MUTE_KEYBIND = ('{"mute":{"identifier":"e2e-mute","key":{"keyId":109},'
                '"modifiers":["control","shift"],"scope":"system"}}')


class Display:
    """A private X server; its number is chosen by the server itself unless given."""

    def __init__(self, number=None):
        args = ["Xvfb", "-screen", "0", "1280x800x24", "-nolisten", "tcp"]
        if number:
            self.process = subprocess.Popen([*args, f":{number}"], stderr=subprocess.DEVNULL)
            self.name = f":{number}"
            wait_for(f"display {self.name}", lambda: os.path.exists(f"/tmp/.X11-unix/X{number}"), 10)
        else:
            read, write = os.pipe()
            self.process = subprocess.Popen([*args, "-displayfd", str(write)], pass_fds=(write,),
                                            stderr=subprocess.DEVNULL)
            os.close(write)
            with os.fdopen(read) as f:
                self.name = ":" + f.readline().strip()

    def run(self, *args):
        subprocess.run(args, env=dict(os.environ, DISPLAY=self.name), check=True)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class Speakers:
    """A private PulseAudio server: null sink "speakers", tone syllables as the microphone,
    and a reader of what the sink plays (RMS of the last 100 ms)."""

    def __init__(self, folder):
        os.makedirs(folder)
        self.socket = os.path.join(folder, "native")
        self.voice = os.path.join(folder, "voice")  # the server makes this pipe
        script = os.path.join(folder, "default.pa")
        with open(script, "w") as f:
            f.write(f"load-module module-native-protocol-unix socket={self.socket} auth-anonymous=1\n"
                    "load-module module-null-sink sink_name=speakers rate=48000\n"
                    f"load-module module-pipe-source source_name=mic file={self.voice} format=s16le rate=48000 channels=1\n"
                    "set-default-sink speakers\nset-default-source mic\n")
        env = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=folder)
        env.pop("PULSE_SERVER", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # a second server could not take its bus name
        self.daemon = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                        "--use-pid-file=no", "--disallow-exit", "--log-target=stderr",
                                        "-F", script], env=env, stdout=subprocess.DEVNULL,
                                       stderr=open(os.path.join(folder, "pulse.log"), "w"))
        self.env = {"PULSE_SERVER": "unix:" + self.socket}
        wait_for("the microphone pipe", lambda: os.path.exists(self.voice) and stat.S_ISFIFO(os.stat(self.voice).st_mode), 10)
        threading.Thread(target=self._speak, daemon=True).start()
        wait_for("PulseAudio listening", lambda: self._accepts(), 30)
        self.reader = subprocess.Popen(["parec", "-d", "speakers.monitor", "--raw", "--format=s16le",
                                        f"--rate={RATE}", "--channels=1", "--latency-msec=20"],
                                       env=dict(os.environ, **self.env), stdout=subprocess.PIPE)
        self.window = array.array("h", [0] * (RATE // 10))
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _speak(self):
        """The microphone: syllables of 150 ms at changing pitches with short gaps, like
        speech to a noise suppressor (a steady sine is faded out as noise), in real time.
        Until a program records from it nobody reads the pipe: the writer waits, then
        hands over what it owes at once, as a device does after a stall."""
        rate, pitches = 48000, (220, 330, 262, 392, 294)
        syllables = []
        for pitch in pitches:
            on = [int(12000 * math.sin(2 * math.pi * pitch * i / rate)) for i in range(rate * 15 // 100)]
            syllables.append(array.array("h", on + [0] * (rate * 5 // 100)).tobytes())
        stream = b"".join(syllables)
        chunk = rate // 50 * 2  # 20 ms
        try:
            with open(self.voice, "wb", buffering=0) as pipe:
                due = time.monotonic()
                while True:
                    for at in range(0, len(stream), chunk):
                        pipe.write(stream[at:at + chunk])
                        due += 0.02  # the pipe source takes what it is given: the writer keeps real time
                        time.sleep(max(0.0, due - time.monotonic()))
        except OSError:
            return  # the server has gone

    def _accepts(self):
        with socket.socket(socket.AF_UNIX) as s:
            return s.connect_ex(self.socket) == 0

    def _read(self):
        chunk = RATE // 50 * 2  # 20 ms
        while True:
            data = self.reader.stdout.read(chunk)
            if not data:
                return
            samples = array.array("h", data)
            with self.lock:
                self.window = self.window[len(samples):] + samples

    def level(self):
        with self.lock:
            window = self.window
        return math.sqrt(sum(s * s for s in window) / len(window)) / 32768.0

    def stop(self):
        self.reader.terminate()
        self.daemon.terminate()
        self.reader.wait(10)
        self.daemon.wait(10)


HEARD = 0.01     # the syllables through the call sit well above this (every 100 ms window)
STEADY = 1.0     # seconds
SILENT = 0.001   # a null sink with nothing playing is exactly 0


def shoot(name, *players, ready=None):
    if not SHOTS:
        return
    for player in players:
        path = os.path.join(SHOTS, f"voice-{name}-{player.name}.png")
        # A panel under the pointer is drawn at full opacity.
        player.display.run("xdotool", "mousemove", "380", "400")
        time.sleep(0.5)  # pictures only: let the fade finish (never part of a check)
        if ready:  # what the picture is to show (a speaking dot goes out between syllables)
            wait_for(f"{name} showing", ready, 10)
        player.display.run("import", "-window", "root", "-crop", "460x640+0+40", "+repage", path)
        print("taken", path)


def choose(player, combo_name, item):
    """Opens the drop-down (its accessible press) and picks `item` with the arrow keys and
    Return on the player's own display; the open list holds the keyboard."""
    combo = player.wait_control(name=combo_name, role=pyatspi.ROLE_COMBO_BOX)
    combo.queryAction().doAction(0)
    popup = combo.getChildAtIndex(0)
    wait_for(f"{player.name}: the {combo_name!r} list open",
             lambda: popup.childCount and popup.getChildAtIndex(0).getState().contains(pyatspi.STATE_SHOWING), 15)
    names = [popup.getChildAtIndex(i).name for i in range(popup.childCount)]
    if item not in names:
        raise AssertionError(f"{player.name}: {item!r} not in {combo_name!r}: {names}")
    player.display.run("xdotool", "key", *(["Down"] * names.index(item)), "Return")
    wait_for(f"{player.name}: {combo_name!r} showing {item!r}", lambda: combo.name == item, 10)


def start(server, name, token, team, display, speakers):
    player = Program(BUILD, server, name, args=[f"tessarine://login?token={token}"],
                     extra_env=dict(DISPLAY=display.name, **speakers.env),
                     preferences={"custom_keybinds": MUTE_KEYBIND})
    player.display, player.speakers = display, speakers
    player.press("Tengo 18 años o más - Entrar", timeout=60)
    player.wait_text("Hey, ")
    player.press("¡Entendido!")
    player.press(SERVER)
    choose(player, "Equipo", team)
    player.press("Entrar")
    player.wait_control(name="Mensaje", role=pyatspi.ROLE_TEXT)
    return player


def join_scene(player, owner):
    """Joins `owner`'s scene through the user menu's scene list."""
    player.do_action("Menú de usuario", "Unirse a escena")
    player.type_into("Buscar por usuario o equipo...", owner)
    row = wait_for(f"{owner}'s scene listed", lambda: [n for n in player.find_all(role=pyatspi.ROLE_LIST_ITEM)
                                                        if owner in n.name])[0]
    actions = row.queryAction()
    actions.doAction([actions.getName(i) for i in range(actions.nActions)].index("Toggle"))


class Rig:
    """Two displays, each with its own sound server, and the devserver; programs started
    on them with start(). Leaving it stops everything, and prints the programs' logs
    first when something failed."""

    def __init__(self):
        self.displays, self.speakers, self.players, self.server = [], [], [], None

    def __enter__(self):
        numbers = os.environ.get("KALEIDRA_VOICE_DISPLAYS", "").split()
        try:
            for i in range(2):
                self.displays.append(Display(numbers[i] if i < len(numbers) else None))
                self.speakers.append(Speakers(os.path.join(WORK, f"pulse-{i}")))
            self.server = DevServer(BUILD, WORK)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def start(self, seat, name, who):
        """Signs `who` (ALVARO, LUCIA) in on display `seat`, as program `name`."""
        player = start(self.server, name, who[1], who[2], self.displays[seat], self.speakers[seat])
        self.players.append(player)
        return player

    def __exit__(self, kind, value, trace):
        if kind:
            for player in self.players:
                print(f"---- {player.name}'s log\n{player.log_tail(40)}")
                player.output.flush()
                with open(player.output_path, errors="replace") as f:
                    print(f"---- {player.name}'s output (exit status {player.process.poll()})\n" + f.read()[-1500:])
        for player in self.players:
            player.stop()
        if self.server:
            self.server.stop()
        for s in self.speakers:
            s.stop()
        for d in self.displays:
            d.stop()
        for player in self.players:
            player.cleanup()
        return False


def member_row(player, username):
    rows = [t for t in player.items("Miembros de la escena") if t.startswith(username)]
    return rows[0] if rows else ""


def main():
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
    with Rig() as rig:
        alvaro = rig.start(0, "alvaro", ALVARO)
        lucia = rig.start(1, "lucia", LUCIA)
        ears = lucia.speakers

        # One scene: Lucía joins Álvaro's.
        join_scene(lucia, ALVARO[0])

        # Each shows the other present in the voice room.
        for player in (alvaro, lucia):
            player.do_action("Menú de usuario", "Ver miembros")
        wait_for("Álvaro shows Lucía present", lambda: member_row(alvaro, LUCIA[0]).endswith(", en silencio"), 30)
        wait_for("Lucía shows Álvaro present", lambda: member_row(lucia, ALVARO[0]).endswith(", en silencio"), 30)
        print("present:", member_row(alvaro, LUCIA[0]), "|", member_row(lucia, ALVARO[0]))
        print("level at Lucía's speakers, both muted: %.4f" % ears.level())
        shoot("present", alvaro, lucia)

        def heard(what):
            # Heard without a break for a second: a blip now and then is not a call.
            since = []

            def steady():
                if ears.level() <= HEARD:
                    since.clear()
                    return False
                since[:] = since or [time.monotonic()]
                return time.monotonic() - since[0] >= STEADY

            wait_for(f"Lucía hears Álvaro steadily ({what})", steady, 20)
            print(f"{what}: level at Lucía's speakers %.4f" % ears.level())

        def silent(what):
            wait_for(f"Lucía's speakers silent ({what})", lambda: ears.level() < SILENT, 20)
            print(f"{what}: level at Lucía's speakers %.4f" % ears.level())

        # Unmute: his dot lights at Lucía and the tone reaches her speakers.
        alvaro.press("Unmute")
        wait_for("Álvaro speaking at Lucía", lambda: member_row(lucia, ALVARO[0]).endswith(", hablando"), 20)
        heard("unmuted")
        print("Lucía reads:", member_row(lucia, ALVARO[0]))
        shoot("speaking", alvaro, lucia, ready=lambda: member_row(lucia, ALVARO[0]).endswith(", hablando")
              and member_row(alvaro, ALVARO[0]).endswith(", hablando"))

        # Mute: the tone stops, the dot goes out.
        alvaro.press("Mute")
        silent("muted")
        wait_for("Álvaro silent at Lucía", lambda: member_row(lucia, ALVARO[0]).endswith(", en silencio"), 20)

        # The "mute" hotkey toggles it.
        alvaro.display.run("xdotool", "key", "ctrl+shift+m")
        alvaro.wait_control(name="Mute", role=pyatspi.ROLE_PUSH_BUTTON, timeout=10)
        heard("hotkey pressed once")
        alvaro.display.run("xdotool", "key", "ctrl+shift+m")
        alvaro.wait_control(name="Unmute", role=pyatspi.ROLE_PUSH_BUTTON, timeout=10)
        silent("hotkey pressed again")

        # Lucía's volume slider for him: at 0 he is silent at her speakers, restored he is back.
        alvaro.press("Unmute")
        heard("unmuted again")
        slider = lucia.wait_control(name=f"Volumen de {ALVARO[0]}", role=pyatspi.ROLE_SLIDER)
        slider.queryValue().currentValue = 0
        silent("his volume at 0")
        lucia.wait_control(name="0%", role=pyatspi.ROLE_LABEL, timeout=10)
        print("Lucía's slider for him:", slider.queryValue().currentValue)
        slider.queryValue().currentValue = 100
        heard("his volume back at 100")
        print("OK")


if __name__ == "__main__":
    main()
