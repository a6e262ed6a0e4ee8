# SPDX-License-Identifier: MIT
"""Quillmere as a user gets it: installed with cmake --install into a prefix
whose path has spaces, started through its launcher from another folder, with
its licence, menu entry, software-centre metadata, icons and manual page, and
packaged as a .deb.

InstalledFiles needs no display; InstalledGame runs under tests/with_xvfb.sh;
DebianPackage builds the package as it is released (scripts/build-deb.sh) and
has lintian check it.
"""

import glob
import gzip
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from xml.etree import ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from game_driver import ARGS, Game, mean_difference, run_tests  # noqa: E402
from test_music import window_levels  # noqa: E402
from test_play import WHITE_WINS  # noqa: E402

APP_ID = "io.github.quillmere.Quillmere"
ICON_SIZES = (16, 32, 48, 64, 128, 256)
WINDOW_ICON_SIZES = (16, 32, 48, 64, 128)
MANUAL_SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "RULES", "CONTROLS", "OPTIONS",
                   "EXIT STATUS", "COPYRIGHT", "SEE ALSO")
VERSION_TEXT = ("Quillmere %s\n"
                "Copyright (C) 2026 The Quillmere developers\n"
                "License MIT: <https://opensource.org/licenses/MIT>\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n")
DEP5_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def game_images():
    """The pictures the game reads: every PNG of images/, not the icons below it."""
    pictures = glob.glob(os.path.join(ARGS.root, "images", "*.png"))
    return sorted(os.path.basename(path) for path in pictures)


def installed_tree(bindir, programdir, datadir, docs):
    """Every file one layout installs, relative to its prefix."""
    return ([bindir + "/quillmere", programdir + "/quillmere",
             datadir + "/audio/backgroundmusic.mp3",
             "share/applications/%s.desktop" % APP_ID,
             "share/metainfo/%s.metainfo.xml" % APP_ID,
             "share/icons/hicolor/scalable/apps/quillmere.svg",
             "share/man/man6/quillmere.6.gz"]
            + ["share/doc/quillmere/" + name for name in docs]
            + [datadir + "/images/" + name for name in game_images()]
            + ["share/icons/hicolor/%dx%d/apps/quillmere.png" % (n, n) for n in ICON_SIZES])


def licence_terms():
    """The MIT licence's terms as LICENSE holds them, after its title and copyright line."""
    with open(os.path.join(ARGS.root, "LICENSE"), encoding="utf-8") as f:
        text = f.read()
    return text[text.index("Permission is hereby granted"):].strip()


def deb822(text):
    """The paragraphs of a Debian control-style file, each a dict of its fields;
    a field's continuation lines keep their first space."""
    paragraphs = []
    for block in text.strip().split("\n\n"):
        fields = {}
        for line in block.splitlines():
            if line.startswith(" "):
                fields[name] += "\n" + line
            else:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def rgba_pixels(png):
    """The raw 8-bit RGBA pixels of a PNG file (a path, or its bytes), via ImageMagick."""
    source, data = ("png:-", png) if isinstance(png, bytes) else (png, None)
    return subprocess.run(["convert", source, "-depth", "8", "rgba:-"], input=data, check=True,
                          capture_output=True).stdout


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


def run(command, cwd=None, env=None, check=True):
    return subprocess.run(command, cwd=cwd, env=env, check=check, capture_output=True,
                          text=True, timeout=120)


def run_bytes(command):
    """The standard output of a command that must succeed, as bytes."""
    return subprocess.run(command, check=True, capture_output=True, timeout=120).stdout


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

    def desktop_entry(self):
        """The installed menu entry's fields."""
        with open(os.path.join(self.prefix, "share/applications/%s.desktop" % APP_ID),
                  encoding="utf-8") as f:
            return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


class InstalledFiles(Installed):
    def start(self, command, args, cwd=None, env=None, stdout=None):
        """Runs the command; with `stdout`, into that file rather than a pipe."""
        if stdout is None:
            return run([command, *args], cwd=cwd or self.elsewhere, env=env or without_display(),
                       check=False)
        with open(stdout, "w") as into:
            return subprocess.run([command, *args], cwd=cwd or self.elsewhere,
                                  env=env or without_display(), stdout=into,
                                  stderr=subprocess.PIPE, text=True, timeout=120)

    def test_the_prefix_holds_the_game_its_data_and_the_desktop_files(self):
        expected = installed_tree("bin", "share/quillmere", "share/quillmere", ["LICENSE"])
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
        with open(os.path.join(self.prefix, "share/doc/quillmere/LICENSE"), encoding="utf-8") as f:
            self.assertIn(licence_terms(), f.read(), "the licence goes with the game")

    def test_options_answer_from_another_folder_without_a_display(self):
        usage = "Usage: quillmere [OPTION]...\n"
        version = VERSION_TEXT % ARGS.version
        try_help = "\nTry 'quillmere --help' for more information.\n"
        full = "quillmere: write error: No space left on device\n"
        rows = [
            # (arguments, where standard output goes, exit status, the whole of
            # standard output, or how it starts, and the whole of standard error)
            (["--version"], None, 0, version, ""),
            (["--help"], None, 0, usage, ""),
            (["--no-music", "--help"], None, 0, usage, ""),
            (["--bogus"], None, 2, "", "quillmere: unknown option '--bogus'" + try_help),
            (["two words"], None, 2, "", "quillmere: unexpected argument 'two words'" + try_help),
            (["--help=all"], None, 2, "", "quillmere: option '--help' takes no value" + try_help),
            (["--level"], None, 2, "", "quillmere: option '--level' needs a value" + try_help),
            (["--computer", "red"], None, 2, "",
             "quillmere: option '--computer' does not take 'red'" + try_help),
            (["--help"], "/dev/full", 1, None, full),
            (["--version"], "/dev/full", 1, None, full),
        ]
        for args, stdout, status, out, err in rows:
            with self.subTest(args=args, stdout=stdout):
                result = self.start(self.launcher, args, stdout=stdout)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stderr, err)
                if out == usage:
                    self.assertTrue(result.stdout.startswith(out), result.stdout)
                elif out is not None:
                    self.assertEqual(result.stdout, out)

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
                                 (0, VERSION_TEXT % ARGS.version, ""))

    def test_a_record_named_on_the_command_line_is_written_where_it_was_started(self):
        # The record is created before the window opens, so no display is needed:
        # the game stops at the display, and the record is already there.
        for name in ("relative game.txt", os.path.join(self.elsewhere, "absolute game.txt")):
            with self.subTest(name):
                result = self.start(self.launcher, ["--record", name])
                self.assertNotEqual(result.returncode, 0, "there is no display to open")
                with open(os.path.join(self.elsewhere, os.path.basename(name))) as f:
                    self.assertEqual(f.read(), "# Quillmere game record, version 1\n")

    def test_a_relative_record_is_written_from_a_folder_deeper_than_a_joined_path(self):
        # A folder whose path is a little under the longest a path may be (4096), and
        # a file name that makes the two together longer than that.
        segment = "deep " + "d" * 195
        levels = (4000 - len(self.folder)) // (len(segment) + 1)
        folder = os.open(self.folder, os.O_RDONLY)
        self.addCleanup(shutil.rmtree, os.path.join(self.folder, segment))
        for _ in range(levels):
            os.mkdir(segment, dir_fd=folder)
            inner = os.open(segment, os.O_RDONLY, dir_fd=folder)
            os.close(folder)
            folder = inner
        self.addCleanup(os.close, folder)
        deep = os.path.join(self.folder, *[segment] * levels)
        name = "game " + "r" * 241 + ".txt"  # 250 bytes, near the longest name
        self.assertGreater(len(deep) + len(name), 4096)
        result = self.start(self.launcher, ["--record", name], cwd=deep)
        self.assertNotIn("cannot write the record", result.stderr)
        self.assertNotEqual(result.returncode, 0, "there is no display to open")
        record = os.open(name, os.O_RDONLY, dir_fd=folder)
        self.addCleanup(os.close, record)
        self.assertEqual(os.read(record, 100), b"# Quillmere game record, version 1\n")

    def test_a_relative_record_from_a_deleted_folder_is_refused(self):
        gone = os.path.join(self.folder, "deleted folder")
        os.mkdir(gone)
        result = run(["sh", "-c", 'cd "$1" && rmdir "$1" && exec "$2" --record game.txt', "sh",
                      gone, self.launcher], env=without_display(), check=False)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        # (The shell running the launcher may say first that it has no folder.)
        self.assertTrue(result.stderr.endswith(
            "quillmere: the folder the game was started in is gone or cannot be named, so a "
            "file named from it is not looked for elsewhere: name it by its full path\n"),
            result.stderr)
        for where, _, files in os.walk(self.folder):
            self.assertNotIn("game.txt", files, "written in %s instead" % where)

    def test_the_desktop_entry_validates_and_names_what_is_installed(self):
        entry = os.path.join(self.prefix, "share/applications/%s.desktop" % APP_ID)
        result = run(["desktop-file-validate", entry], check=False)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        fields = self.desktop_entry()
        self.assertEqual(fields["Type"], "Application")
        self.assertEqual(fields["Terminal"], "false")
        self.assertEqual(fields["StartupWMClass"], "Quillmere", "the window's class")
        self.assertLessEqual({"Game", "BoardGame"}, set(fields["Categories"].split(";")))
        command = fields["Exec"].split()[0]
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "bin", command)), command)
        icons = os.path.join(self.prefix, "share/icons/hicolor")
        for n in ICON_SIZES:
            self.assertTrue(os.path.isfile(os.path.join(
                icons, "%dx%d/apps" % (n, n), fields["Icon"] + ".png")), n)
        self.assertTrue(os.path.isfile(os.path.join(icons, "scalable/apps", fields["Icon"] + ".svg")))

    def test_the_metainfo_validates_and_lists_the_game(self):
        path = os.path.join(self.prefix, "share/metainfo/%s.metainfo.xml" % APP_ID)
        # --strict fails on anything but pedantic hints: errors, warnings and infos.
        result = run(["appstreamcli", "validate", "--no-net", "--strict", path], check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EWI]: ")

        component = ElementTree.parse(path).getroot()
        self.assertEqual(component.get("type"), "desktop-application")
        self.assertEqual(component.findtext("id"), APP_ID)
        launchable = component.find("launchable")
        self.assertEqual((launchable.get("type"), launchable.text), ("desktop-id", APP_ID + ".desktop"))
        self.assertEqual(component.findtext("name"), self.desktop_entry()["Name"])
        self.assertEqual(component.findtext("project_license"), "MIT")
        self.assertTrue(component.findtext("summary"))
        self.assertTrue(component.findall("description/p"))
        self.assertLessEqual({"Game", "BoardGame"},
                             {c.text for c in component.findall("categories/category")})
        self.assertEqual(component.find("content_rating").get("type"), "oars-1.1")
        screenshot = component.find("screenshots/screenshot[@type='default']/image").text
        self.assertRegex(screenshot, r"^https://.*/docs/screenshot-board\.png$")
        self.assertTrue(os.path.isfile(os.path.join(ARGS.root, "docs/screenshot-board.png")),
                        "the screenshot is the README's")
        releases = [r.get("version") for r in component.findall("releases/release")]
        self.assertEqual(releases[0], ARGS.version, "the newest release is this version")

    def test_the_scalable_icon_draws_the_same_icon_as_the_pictures(self):
        svg = os.path.join(self.prefix, "share/icons/hicolor/scalable/apps/quillmere.svg")
        root = ElementTree.parse(svg).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        left, top, width, height = (float(v) for v in root.get("viewBox").split())
        self.assertEqual(width, height, "a square icon")
        drawn = run_bytes(["rsvg-convert", "--width", "256", "--height", "256", svg])
        picture = os.path.join(self.prefix, "share/icons/hicolor/256x256/apps/quillmere.png")
        # The same drawing differs only in the wood's grain: far less than
        # the icon turned a quarter or mirrored differs from itself.
        self.assertLess(mean_difference(rgba_pixels(drawn), rgba_pixels(picture)), 10)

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
        copyright_section = text[text.index("\nCOPYRIGHT\n"):text.index("\nSEE ALSO\n")]
        self.assertIn("The Quillmere developers", copyright_section)
        self.assertIn("MIT licence", copyright_section)
        see_also = text[text.index("\nSEE ALSO\n"):]
        self.assertIn("/usr/share/doc/quillmere/copyright", see_also)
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
        expected = installed_tree("games", "lib/games/quillmere", "share/games/quillmere",
                                  ["copyright", "changelog.gz"])
        files = {path for path in listed if not path.endswith("/")}
        self.assertEqual(files, {"./usr/" + path for path in expected}, "nothing else")

        def field(name):
            return run(["dpkg-deb", "-f", deb, name]).stdout.strip()
        self.assertEqual(field("Package"), "quillmere")
        self.assertEqual(field("Version"), ARGS.version)
        self.assertEqual(field("Section"), "games")
        self.assertRegex(field("Maintainer"), r"^[^<>]+ <[^<>@]+@[^<>@]+>$")
        self.assertRegex(field("Homepage"), r"^https://")
        depends = [alternative.split()[0] for alternative in field("Depends").split(", ")]
        for library in ("libglut3.12", "libpng16-16", "libsdl2-mixer-2.0-0", "libc6",
                        "libasound2", "libx11-6", "libenet7"):
            self.assertIn(library, depends)

        unpacked = os.path.join(self.folder, "unpacked deb")
        run(["dpkg-deb", "-x", deb, unpacked])
        result = self.start(os.path.join(unpacked, "usr/games/quillmere"), ["--version"])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, VERSION_TEXT % ARGS.version, ""),
                         "the Debian layout's launcher finds its game and data folder")

        docs = os.path.join(unpacked, "usr/share/doc/quillmere")
        with open(os.path.join(docs, "copyright"), encoding="utf-8") as f:
            header, files_paragraph, licence = deb822(f.read())
        self.assertEqual(header["Format"], DEP5_FORMAT)
        self.assertEqual(header["Upstream-Name"], "Quillmere")
        self.assertEqual(header["Source"], field("Homepage"))
        self.assertEqual((files_paragraph["Files"], files_paragraph["Copyright"],
                          files_paragraph["License"]),
                         ("*", "2026 The Quillmere developers", "MIT"))
        first_line, *terms = licence["License"].split("\n")
        self.assertEqual(first_line, "MIT")
        self.assertEqual("\n".join("" if line == " ." else line[1:] for line in terms),
                         licence_terms(), "the whole licence, as LICENSE has it")
        with gzip.open(os.path.join(docs, "changelog.gz"), "rt", encoding="utf-8") as f:
            changelog = f.read().splitlines()
        self.assertRegex(changelog[0], r"^quillmere \(%s\) \w+; urgency=\w+$"
                         % re.escape(ARGS.version), "the newest entry is this version")
        trailer = next(line for line in changelog if line.startswith(" -- "))
        self.assertEqual(trailer.split("  ")[0], " -- " + field("Maintainer"))


class DebianPackage(unittest.TestCase):
    """The package built as it is released, by scripts/build-deb.sh, for a
    maintainer of the packager's choosing."""

    MAINTAINER = "A Packager <packager@example.net>"

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quillmere package ")
        build = os.path.join(cls.folder, "build")
        result = subprocess.run([os.path.join(ARGS.root, "scripts", "build-deb.sh"), build,
                                 "-DQUILLMERE_MAINTAINER=" + cls.MAINTAINER],
                                capture_output=True, text=True, timeout=1200)
        if result.returncode != 0:
            shutil.rmtree(cls.folder)
            raise RuntimeError("scripts/build-deb.sh failed:\n" + result.stdout + result.stderr)
        cls.deb = result.stdout.strip().splitlines()[-1]
        cls.unpacked = os.path.join(cls.folder, "unpacked")
        run(["dpkg-deb", "-x", cls.deb, cls.unpacked])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_lintian_finds_no_error_no_warning_and_no_missing_hardening(self):
        result = run(["lintian", "--display-info", self.deb], check=False)
        tags = [line for line in result.stdout.splitlines() if re.match(r"^[EWIX]: ", line)]
        self.assertEqual([tag for tag in tags if tag[0] in "EW"], [], result.stdout)
        self.assertEqual([tag for tag in tags if "hardening" in tag], [], result.stdout)
        self.assertIn(result.returncode, (0, 2), result.stderr)  # 2: it found only infos

    def test_the_game_binds_every_symbol_at_start(self):
        game = os.path.join(self.unpacked, "usr/lib/games/quillmere/quillmere")
        dynamic = run(["readelf", "--dynamic", game]).stdout
        self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW", "linked with -z now")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags: NOW PIE")

    def test_the_package_names_the_maintainer_it_was_built_for(self):
        maintainer = run(["dpkg-deb", "-f", self.deb, "Maintainer"]).stdout.strip()
        self.assertEqual(maintainer, self.MAINTAINER)
        changelog = os.path.join(self.unpacked, "usr/share/doc/quillmere/changelog.gz")
        with gzip.open(changelog, "rt", encoding="utf-8") as f:
            self.assertIn("\n -- %s  " % self.MAINTAINER, f.read())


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
                with Game(self.launcher, self.elsewhere, args=args,
                          env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": recording}) as game:
                    self.assertEqual(game.title(), "Quillmere")
                    self.assertTrue(game.shows_picture(self.title_rgb()),
                                    "the title screen, from the installed pictures")
                    game.enter_play()
                    game.play(moves)
                    self.assertEqual(game.quit(), 0)
                self.assertEqual(game.seen, [line for _, _, line in moves])
                if music:
                    self.assertGreater(max(window_levels(recording)), 300, "the installed music")
                else:
                    self.assertFalse(os.path.exists(recording), "no audio output is opened")

    def test_the_window_names_its_class_and_carries_the_game_icon(self):
        with Game(self.launcher, self.elsewhere, args=["--no-music"]) as game:
            wm_class = run(["xprop", "-id", game.window, "WM_CLASS"]).stdout
            icon = run(["xprop", "-id", game.window, "-notype", "-f", "_NET_WM_ICON", "32c",
                        "_NET_WM_ICON"]).stdout
            self.assertEqual(game.quit(), 0)
        self.assertEqual(wm_class, 'WM_CLASS(STRING) = "quillmere", "Quillmere"\n')
        self.assertEqual(re.findall(r'"([^"]*)"', wm_class)[1],
                         self.desktop_entry()["StartupWMClass"],
                         "the menu entry finds its window")

        self.assertTrue(icon.startswith("_NET_WM_ICON = "), icon)
        values = [int(value) for value in icon.split("=", 1)[1].split(",")]
        sizes = []
        while values:
            width, height = values[:2]
            pixels, values = values[2:2 + width * height], values[2 + width * height:]
            sizes.append((width, height))
            installed = os.path.join(self.prefix, "share/icons/hicolor/%dx%d/apps/quillmere.png"
                                     % (width, height))
            rgba = rgba_pixels(installed)
            argb = [rgba[i + 3] << 24 | rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]
                    for i in range(0, len(rgba), 4)]
            self.assertTrue(pixels == argb, "the %dx%d icon is the installed one" % (width, height))
        self.assertEqual(sizes, [(n, n) for n in WINDOW_ICON_SIZES])

    def test_a_start_without_sound_prints_nothing_on_standard_error(self):
        # The launcher's standard error goes to a file of its own, whole once the game exits.
        errors = os.path.join(self.folder, "standard error")
        keeping_errors = os.path.join(self.folder, "quillmere keeping its errors")
        with open(keeping_errors, "w") as f:
            f.write('#!/bin/sh\nexec %s "$@" 2>%s\n' % (shlex.quote(self.launcher),
                                                     shlex.quote(errors)))
        os.chmod(keeping_errors, 0o755)
        # An empty SDL_AUDIODRIVER is an unset one: SDL tries its usual drivers
        # in its usual order, as on a player's machine (never the disk driver).
        with Game(keeping_errors, self.elsewhere, env={"SDL_AUDIODRIVER": ""}) as game:
            self.assertEqual(game.title(), "Quillmere")
            self.assertTrue(game.quiet_for(0.5), "nothing on standard output either")
            self.assertEqual(game.quit(), 0)
        with open(errors, encoding="utf-8", errors="replace") as f:
            self.assertEqual(f.read(), "")


if __name__ == "__main__":
    run_tests("--build-dir", "--root", "--version", "--cmake", "--cpack")
