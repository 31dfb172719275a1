"""A throw-away Windows installation: a Wine prefix, a display and a simulator of its own.

It stands in for the installer too: it lays the files, the product key and the provider's entry.
"""

import contextlib
import ctypes
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile

import bold_font

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"
# Tells ./dev card where the demonstration token is.
DEMO_TOKEN_FILE = BUILD / "demo-token"
DEMO_TOKEN_PROGRAM = BUILD / "bin/demo_token.exe"
DEMO_READER = "ZORV-CA Token 0"
WINESERVER = "/usr/lib/wine/wineserver64"
INSTALL_FOLDER = r"C:\Program Files\ZORV-CA\ZORV-CA Kel Token Manager"

REGISTRY = {
    r"Software\ZORV-CA\ZORV-CA Kel Token Manager": {
        "Path": INSTALL_FOLDER,
        "Version": "10000001",
        "InstallLanguageId": "1033",
        "LanguageId": "1033",
        "AutoLogout": 600,
        "CertReminder": 30,
    },
    r"Software\Microsoft\Cryptography\Defaults\Provider\ZORV-CA Kel PKI Token CSP v1.0": {
        "Image Path": r"C:\windows\system32\tokmod.dll",
        "Signature": b"placeholder",
        "Type": 1,
    },
}

# Xvfb has no window manager, for which Wine would wait two seconds whenever a window closes.
UNMANAGED_WINDOWS = {r"Software\Wine\X11 Driver": {"Managed": "N"}}


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def ask_simulator(port, *request):
    """Sends one request (see simulator/service/request.h) and returns its results."""
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.sendall(("\t".join(request) + "\n").encode())
        code, *results = connection.makefile().readline().rstrip("\n").split("\t")
    if code != "0":
        sys.exit(f"error: the simulator refused {request[0]}: {' '.join(results) or code}")
    return results


def _end_with_parent():
    """Has the kernel end a helper process even when a time-out kills this one."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None).prctl(pr_set_pdeathsig, signal.SIGTERM)


def end_processes_of(prefix):
    """Kills what runs in a prefix. Wine's own services leave their session, and under the emulator
    they can outlive their server, so neither a process group nor the server takes them along."""
    mark = b"WINEPREFIX=" + os.fsencode(prefix)
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            with open(f"/proc/{entry.name}/environ", "rb") as environment:
                if mark in environment.read().split(b"\0"):
                    os.kill(int(entry.name), signal.SIGKILL)
        except OSError:
            pass  # Gone already, or not ours to read.


# Waits for its parent to end however it ends, then clears what the parent left running.
_REAPER = """
import shutil, sys
sys.path.insert(0, sys.argv[1])
from installation import end_processes_of
sys.stdin.buffer.read()
end_processes_of(sys.argv[2])
shutil.rmtree(sys.argv[3], ignore_errors=True)
"""


def _link_or_copy(source, target):
    """Wine's own binaries are never written, so all prefixes can share them."""
    if source.endswith((".reg", ".ini")):
        shutil.copy(source, target)
    else:
        os.link(source, target)


def _registry_text(keys):
    def quoted(text):
        return '"' + text.replace("\\", "\\\\") + '"'

    def data(value):
        if isinstance(value, bytes):
            return "hex:" + value.hex(",")
        return f"dword:{value:08x}" if isinstance(value, int) else quoted(value)

    lines = []
    for path, values in keys.items():
        lines += ["", f"[{quoted(path)[1:-1]}]"]
        lines += [f"{quoted(name)}={data(value)}" for name, value in values.items()]
    return "\n".join(lines) + "\n"


class Installation(contextlib.ExitStack):
    """Use it in a `with` statement; everything that it started ends with it."""

    def __init__(self, display=None, trace_server=False):
        """With trace_server, the Wine server writes every request that it serves to a file, which
        the programs find through ZORV_SERVER_TRACE."""
        super().__init__()
        self._display = display
        self._trace_server = trace_server
        self.environment = dict(os.environ)

    def __enter__(self):
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def start_service(self, *command):
        """Starts a native server, which prints NAME=value lines and then an empty line when it is
        ready. Those values join the environment of the programs that run afterwards."""
        for line in self._spawn(command, stdout=subprocess.PIPE, text=True).stdout:
            if line == "\n":
                return
            name, _, value = line.rstrip("\n").partition("=")
            self.environment[name] = value
        sys.exit(f"error: {command[0]} ended before it was ready")

    def insert_blank_token(self):
        """Plugs in a reader with a factory-fresh card, which ./dev card can then drive."""
        port = self.environment["ZORV_SIMULATOR_PORT"]
        (serial,) = ask_simulator(port, "new-card")
        ask_simulator(port, "plug", DEMO_READER, "1")
        ask_simulator(port, "insert", DEMO_READER, serial)
        DEMO_TOKEN_FILE.write_text(f"{port} {serial}\n")
        self.callback(DEMO_TOKEN_FILE.unlink, missing_ok=True)

    def format_token(self):
        """Gives that card the label "Demo", the development PINs, a key and its certificate."""
        if self.run(DEMO_TOKEN_PROGRAM, "format"):
            sys.exit("error: the demonstration token could not be formatted")

    def start(self, program, *arguments, **options):
        """Starts a Windows program and returns its process."""
        return self._spawn([self.environment["WINELOADER"], program, *arguments], **options)

    def run(self, program, *arguments):
        """Runs a Windows program, passes its output on and returns its exit code."""
        # Wine's background processes would hold a pipe open, so the output goes through a file.
        with tempfile.NamedTemporaryFile(dir=self.folder, mode="ab") as log:
            process = self.start(program, *arguments, stdout=log, stderr=log)
            with open(log.name, "rb") as output:
                while True:
                    with contextlib.suppress(subprocess.TimeoutExpired):
                        process.wait(0.1)
                    sys.stdout.buffer.write(output.read().replace(b"\r\n", b"\n"))
                    sys.stdout.flush()
                    if process.returncode is not None:
                        return process.returncode

    def _start(self):
        wine = subprocess.run([ROOT / "scripts/prepare-wine"], stdout=subprocess.PIPE, text=True)
        if wine.returncode:
            sys.exit(wine.returncode)
        home = pathlib.Path(wine.stdout.strip())
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="installation-", dir=home))
        self.callback(shutil.rmtree, self.folder, ignore_errors=True)
        self.prefix = self.folder / "prefix"
        self._start_reaper()
        self.callback(end_processes_of, self.prefix)
        shutil.copytree(home / "prefix", self.prefix, symlinks=True, copy_function=_link_or_copy)
        self._install()
        self._prepare_desktop()

        self.environment.update(
            DISPLAY=self._display or self._start_display(),
            LC_ALL="C.UTF-8",
            TMPDIR=str(self.folder),
            WINEARCH="win32",
            WINEDEBUG=os.environ.get("WINEDEBUG", "-all"),
            # No prompts for Mono or Gecko, and a crash ends the program without a debugger.
            WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe,winemenubuilder.exe=d;winscard=n",
            WINELOADER=str((home / "loader/wine").resolve()),
            WINEPREFIX=str(self.prefix),
            WINESERVER=WINESERVER,
            ZORV_INSTALL_FOLDER=INSTALL_FOLDER,
            ZORV_SOURCE_FOLDER=windows_path(ROOT),
        )
        self.start_service(BUILD / "bin/simulator")
        self._start_wine()

    def _start_reaper(self):
        # Only this process holds the pipe's writing end, so the reaper wakes when it ends, even by
        # a signal that leaves no time for the callbacks. It has a session of its own, so that
        # whatever ends this process's group spares it.
        reading, writing = os.pipe()
        subprocess.Popen([sys.executable, "-c", _REAPER, str(ROOT / "scripts"), str(self.prefix),
                          str(self.folder)], stdin=reading, start_new_session=True)
        os.close(reading)
        self._reaper_pipe = writing  # Closed when this process ends.

    def _install(self):
        system = self.prefix / "drive_c/windows/system32"
        install = self.prefix / "drive_c" / INSTALL_FOLDER[3:].replace("\\", "/")
        shutil.copytree(BUILD / "dist", install)
        shutil.move(install / "tokmod.dll", system)
        (system / "winscard.dll").unlink()
        shutil.copy(BUILD / "bin/winscard.dll", system)
        # The health check only looks for these two; their content is the real installer's affair.
        for name in ("tokmod.sig", "tokmod_s.dll"):
            (system / name).write_text("placeholder\n")
        with open(self.prefix / "system.reg", "a") as registry:
            registry.write(_registry_text(REGISTRY))

    def _prepare_desktop(self):
        # Debian's Wine does not find its own Tahoma, which the dialogs are laid out for.
        fonts = self.prefix / "drive_c/windows/Fonts"
        fonts.mkdir(exist_ok=True)
        wine_fonts = pathlib.Path("/usr/share/wine/fonts")
        (fonts / "tahoma.ttf").symlink_to(wine_fonts / "tahoma.ttf")
        bold_font.copy_without_borrowed_strikes(
            wine_fonts / "tahomabd.ttf", wine_fonts / "tahoma.ttf", fonts / "tahomabd.ttf")
        if not self._display:
            with open(self.prefix / "user.reg", "a") as registry:
                registry.write(_registry_text(UNMANAGED_WINDOWS))

    def _start_display(self):
        xvfb = ["Xvfb", "-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp", "-noreset"]
        server = self._spawn(xvfb, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return ":" + server.stdout.readline().strip()

    def _start_wine(self):
        # A server of our own stays up between programs, and takes them all along when it ends.
        command, trace = [WINESERVER, "-p60"], subprocess.DEVNULL
        if self._trace_server:
            path = self.folder / "server-trace"
            trace = self.enter_context(open(path, "wb"))
            command.append("-d1")
            self.environment["ZORV_SERVER_TRACE"] = windows_path(path)
        subprocess.run(command, env=self.environment, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=trace)
        self.callback(subprocess.run, [WINESERVER, "-k9"], env=self.environment)

    def _spawn(self, command, **options):
        process = subprocess.Popen(command, env=self.environment, preexec_fn=_end_with_parent, **options)
        self.callback(process.wait)
        self.callback(process.terminate)
        return process
