"""Drives the real `overlay` program the way a player does: under the Xvfb and
session bus that run_e2e.sh starts, against a kaleidra-devserver of its own, by
the accessible names of its controls (AT-SPI).

Every wait has a deadline and polls what a player would see; nothing sleeps for
a fixed time to let the program "settle"."""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.request

import pyatspi

POLL = 0.05


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, condition, timeout=15.0):
    """Polls `condition` until it returns something truthy; fails naming `what`."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # the tree changes under our feet
            last_error = error
        time.sleep(POLL)
    raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}"
                         + (f" (last error: {last_error})" if last_error else ""))


class DevServer:
    def __init__(self, build_dir, workdir, config=None):
        self.port = free_port()
        self.admin_token = "e2e-admin-" + os.urandom(6).hex()
        args = [os.path.join(build_dir, "tools/devserver/kaleidra-devserver"), "--port", str(self.port)]
        if config:
            path = os.path.join(workdir, "devserver-config.json")
            with open(path, "w") as f:
                json.dump(config, f)
            args += ["--config", path]
        env = dict(os.environ, KALEIDRA_DEVSERVER_ADMIN_TOKEN=self.admin_token)
        self.log = open(os.path.join(workdir, "devserver.log"), "w")
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.log, env=env, text=True)
        line = self.process.stdout.readline()
        if "listening on" not in line:
            raise RuntimeError("devserver did not start: " + line)
        self.base_url = f"http://127.0.0.1:{self.port}"

    def admin(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base_url + "/admin/" + path, data=data,
                                         headers={"Authorization": "Bearer " + self.admin_token,
                                                  "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read() or b"null")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()


def stand_in_browser(source_dir, workdir):
    """A folder with an `xdg-open` that completes the devserver's sign-in page the
    way a browser would (scripts/demo-browser); Qt opens addresses through it."""
    folder = os.path.join(workdir, "bin")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "xdg-open")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nexec %s \"$@\"\n" % os.path.join(source_dir, "scripts/demo-browser"))
    os.chmod(path, 0o755)
    return folder


class Program:
    """One running copy of the program with a home of its own."""

    def __init__(self, build_dir, devserver, name, args=(), account=None, browser_dir=None, extra_env=None,
                 preferences=None):
        self.name = name
        # (not named after the player: a token may hold the name)
        self.home = tempfile.mkdtemp(prefix="e2e-home-")
        self.workdir = os.path.join(self.home, "work")
        os.makedirs(self.workdir)
        env = dict(os.environ)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "KALEIDRA_BACKEND_URL": devserver.base_url,
            "KALEIDRA_IMAGES_URL": devserver.base_url + "/static",
            "KALEIDRA_SINGLE_INSTANCE_PORT": str(free_port()),
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QT_QPA_PLATFORM": "xcb",
        })
        if account:
            env["DEMO_ACCOUNT"] = account
        if browser_dir:
            env["PATH"] = browser_dir + os.pathsep + env.get("PATH", "")
        env.update(extra_env or {})
        if preferences:  # what an earlier run of the program would have stored
            folder = os.path.join(env["XDG_CONFIG_HOME"], "Kaleidra")
            os.makedirs(folder)
            with open(os.path.join(folder, "preferences.json"), "w") as f:
                json.dump(preferences, f)
        self.output_path = os.path.join(self.home, "output.txt")
        self.output = open(self.output_path, "w")
        exe = os.path.join(build_dir, "src/host/linux/overlay")
        self.process = subprocess.Popen([exe, *args], cwd=self.workdir, env=env,
                                        stdout=self.output, stderr=subprocess.STDOUT)
        self.pid = self.process.pid

    # ---- the accessibility tree -------------------------------------------------
    def app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            try:
                if child is not None and child.get_process_id() == self.pid:
                    return child
            except Exception:
                continue
        return None

    def find_all(self, name=None, role=None, contains=None, showing=True):
        root = self.app()
        if root is None:
            return []
        found = []

        def visit(node, depth):
            if node is None or depth > 60:
                return
            try:
                states = node.getState()
                if showing and not states.contains(pyatspi.STATE_SHOWING):
                    return
                node_name = node.name or ""
                if ((name is None or node_name == name)
                        and (contains is None or contains in node_name)
                        and (role is None or node.getRole() == role)):
                    found.append(node)
                for i in range(node.childCount):
                    visit(node.getChildAtIndex(i), depth + 1)
            except Exception:
                return

        for i in range(root.childCount):
            visit(root.getChildAtIndex(i), 0)
        return found

    def wait_control(self, name=None, role=None, contains=None, timeout=30.0):
        try:
            return wait_for(f"{self.name}: control {name or contains!r}",
                            lambda: (self.find_all(name=name, role=role, contains=contains) or [None])[0], timeout)
        except AssertionError as error:
            raise AssertionError(f"{error}\nwhat {self.name} shows:\n" + "\n".join(dump(self.app()))
                                 + f"\nlast lines of its log:\n{self.log_tail()}") from None

    def log_tail(self, lines=15):
        text = self.log_text()
        if not text:  # nothing logged yet: what the process printed, and whether it still runs
            self.output.flush()
            with open(self.output_path, encoding="utf-8", errors="replace") as f:
                text = f.read() + f"\n(exit status: {self.process.poll()})"
        return "\n".join(text.splitlines()[-lines:])

    def press(self, name, role=pyatspi.ROLE_PUSH_BUTTON, timeout=30.0):
        control = self.wait_control(name=name, role=role, timeout=timeout)
        control.queryAction().doAction(0)
        return control

    def do_action(self, name, action, role=pyatspi.ROLE_PUSH_BUTTON):
        """Runs the accessible action called `action` of the control `name` (a reader's actions list)."""
        control = self.wait_control(name=name, role=role)
        actions = control.queryAction()
        names = [actions.getName(i) for i in range(actions.nActions)]
        if action not in names:
            raise AssertionError(f"{self.name}: {name!r} offers no {action!r}, only {names}")
        actions.doAction(names.index(action))
        return control

    def items(self, list_name):
        """The names of the items of the showing list called `list_name`."""
        node = self.wait_control(name=list_name, role=pyatspi.ROLE_LIST)
        return [node.getChildAtIndex(i).name for i in range(node.childCount)]

    def type_into(self, name, text):
        field = self.wait_control(name=name, role=pyatspi.ROLE_TEXT)
        field.queryEditableText().setTextContents(text)
        return field

    def choose(self, combo_name, item):
        """Moves a drop-down to `item` with the arrow keys, as a keyboard user does."""
        combo = self.wait_control(name=combo_name, role=pyatspi.ROLE_COMBO_BOX)
        self.focus(combo)
        for _ in range(12):
            if combo.name == item:
                return combo
            before = combo.name
            self.key(0xff54)  # Down
            wait_for(f"{self.name}: {combo_name!r} moving on from {before!r}", lambda: combo.name != before, 5)
        raise AssertionError(f"{self.name}: {item!r} not found in {combo_name!r}")

    def focus(self, control):
        wait_for(f"{self.name}: focus on {control.name!r}",
                 lambda: control.queryComponent().grabFocus() or control.getState().contains(pyatspi.STATE_FOCUSED))

    def key(self, keysym):
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)

    def log_count(self, text):
        return self.log_text().count(text)

    def texts_showing(self):
        return [n.name for n in self.find_all() if n.name]

    def wait_text(self, contains, timeout=30.0):
        return wait_for(f"{self.name}: text containing {contains!r}",
                        lambda: any(contains in t for t in self.texts_showing()), timeout)

    # ---- files --------------------------------------------------------------------
    def log_text(self):
        path = os.path.join(self.workdir, "logs.txt")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def all_file_bytes(self):
        """Every file the program left in its home, and its output."""
        chunks = []
        for folder, _, files in os.walk(self.home):
            for f in files:
                try:
                    with open(os.path.join(folder, f), "rb") as handle:
                        chunks.append((os.path.join(folder, f), handle.read()))
                except OSError:
                    pass
        return chunks

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output.close()

    def cleanup(self):
        shutil.rmtree(self.home, ignore_errors=True)


def dump(node, depth=0, out=None):
    """The showing part of an accessibility tree, one line per node (for failures)."""
    out = [] if out is None else out
    try:
        if depth and not node.getState().contains(pyatspi.STATE_SHOWING):
            return out
        out.append("  " * depth + f"{node.getRoleName()} {node.name!r}")
        for i in range(node.childCount):
            dump(node.getChildAtIndex(i), depth + 1, out)
    except Exception as error:
        out.append("  " * depth + f"(gone: {error})")
    return out
