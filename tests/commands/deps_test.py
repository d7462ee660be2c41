#!/usr/bin/env python3
"""scripts/deps.sh against a stand-in package manager: each use names its
own packages, a user who is not root gets the one apt-get line, and a busy
package manager is waited for, with one line, for a bounded time.

Usage: deps_test.py DEPS_SH
"""
import fcntl
import os
import subprocess
import sys
import tempfile
import unittest

DEPS = sys.argv[1] if len(sys.argv) > 1 else "scripts/deps.sh"

# Stand-ins for the commands that deps.sh asks: `id -u` answers $FAKE_UID,
# dpkg-query calls installed whatever is not listed in $FAKE_MISSING, and
# apt-get writes its arguments to $FAKE_APT_LOG, its installs failing with
# an E: line when $FAKE_APT_FAILS is set.
FAKES = {
    "id": '#!/bin/sh\necho "$FAKE_UID"\n',
    "dpkg-query": '#!/bin/sh\nfor p; do :; done\n'
                  'case " $FAKE_MISSING " in *" $p "*) exit 1;; esac\n'
                  'printf "install ok installed"\n',
    "apt-get": '#!/bin/sh\necho "$*" >>"$FAKE_APT_LOG"\n'
               'case " $* " in *" update "*) exit 0;; esac\n'
               'if [ -n "$FAKE_APT_FAILS" ]; then\n'
               '  echo "Reading package lists..."\n'
               '  echo "E: Unable to locate package $FAKE_APT_FAILS"\n'
               '  exit 100\nfi\n',
}

BUILD = ["cmake", "g++", "libcli11-dev", "help2man"]
TEST_ONLY = ["libgtest-dev", "valgrind", "clang-format", "openmpi-bin",
             "python3-matplotlib"]


class DepsTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.bin = os.path.join(self.work.name, "bin")
        os.mkdir(self.bin)
        for name, text in FAKES.items():
            path = os.path.join(self.bin, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.apt_log = os.path.join(self.work.name, "apt.log")
        self.lock = os.path.join(self.work.name, "lock-frontend")
        open(self.lock, "w", encoding="utf-8").close()

    def tearDown(self):
        self.work.cleanup()

    def environment(self, uid, missing, **extra):
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"],
                   FAKE_UID=str(uid), FAKE_MISSING=" ".join(missing),
                   FAKE_APT_LOG=self.apt_log, SCOREMERGE_APT_LOCKS=self.lock,
                   FAKE_APT_FAILS="")
        env.update(extra)
        return env

    def run_deps(self, uid, missing, *uses, **extra):
        return subprocess.run(["bash", DEPS] + list(uses),
                              env=self.environment(uid, missing, **extra),
                              capture_output=True, text=True, check=False)

    def apt_calls(self):
        if not os.path.exists(self.apt_log):
            return []
        with open(self.apt_log, encoding="utf-8") as f:
            return f.read().splitlines()

    def test_each_use_asks_for_its_own_packages_only(self):
        missing = BUILD + TEST_ONLY
        cases = [
            ((), BUILD),
            (("build",), BUILD),
            (("plot",), ["python3-matplotlib"]),
            (("test",), BUILD + TEST_ONLY),
            (("build", "clang-14"), BUILD),
        ]
        for uses, wanted in cases:
            with self.subTest(uses=uses):
                done = self.run_deps(1000, missing + ["clang-14"], *uses)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, "")
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                asked = lines[0].split("sudo apt-get install -y ")[1].split()
                expected = wanted + (["clang-14"] if "clang-14" in uses
                                     else [])
                self.assertEqual(sorted(asked), sorted(expected))
                self.assertEqual(self.apt_calls(), [])

    def test_nothing_missing_is_silent(self):
        done = self.run_deps(1000, [], "test")
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (0, "", ""))

    def test_root_installs_what_is_missing(self):
        done = self.run_deps(0, ["cmake", "valgrind"], "test")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr,
                         "scoremerge: installing cmake valgrind\n")
        calls = self.apt_calls()
        self.assertEqual(len(calls), 1)
        self.assertIn("install -y cmake valgrind", calls[0])

    def test_apt_get_failing_gives_its_errors_in_our_words(self):
        done = self.run_deps(0, ["cmake"], "build", FAKE_APT_FAILS="cmake")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.splitlines(), [
            "scoremerge: installing cmake",
            "scoremerge: apt-get: Unable to locate package cmake"])
        # It tried again after refreshing the package lists.
        self.assertEqual([c.split()[3] for c in self.apt_calls()],
                         ["install", "update", "install"])

    def test_a_busy_package_manager_is_waited_for(self):
        with open(self.lock, "r+", encoding="utf-8") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            process = subprocess.Popen(
                ["bash", DEPS, "build"], stderr=subprocess.PIPE, text=True,
                env=self.environment(0, ["cmake"]))
            first = process.stderr.readline()
            self.assertIn("another apt-get or dpkg is running; waiting", first)
            # Still held: nothing is installed yet.
            self.assertEqual(self.apt_calls(), [])
            fcntl.lockf(held, fcntl.LOCK_UN)
            rest = process.stderr.read()
            self.assertEqual(process.wait(), 0)
            process.stderr.close()
        self.assertEqual(rest, "scoremerge: installing cmake\n")
        self.assertEqual(len(self.apt_calls()), 1)

    def test_the_wait_is_bounded(self):
        with open(self.lock, "r+", encoding="utf-8") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            done = self.run_deps(0, ["cmake"], "build", SCOREMERGE_APT_WAIT="0")
        self.assertEqual(done.returncode, 1)
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 2, done.stderr)
        self.assertIn("waiting", lines[0])
        self.assertIn("still busy after 0 s; once it is done, run: "
                      "apt-get install -y cmake", lines[1])
        self.assertEqual(self.apt_calls(), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
