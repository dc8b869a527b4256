#!/usr/bin/python3
"""The simulated host's sandbox: identity, layout, exit status, sanitizer
reports, accelerated time, the kept folder and the start of the daemons."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import simhost
from simhost import explain, run


class IdentityTest(unittest.TestCase):
    def test_uname_answers_the_hypervisor_identity(self):
        script = ("/usr/bin/uname -a; /usr/bin/python3 -c "
                  "'import json, os; print(json.dumps(list(os.uname())))'; hostname")
        result = run(script)
        self.assertEqual(result.returncode, 0, explain(result))
        uname_a, py_uname, hostname = result.stdout.splitlines()
        self.assertRegex(uname_a, r"^VMkernel esx-sim01 6\.5\.0 #1 SMP Release build-\d+ ")
        sysname, nodename, release, version, machine = json.loads(py_uname)
        self.assertEqual((sysname, nodename, release), ("VMkernel", "esx-sim01", "6.5.0"))
        self.assertTrue(version.startswith("#1 SMP Release build-"), version)
        self.assertEqual(hostname, "esx-sim01")

    def test_shim_passes_through_outside_a_host(self):
        shim = os.path.join(simhost.BUILD, "lib", "libtlxshim.so")
        real = subprocess.run(["/usr/bin/uname", "-a"], capture_output=True, text=True)
        shimmed = subprocess.run(["/usr/bin/uname", "-a"], capture_output=True, text=True,
                                 env=dict(os.environ, LD_PRELOAD=shim))
        self.assertEqual(shimmed.stderr, "")
        self.assertEqual(shimmed.stdout, real.stdout)


# Each check prints "name ok" or "name FAIL detail"; run inside a host.
LAYOUT_CHECKS = r"""
import os, stat, subprocess
def check(name, ok, detail=""):
    print(name, "ok" if ok else "FAIL " + str(detail))
def writable(path):
    probe = os.path.join(path, ".probe")
    try:
        open(probe, "w").close(); os.unlink(probe); return True
    except OSError as err:
        return err
for d in ["/opt/tlxd", "/vmfs/devices/char/mem", "/vmfs/devices/char/vmkdriver",
          "/vmfs/devices/disks", "/vmfs/devices/genscsi", "/etc/vmware", "/etc/config",
          "/var/agentx", "/var/db/esximg", "/locker", "/usr/share/hwdata", "/tmp",
          "/var/run", "/var/lib", "/sim", "/etc"]:
    w = writable(d)
    check("writable " + d, w is True, w)
st = os.stat("/var/agentx")
check("agentx dir root 0700", st.st_uid == 0 and stat.S_IMODE(st.st_mode) == 0o700,
      oct(st.st_mode))
check("usr read-only", writable("/usr") is not True)
src = os.environ["TLX_SOURCE_DIR"]
check("sources visible", os.path.isfile(os.path.join(src, "sim", "host")))
check("sources read-only", writable(src) is not True)
check("host etc visible", open("/etc/passwd").read().startswith("root:"))
check("preload names the shim",
      os.environ["TLX_BUILD_DIR"] + "/lib/libtlxshim.so" in open("/etc/ld.so.preload").read())
for d in ["/bin", "/sbin"]:
    check(d + " fake localcli first",
          os.path.realpath(d + "/localcli").endswith("/sim/tools/fake_tool.py"))
check("real tools in /bin", subprocess.run(["/bin/sh", "-c", "exit 7"]).returncode == 7)
check("real tools in /sbin", os.path.exists("/sbin/snmpd"))
check("which localcli", subprocess.run(["sh", "-c", "command -v localcli"],
      capture_output=True, text=True).stdout.strip() in ("/bin/localcli", "/sbin/localcli"))
ip = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True).stdout.splitlines()
legacy = [n for n in os.listdir("/sim/profile/nics")
          if "back_end=legacy" in open("/sim/profile/nics/" + n).read()]
names = sorted(line.split(": ")[1].split("@")[0] for line in ip)
check("only loopback and the legacy adapters' veth pairs",
      names == sorted(["lo"] + legacy + [n + "p" for n in legacy]), ip)
check("own PID namespace", os.getpid() < 100, os.getpid())
"""


class LayoutTest(unittest.TestCase):
    def test_trees_tools_and_isolation(self):
        result = run(None, argv=["/usr/bin/python3", "-c", LAYOUT_CHECKS])
        self.assertEqual(result.returncode, 0, explain(result))
        failed = [line for line in result.stdout.splitlines() if " ok" not in line]
        self.assertEqual(failed, [], explain(result))
        self.assertGreater(len(result.stdout.splitlines()), 20)


class ExitStatusTest(unittest.TestCase):
    def test_status_of_the_command_passes_through(self):
        cases = [
            ("exit 0", 0),
            ("exit 3", 3),
            ("exit 124", 124),
            ("kill -KILL $$", 128 + 9),
        ]
        for script, status in cases:
            with self.subTest(script=script):
                result = run(script)
                self.assertEqual(result.returncode, status, explain(result))

    def test_command_without_its_program(self):
        result = run(None, argv=["/no/such/program"])
        self.assertEqual(result.returncode, 127, explain(result))
        self.assertIn("/no/such/program", result.stderr)

    def test_sanitizer_report_fails_the_run(self):
        result = run("echo 'ERROR: AddressSanitizer: heap-use-after-free' > /sim/sanitizer.77")
        self.assertEqual(result.returncode, 125, explain(result))
        self.assertIn("heap-use-after-free", result.stderr)
        self.assertIn("sanitizer.77", result.stderr)

    def test_report_of_a_daemon_without_stderr_is_caught(self):
        # A real AddressSanitizer program, shim preloaded ahead of its
        # runtime, stderr on /dev/null, leaking: LeakSanitizer reports from
        # the runtime's destructor, also under libfaketime.
        gcc = shutil.which("gcc")
        if gcc is None:
            self.skipTest("no gcc")
        scratch = tempfile.mkdtemp(dir=simhost.BUILD, prefix="sim-asan-")
        self.addCleanup(shutil.rmtree, scratch)
        source = os.path.join(scratch, "leak.c")
        with open(source, "w") as f:
            f.write("#include <stdlib.h>\n"
                    "void *keep;\n"
                    "int main(void) { keep = malloc(77); keep = 0; return 0; }\n")
        program = os.path.join(scratch, "leak")
        subprocess.run([gcc, "-fsanitize=address,undefined", "-g", source, "-o", program],
                       check=True)
        for options in ([], ["--speed", "10"]):
            with self.subTest(options=options):
                result = run("%s 2>/dev/null" % program, *options)
                self.assertEqual(result.returncode, 125, explain(result))
                self.assertIn("ERROR: LeakSanitizer: detected memory leaks", result.stderr)
                # The whole report, symbolized: not cut short at the first frame.
                self.assertRegex(result.stderr, r"in main .*leak\.c:3")
                self.assertIn("SUMMARY: AddressSanitizer: 77 byte(s) leaked", result.stderr)


class SpeedTest(unittest.TestCase):
    def test_speed_runs_sleeps_timeouts_and_clocks_faster(self):
        # Fake seconds that pass, by clock, across sleeps and timeouts.
        probe = ("import json, select, time\n"
                 "m, r = time.monotonic(), time.time()\n"
                 "time.sleep(2); select.select([], [], [], 2); p = select.poll(); p.poll(2000)\n"
                 "print(json.dumps([time.monotonic() - m, time.time() - r]))\n")
        # /proc/uptime is the kernel's own clock, which libfaketime leaves.
        script = ("cut -d' ' -f1 /proc/uptime && /usr/bin/python3 -c '%s' && s=$(date +%%s) && sleep 5 "
                  "&& e=$(date +%%s) && echo $((e - s)) && cut -d' ' -f1 /proc/uptime" % probe)
        result = run(script, "--speed", "10")
        self.assertEqual(result.returncode, 0, explain(result))
        before, clocks, slept, after = result.stdout.splitlines()
        mono, wall = json.loads(clocks)
        self.assertGreaterEqual(mono, 6.0)
        self.assertGreaterEqual(wall, 6.0)
        self.assertGreaterEqual(int(slept), 5)
        # 11 fake seconds in about one real one: well short of 11, however
        # busy the machine.
        self.assertLess(float(after) - float(before), 8.0)

    def test_daemons_share_the_fast_clock(self):
        # The manager's time-out runs fast too: 10 fake seconds are one real.
        get = "snmpget -v2c -c public -On -Ot -t 10 127.0.0.1 1.3.6.1.2.1.1.3.0"
        result = run(get + " && sleep 10 && " + get, "--speed", "10")
        self.assertEqual(result.returncode, 0, explain(result))
        ticks = [int(line.split()[-1]) for line in result.stdout.splitlines()]
        # snmpd's uptime (hundredths) advances by the fake 10 s as well.
        self.assertGreaterEqual(ticks[1] - ticks[0], 1000, ticks)


class KeepTest(unittest.TestCase):
    def test_host_folder_is_removed_unless_kept(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        result = run("logger kept", env={"TMPDIR": tmp})
        self.assertEqual(result.returncode, 0, explain(result))
        self.assertEqual(os.listdir(tmp), [])

        result = run("logger kept && " + simhost.wait_for("/sim/syslog.log", "kept"), "--keep",
                     env={"TMPDIR": tmp})
        self.assertEqual(result.returncode, 0, explain(result))
        m = re.search(r"kept the host's files in (\S+)", result.stderr)
        self.assertIsNotNone(m, explain(result))
        with open(os.path.join(m.group(1), "sim", "syslog.log")) as f:
            self.assertIn("kept", f.read())


FAKE_DAEMON = """#!/bin/sh
# Stands in for a daemon: forks, logs from the child, the parent returns.
%s
"""


class AgentsTest(unittest.TestCase):
    """--agents with stand-in daemons in a build folder of their own."""

    def build_with(self, body):
        """A build folder with the real shim and bixd and, unless body is
        None, a stand-in tlxd running body."""
        build = tempfile.mkdtemp(dir=simhost.BUILD, prefix="sim-agents-")
        self.addCleanup(shutil.rmtree, build)
        os.makedirs(os.path.join(build, "bin"))
        os.makedirs(os.path.join(build, "lib"))
        os.symlink(os.path.join(simhost.BUILD, "lib", "libtlxshim.so"),
                   os.path.join(build, "lib", "libtlxshim.so"))
        os.symlink(os.path.join(simhost.BUILD, "bin", "bixd"), os.path.join(build, "bin", "bixd"))
        if body is None:
            return build
        daemon = os.path.join(build, "bin", "tlxd")
        with open(daemon, "w") as f:
            f.write(FAKE_DAEMON % body)
        os.chmod(daemon, 0o755)
        return build

    def test_daemon_is_waited_for_until_it_reports_its_connection(self):
        build = self.build_with('( logger -t "tlxd[$$]" "TLX AgentX subagent connected";'
                                ' logger -t "tlxd[$$]" -- "---- tlxd done with initialize..." ) &\n'
                                'exit 0')
        result = run("grep -c -e 'TLX AgentX subagent connected' -e 'done with initialize' "
                     "/sim/syslog.log", "--agents", "--build", build)
        self.assertEqual(result.returncode, 0, explain(result))
        self.assertEqual(result.stdout.strip(), "2")

    def test_failing_daemon_fails_the_host_and_shows_syslog(self):
        build = self.build_with('logger -t tlxd "cannot start"\nexit 3')
        result = run("echo command ran", "--agents", "--build", build)
        self.assertEqual(result.returncode, 125, explain(result))
        self.assertNotIn("command ran", result.stdout)
        self.assertIn("tlxd exited with status 3", result.stderr)
        self.assertIn("cannot start", result.stderr)

    def test_missing_daemon_is_named(self):
        build = self.build_with(None)
        result = run("true", "--agents", "--build", build)
        self.assertEqual(result.returncode, 125, explain(result))
        self.assertIn("tlxd is not built", result.stderr)


if __name__ == "__main__":
    unittest.main()
