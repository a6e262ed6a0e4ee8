"""Quillmere as a user gets it: installed with cmake --install into a prefix
whose path has spaces, started through its launcher from another folder, with
its menu entry, icons and manual page, and packaged as a .deb.

InstalledFiles needs no display; InstalledGame runs under tests/with_xvfb.sh.
"""

import argparse
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from game_driver import Game  # noqa: E402
from test_music import window_levels  # noqa: E402
from test_play import WHITE_WINS  # noqa: E402

ARGS = None

ICON_SIZES = (48, 128, 256)
MANUAL_SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "RULES", "CONTROLS", "OPTIONS")


def game_images():
    """The pictures the game reads: every PNG of images/, not the icons below it."""
    pictures = glob.glob(os.path.join(ARGS.root, "images", "*.png"))
    return sorted(os.path.basename(path) for path in pictures)


def installed_tree(bindir, programdir, datadir):
    """Every file one layout installs, relative to its prefix."""
    return ([bindir + "/quillmere", programdir + "/quillmere",
             datadir + "/audio/backgroundmusic.mp3",
             "share/applications/quillmere.desktop",
             "share/man/man6/quillmere.6.gz"]
            + [datadir + "/images/" + name for name in game_images()]
            + ["share/icons/hicolor/%dx%d/apps/quillmere.png" % (n, n) for n in ICON_SIZES])


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


def run(command, cwd=None, env=None, check=True):
    return subprocess.run(command, cwd=cwd, env=env, check=check, capture_output=True,
                          text=True, timeout=120)


def without_display():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    return env


class Installed(unittest.TestCase):
    """An install into '<temp>/game prefix', and a folder elsewhere to start it from."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quillmere install ")
        cls.prefix = os.path.join(cls.folder, "game prefix")
        cls.elsewhere = os.path.join(cls.folder, "some other folder")
        cls.launcher = os.path.join(cls.prefix, "bin", "quillmere")
        os.mkdir(cls.elsewhere)
        run([ARGS.cmake, "--install", ARGS.build_dir, "--prefix", cls.prefix])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)


class InstalledFiles(Installed):
    def start(self, command, args, cwd=None, env=None):
        return run([command, *args], cwd=cwd or self.elsewhere, env=env or without_display(),
                   check=False)

    def test_the_prefix_holds_the_game_its_data_and_the_desktop_files(self):
        expected = installed_tree("bin", "share/quillmere", "share/quillmere")
        for path in expected:
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, path)), path)
        found = {os.path.relpath(os.path.join(folder, name), self.prefix)
                 for folder, _, names in os.walk(self.prefix) for name in names}
        self.assertEqual(found, set(expected), "nothing else, and no Debian layout")
        for program in ("bin/quillmere", "share/quillmere/quillmere"):
            self.assertTrue(os.access(os.path.join(self.prefix, program), os.X_OK), program)
        for n in ICON_SIZES:
            icon = "share/icons/hicolor/%dx%d/apps/quillmere.png" % (n, n)
            self.assertEqual(png_size(os.path.join(self.prefix, icon)), (n, n))

    def test_options_answer_from_another_folder_without_a_display(self):
        usage = "Usage: quillmere [OPTION]...\n"
        rows = [
            # (arguments, exit status, standard output starts, standard error starts)
            (["--version"], 0, "Quillmere %s\n" % ARGS.version, ""),
            (["--help"], 0, usage, ""),
            (["--bogus"], 2, "", "quillmere: unknown option '--bogus'\n" + usage),
            (["two words"], 2, "", "quillmere: unexpected argument 'two words'\n" + usage),
            (["--no-music", "--help"], 0, usage, ""),
        ]
        for args, status, out, err in rows:
            with self.subTest(args=args):
                result = self.start(self.launcher, args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertTrue(result.stdout.startswith(out), result.stdout)
                self.assertTrue(result.stderr.startswith(err), result.stderr)
                if not out:
                    self.assertEqual(result.stdout, "")
                if not err:
                    self.assertEqual(result.stderr, "")

    def test_the_launcher_starts_the_game_however_it_is_reached(self):
        link_folder = os.path.join(self.folder, "links here")
        os.mkdir(link_folder)
        os.symlink(self.launcher, os.path.join(link_folder, "quillmere"))
        moved = os.path.join(self.folder, "moved prefix")
        shutil.copytree(self.prefix, moved, symlinks=True)
        on_path = without_display()
        on_path["PATH"] = os.path.join(self.prefix, "bin") + os.pathsep + on_path["PATH"]
        ways = [
            ("by its full path", self.launcher, None),
            ("by a relative path", os.path.join("..", "game prefix", "bin", "quillmere"), None),
            ("through a symbolic link", os.path.join(link_folder, "quillmere"), None),
            ("by name on the PATH", "quillmere", on_path),
            ("from a prefix moved elsewhere", os.path.join(moved, "bin", "quillmere"), None),
        ]
        for way, command, env in ways:
            with self.subTest(way):
                # --version passes through the launcher's change of folder too.
                result = self.start(command, ["--version"], env=env)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, "Quillmere %s\n" % ARGS.version, ""))

    def test_the_desktop_entry_validates_and_names_what_is_installed(self):
        entry = os.path.join(self.prefix, "share/applications/quillmere.desktop")
        result = run(["desktop-file-validate", entry], check=False)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        with open(entry, encoding="utf-8") as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(fields["Type"], "Application")
        self.assertEqual(fields["Terminal"], "false")
        self.assertLessEqual({"Game", "BoardGame"}, set(fields["Categories"].split(";")))
        command = fields["Exec"].split()[0]
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "bin", command)), command)
        for n in ICON_SIZES:
            self.assertTrue(os.path.isfile(os.path.join(
                self.prefix, "share/icons/hicolor/%dx%d/apps" % (n, n), fields["Icon"] + ".png")))

    def test_the_manual_page_explains_the_rules_controls_and_every_option(self):
        page = os.path.join(self.prefix, "share/man/man6/quillmere.6.gz")
        env = dict(without_display(), MANWIDTH="80", LC_ALL="C.UTF-8")
        result = run(["man", "--warnings", "-l", page], env=env, check=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "", "groff finds nothing to warn about")
        text = result.stdout
        lines = text.splitlines()
        self.assertTrue(lines[0].startswith("QUILLMERE(6)"), lines[0])
        self.assertIn("Quillmere %s" % ARGS.version, lines[-1], "the version of the game")
        for section in MANUAL_SECTIONS:
            self.assertIn(section, lines, section)
        options_section = text[text.index("\nOPTIONS\n"):]
        options_section = options_section[:options_section.index("\nEXIT STATUS\n")]
        helped = [line.split()[0] for line in self.start(self.launcher, ["--help"]).stdout
                  .splitlines() if line.startswith("  --")]
        self.assertTrue(helped)
        for option in helped:
            self.assertIn("\n       " + option.split("=")[0], options_section, option)

    def test_the_debian_package_holds_the_game_in_the_debian_games_layout(self):
        packages = os.path.join(self.folder, "deb packages")
        run([ARGS.cpack, "-G", "DEB", "--config", os.path.join(ARGS.build_dir, "CPackConfig.cmake"),
             "-B", packages])
        debs = glob.glob(os.path.join(packages, "*.deb"))
        self.assertEqual(len(debs), 1, debs)
        deb = debs[0]
        self.assertEqual(os.path.basename(deb).split("_")[:2], ["quillmere", ARGS.version])

        listed = {line.split()[-1] for line in run(["dpkg-deb", "-c", deb]).stdout.splitlines()}
        expected = installed_tree("games", "lib/games/quillmere", "share/games/quillmere")
        files = {path for path in listed if not path.endswith("/")}
        self.assertEqual(files, {"./usr/" + path for path in expected}, "nothing else")

        def field(name):
            return run(["dpkg-deb", "-f", deb, name]).stdout.strip()
        self.assertEqual(field("Package"), "quillmere")
        self.assertEqual(field("Version"), ARGS.version)
        self.assertEqual(field("Section"), "games")
        self.assertRegex(field("Maintainer"), r"^[^<>]+ <[^<>@]+@[^<>@]+>$")
        depends = [alternative.split()[0] for alternative in field("Depends").split(", ")]
        for library in ("libglut3.12", "libpng16-16", "libsdl2-mixer-2.0-0", "libenet7", "libc6"):
            self.assertIn(library, depends)

        unpacked = os.path.join(self.folder, "unpacked deb")
        run(["dpkg-deb", "-x", deb, unpacked])
        result = self.start(os.path.join(unpacked, "usr/games/quillmere"), ["--version"])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "Quillmere %s\n" % ARGS.version, ""),
                         "the Debian layout's launcher finds its game and data folder")


class InstalledGame(Installed):
    def title_rgb(self):
        installed = os.path.join(self.prefix, "share/quillmere/images/titlescreen.png")
        return subprocess.run(["convert", installed, "-alpha", "off", "-depth", "8", "rgb:-"],
                              check=True, capture_output=True).stdout

    def test_the_installed_game_plays_from_another_folder(self):
        rows = [
            # (arguments, the moves played and the lines they print, whether music plays)
            ([], WHITE_WINS, True),
            (["--no-music"], [((4, 7), (4, 8), "Black's Turn")], False),
        ]
        for args, moves, music in rows:
            with self.subTest(args=args):
                recording = os.path.join(self.folder, "music%d.raw" % len(args))
                game = Game(self.launcher, self.elsewhere, args=args,
                            env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": recording})
                try:
                    self.assertEqual(game.title(), "Quillmere")
                    self.assertTrue(game.shows_picture(self.title_rgb()),
                                    "the title screen, from the installed pictures")
                    game.move_to(*game.cell_point(4, 4))
                    game.click(1)
                    game.click(1)
                    for anchor, hover, line in moves:
                        game.drag(anchor, hover)
                        self.assertEqual(game.expect_line(), line, "%s -> %s" % (anchor, hover))
                    game.key("Escape")
                    self.assertEqual(game.wait_exit(), 0)
                finally:
                    game.kill()
                self.assertEqual(game.seen, [line for _, _, line in moves])
                if music:
                    self.assertGreater(max(window_levels(recording)), 300, "the installed music")
                else:
                    self.assertFalse(os.path.exists(recording), "no audio output is opened")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--cpack", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
