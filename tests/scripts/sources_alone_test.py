#!/usr/bin/env python3
"""The check of sources on their own (scripts/sources_alone), run on a small
project of its own: a batch of menus over three headers, built with the
project's batches (cmake/batches.cmake), kept in git so that changes come as
commits and merges do, and its record merged as .gitattributes merges it.

In the batch the first source includes every header, so each change below
still builds there, while one source no longer compiles on its own.
Usage: sources_alone_test.py [unittest arguments, e.g. SourcesAlone.<test>]"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "sources_alone"

FILES = {
    "CMakeLists.txt": f"""cmake_minimum_required(VERSION 3.25)
project(menus LANGUAGES CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
include("{ROOT}/cmake/batches.cmake")
add_library(menus STATIC menus/file_menu.cpp menus/camera_views_menu.cpp menus/edit_menu.cpp menus/left_panel.cpp)
target_include_directories(menus PRIVATE ${{CMAKE_CURRENT_SOURCE_DIR}})
kvx_unity(menus)
""",
    ".gitattributes": "scripts/sources_alone.checked merge=union\n",
    "scripts/sources_alone.checked": "",
    "ui/text.h": """#pragma once
namespace ui {
void reserve_width(float width);
int wrapped_row_count(int width);
}  // namespace ui
""",
    "ui/widgets.h": """#pragma once
namespace ui {
void button();
}  // namespace ui
""",
    "ui/panel.h": """#pragma once
#include "ui/text.h"
namespace ui {
void panel();
}  // namespace ui
""",
    "menus/file_menu.cpp": """#include "ui/panel.h"
#include "ui/text.h"
#include "ui/widgets.h"
void file_menu() { ui::button(); }
""",
    "menus/camera_views_menu.cpp": """#include "ui/text.h"
void camera_views_menu() { ui::reserve_width(1.0f); }
""",
    "menus/edit_menu.cpp": """#include "ui/text.h"
void edit_menu() {}
""",
    "menus/left_panel.cpp": """#include "ui/panel.h"
void left_panel() {
  ui::panel();
  ui::reserve_width(2.0f);
}
""",
}
RECORD = "scripts/sources_alone.checked"


class Project:
    """The project in a folder of its own, a git repository, and its builds."""

    def __init__(self, top):
        self.top = Path(top)
        self.src = self.top / "src"
        self.env = dict(os.environ, HOME=str(self.top), GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="t",
                        GIT_AUTHOR_EMAIL="t@example.com", GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.com")
        for name, text in FILES.items():
            self.write(name, text)
        self.git("init", "-q", "-b", "main")
        self.commit("the menus")

    def write(self, name, text):
        path = self.src / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    def read(self, name):
        return (self.src / name).read_text()

    def edit(self, name, old, new):
        text = self.read(name)
        assert old in text, (name, old)
        self.write(name, text.replace(old, new))

    def git(self, *args):
        return subprocess.run(["git", *args], cwd=self.src, env=self.env, check=True, capture_output=True, text=True).stdout

    def commit(self, message):
        self.git("add", "-A")
        self.git("commit", "-q", "-m", message)

    def configure(self, name, *options, src=None):
        build = self.top / name
        subprocess.run(["cmake", "-S", str(src or self.src), "-B", str(build), "-G", "Ninja", "-DKVX_SOURCES_ALONE=ON",
                        *options], env=self.env, check=True, capture_output=True)
        return build

    def check(self, build, *options):
        """The check's exit code and all it printed."""
        r = subprocess.run([sys.executable, str(CHECK), str(build), *options], env=self.env, capture_output=True,
                           text=True)
        return r.returncode, r.stdout + r.stderr


def fails_alone(output, source):
    """Whether the compiler's errors name the source."""
    return any(source in line and "error:" in line for line in output.splitlines())


# Each change keeps the batch building and leaves the source named on the
# right unable to compile on its own.
def move_a_declaration(p):
    # From one header to another, no # line changed.
    p.edit("ui/text.h", "void reserve_width(float width);\n", "")
    p.edit("ui/widgets.h", "void button();\n", "void button();\nvoid reserve_width(float width);\n")
    p.commit("reserve_width among the widgets")


def move_a_declaration_on_a_branch_merged_with_its_first_use(p):
    # Each branch passes the check and commits the record it writes.
    p.git("checkout", "-q", "-b", "uses")
    p.edit("menus/edit_menu.cpp", "void edit_menu() {}", "int edit_menu() { return ui::wrapped_row_count(40); }")
    rc, out = p.check(p.build)
    assert rc == 0, out
    p.commit("the edit menu wraps its rows")
    p.git("checkout", "-q", "main")
    p.edit("ui/text.h", "int wrapped_row_count(int width);\n", "")
    p.edit("ui/widgets.h", "void button();\n", "void button();\nint wrapped_row_count(int width);\n")
    rc, out = p.check(p.build)
    assert rc == 0, out
    p.commit("wrapped_row_count among the widgets")
    p.git("merge", "-q", "--no-edit", "uses")


def comment_out_an_include(p):
    p.edit("ui/panel.h", '#include "ui/text.h"\n', '/* The text measures come with the widgets.\n#include "ui/text.h"\n*/\n')
    p.commit("the panel leaves the text to the widgets")


CHANGES = [
    (move_a_declaration, "camera_views_menu.cpp"),
    (move_a_declaration_on_a_branch_merged_with_its_first_use, "edit_menu.cpp"),
    (comment_out_an_include, "left_panel.cpp"),
]


class SourcesAlone(unittest.TestCase):
    def setUp(self):
        # The menus, their build, and the record of a check that passed, committed.
        top = tempfile.mkdtemp(prefix="kvx-sources-alone-")
        self.addCleanup(shutil.rmtree, top, True)
        self.top = top
        self.p = Project(top)
        self.p.build = self.p.configure("build")
        rc, out = self.p.check(self.p.build)
        self.assertEqual(rc, 0, out)
        self.assertIn("3 of 3 batched sources and 2 of 2 headers", out)
        self.p.commit("the record of what compiled on its own")

    def test_a_change_that_leaves_a_source_short_of_a_declaration_is_caught(self):
        base = self.p.git("rev-parse", "HEAD").strip()
        for change, source in CHANGES:
            with self.subTest(change.__name__):
                self.p.git("checkout", "-q", "-f", "-B", "main", base)
                change(self.p)
                rc, out = self.p.check(self.p.build)
                self.assertEqual(rc, 1, out)
                self.assertTrue(fails_alone(out, source), out)
                self.assertEqual(self.p.git("status", "--porcelain"), "")  # no record of a failed check

    def test_an_unchanged_tree_is_not_checked_again_in_a_clone_of_any_depth(self):
        clone = Path(self.top) / "clone"
        subprocess.run(["git", "clone", "-q", "--depth", "1", f"file://{self.p.src}", str(clone)], env=self.p.env,
                       check=True)
        rc, out = self.p.check(self.p.configure("clone-build", src=clone))
        self.assertEqual(rc, 0, out)
        self.assertIn("0 of 3 batched sources and 0 of 2 headers", out)

    def test_a_record_line_holds_only_for_the_key_the_check_derives_again(self):
        line = next(l for l in self.p.read(RECORD).splitlines() if l.endswith("/menus/camera_views_menu.cpp"))
        move_a_declaration(self.p)
        # The source's line from before the change, and one with a key made up.
        for hand in (line, "0123456789abcdef01234567 <root>/menus/camera_views_menu.cpp"):
            with self.subTest(hand):
                self.p.write(RECORD, self.p.read(RECORD) + hand + "\n")
                rc, out = self.p.check(self.p.build)
                self.assertEqual(rc, 1, out)
                self.assertTrue(fails_alone(out, "camera_views_menu.cpp"), out)

    def test_a_build_without_batches_leaves_the_record_as_it_is(self):
        record = self.p.read(RECORD)
        move_a_declaration(self.p)
        rc, out = self.p.check(self.p.configure("build", "-DKVX_UNITY=OFF"))
        self.assertEqual(rc, 0, out)
        self.assertIn("no batched sources", out)
        self.assertEqual(self.p.read(RECORD), record)
        rc, out = self.p.check(self.p.configure("build", "-DKVX_UNITY=ON"))
        self.assertEqual(rc, 1, out)
        self.assertTrue(fails_alone(out, "camera_views_menu.cpp"), out)

    def test_another_path_to_the_same_compiler_takes_the_records_keys(self):
        compiler = self.p.build / "CMakeCache.txt"
        path = next(l.split("=", 1)[1] for l in compiler.read_text().splitlines() if l.startswith("CMAKE_CXX_COMPILER:"))
        if os.path.realpath(path) == path:
            self.skipTest(f"{path} is the compiler's own path")
        rc, out = self.p.check(self.p.configure("real-path", f"-DCMAKE_CXX_COMPILER={os.path.realpath(path)}"))
        self.assertEqual(rc, 0, out)
        self.assertIn("0 of 3 batched sources and 0 of 2 headers", out)

    def test_a_build_with_other_flags_keeps_what_it_passes_to_itself(self):
        record = self.p.read(RECORD)
        other = self.p.configure("other-flags", "-DCMAKE_CXX_FLAGS=-DMENUS_OTHER")
        for expected in ("3 of 3 batched sources and 2 of 2 headers", "0 of 3 batched sources and 0 of 2 headers"):
            rc, out = self.p.check(other)
            self.assertEqual(rc, 0, out)
            self.assertIn(expected, out)
            self.assertIn("is not the one", out)
            self.assertEqual(self.p.read(RECORD), record)
        # Made its own on request, the record's keys are those of this build.
        rc, out = self.p.check(other, "--record")
        self.assertEqual(rc, 0, out)
        self.assertIn("written anew", out)
        self.assertIn("-DMENUS_OTHER", self.p.read(RECORD))
        self.assertIn("3 of 3 batched sources", self.p.check(self.p.build)[1])


if __name__ == "__main__":
    unittest.main()
