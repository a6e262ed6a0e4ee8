# SPDX-License-Identifier: MIT
"""Every source file of the repository names its licence in its first lines,
as an SPDX line, so that a file copied on its own still says how it may be
used. Artwork, documents and the licence itself are not source files."""

import argparse
import os
import sys
import unittest

ARGS = None
TAG = "SPDX-License-Identifier: MIT"
SOURCE_ENDINGS = (".cpp", ".h", ".py", ".sh", ".cmake", ".in", ".6", ".8", ".service", ".desktop", ".xml",
                  ".svg", ".supp")
SOURCE_NAMES = ("CMakeLists.txt", "run", ".gitignore", ".clang-format")
SKIPPED_FOLDERS = (".git", "build", "seeds", "hostile", "__pycache__")


def source_files(root):
    for folder, folders, files in os.walk(root):
        folders[:] = [name for name in folders if name not in SKIPPED_FOLDERS]
        for name in files:
            if name.endswith(SOURCE_ENDINGS) or name in SOURCE_NAMES:
                yield os.path.relpath(os.path.join(folder, name), root)


class LicenceLines(unittest.TestCase):
    def test_every_source_file_names_the_licence_at_its_top(self):
        files = list(source_files(ARGS.root))
        self.assertIn(os.path.join("app", "main.cpp"), files)
        missing = []
        for path in files:
            with open(os.path.join(ARGS.root, path), encoding="utf-8") as f:
                top = [f.readline() for _ in range(3)]
            if not any(TAG in line for line in top):
                missing.append(path)
        self.assertEqual(missing, [], "files without the SPDX line near their top")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
