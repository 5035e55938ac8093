#!/usr/bin/env python3
"""The steps of scripts/untouched-home that a shell cannot take safely.

  untouched_home.py folder PARENT PREFIX MODE
      Makes a fresh folder PARENT/PREFIXxxxxxxxx (mkdtemp), then sets its
      mode (octal) through a descriptor of the folder it made: opened
      without following a link, checked to be a folder of this account's
      that nobody else may enter, and only then changed. Refuses a PARENT
      another account could change entries of (owned by another account
      than this one or root, or writable by others without the sticky bit):
      such an account could put a link or a folder of its own in place of
      the one made. Prints the path.
      MORVELIN_TEST_FOLDER_SEAM names a program run with the path between
      the two steps (the test's stand-in for such an account).

  untouched_home.py enter PRIVATE_TMP PORTS [--home HOME UPPER WORK]... [--through DIR]... -- COMMAND...
      Runs COMMAND in a mount namespace of its own (as root; in a user
      namespace mapping only this account otherwise) where /tmp is the
      folder PRIVATE_TMP, with PORTS (the machine's folder of port locks)
      reached at its usual place inside it, and each HOME (a folder judged
      as a home is) seen through an overlay whose upper folder UPPER takes
      whatever is written there, below the machine's /tmp at the same path
      in PRIVATE_TMP (a HOME that cannot be overlaid is seen as it is, and
      its UPPER removed, for the caller to judge it another way). Each DIR
      (the run's own folders: the checkout, its build folder, ctest's test
      folder) is seen at its own path as it is, bound through from the
      machine's tree: below the machine's /tmp at the same path in
      PRIVATE_TMP, below a HOME over its overlay. The folders on the way to
      a path in PRIVATE_TMP are made there with the modes and owners of the
      machine's, for the caller to remove again. COMMAND
      then starts in the working folder's path again, as seen through the
      mounts. Exits 125 without running COMMAND when the namespace, /tmp or
      a DIR cannot be set up.

  untouched_home.py upper HOME UPPER
      Names what the run changed below HOME, from the upper folder UPPER of
      its overlay, one line each: "<kind> <path>" for a file made or
      changed, "removed <path>" for a file or folder removed, "replaced
      <path>" for a folder removed and made again (opaque), "mode <path>"
      or "owner <path>" for a folder whose mode or owner changed, "d
      <path>" for a folder made. A folder only copied up on the way to a
      file, as it was, is not named.
"""
import ctypes
import os
import stat
import subprocess
import sys
import tempfile

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 0x40000

libc = ctypes.CDLL(None, use_errno=True)


def say(text):
    print("untouched-home: " + text, file=sys.stderr)


def unsafe_parent(st):
    """Why another account could change the entries of a folder, or ""."""
    if st.st_uid not in (os.geteuid(), 0):
        return "it belongs to another account (uid %d)" % st.st_uid
    if st.st_mode & (stat.S_IWGRP | stat.S_IWOTH) and not st.st_mode & stat.S_ISVTX:
        return "other accounts can write it and it has no sticky bit (mode %04o)" % (st.st_mode & 0o7777)
    return ""


def folder(parent, prefix, mode):
    try:
        why = unsafe_parent(os.stat(parent))
    except OSError as e:
        say("cannot make a folder in %s: %s" % (parent, e.strerror))
        return 2
    if why:
        say("refusing to make a folder in %s: %s" % (parent, why))
        return 2
    made = tempfile.mkdtemp(prefix=prefix, dir=parent)
    seam = os.environ.get("MORVELIN_TEST_FOLDER_SEAM")
    if seam:
        subprocess.run([seam, made], check=False)
    try:
        fd = os.open(made, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except OSError as e:
        say("the folder %s was replaced before its mode was set (%s)" % (made, e.strerror))
        return 2
    try:
        st = os.fstat(fd)
        if not stat.S_ISDIR(st.st_mode) or st.st_uid != os.geteuid() or st.st_mode & 0o077 or os.listdir(fd):
            say("the folder %s was replaced before its mode was set (not the empty folder made)" % made)
            return 2
        os.fchmod(fd, int(mode, 8))
    finally:
        os.close(fd)
    print(made)
    return 0


def mount(source, target, fstype, flags, data=None):
    enc = lambda s: s.encode() if s is not None else None
    if libc.mount(enc(source), enc(target), enc(fstype), flags, enc(data)) != 0:
        e = ctypes.get_errno()
        raise OSError(e, "mount %s on %s: %s" % (source, target, os.strerror(e)))


def within(path, folder):
    """Whether path is folder or below it (both absolute and resolved)."""
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def scaffold(private, machine_tmp, folder):
    """Makes the folders on the way to folder (below machine_tmp) in
    private, each with the mode and owner of the machine's, and returns the
    mount point there."""
    rel = os.path.relpath(folder, machine_tmp)
    at, real = private, machine_tmp
    for part in rel.split("/"):
        at, real = os.path.join(at, part), os.path.join(real, part)
        if not os.path.isdir(at):
            os.mkdir(at, 0o700)
            st = os.stat(real)
            if os.geteuid() == 0:
                os.chown(at, st.st_uid, st.st_gid)
            os.chmod(at, stat.S_IMODE(st.st_mode))
    return at


def enter(args):
    private, ports = args[0], args[1]
    rest = args[2:]
    homes, throughs = [], []
    while rest and rest[0] in ("--home", "--through"):
        if rest[0] == "--home" and len(rest) >= 4:
            homes.append(rest[1:4])
            rest = rest[4:]
        elif rest[0] == "--through" and len(rest) >= 2:
            throughs.append(rest[1])
            rest = rest[2:]
        else:
            break
    if not rest or rest[0] != "--" or len(rest) < 2:
        say("usage: untouched_home.py enter PRIVATE_TMP PORTS [--home HOME UPPER WORK]... [--through DIR]... -- COMMAND...")
        return 2
    command = rest[1:]
    uid, gid = os.geteuid(), os.getegid()
    machine_tmp = os.path.realpath("/tmp")
    try:
        cwd = os.getcwd()
    except OSError as e:
        say("no working folder: " + e.strerror)
        return 125
    opened = []
    try:
        if uid == 0:
            flags = CLONE_NEWNS
        else:
            flags = CLONE_NEWNS | CLONE_NEWUSER
        if libc.unshare(flags) != 0:
            e = ctypes.get_errno()
            raise OSError(e, "unshare: " + os.strerror(e))
        if uid != 0:
            with open("/proc/self/setgroups", "w") as f:
                f.write("deny")
            with open("/proc/self/uid_map", "w") as f:
                f.write("%d %d 1" % (uid, uid))
            with open("/proc/self/gid_map", "w") as f:
                f.write("%d %d 1" % (gid, gid))
        mount(None, "/", None, MS_REC | MS_PRIVATE)
        # Each folder the run works in, held open (in this namespace, whose
        # mounts alone can be bound) before anything is mounted over the
        # path it is reached by.
        for folder in throughs:
            opened.append((folder, os.open(folder, os.O_PATH | os.O_DIRECTORY | os.O_CLOEXEC)))
        if ports:
            mount(ports, os.path.join(private, "morvelin-test-ports"), None, MS_BIND)
        overlaid = []
        for home, upper, work in homes:
            # Below the machine's /tmp, seen at its own path in PRIVATE_TMP.
            below_tmp = within(home, machine_tmp)
            target = scaffold(private, machine_tmp, home) if below_tmp else home
            try:
                mount("overlay", target, "overlay", 0,
                      "lowerdir=%s,upperdir=%s,workdir=%s" % (home, upper, work))
                overlaid.append(home)
            except OSError:
                os.rmdir(upper)
                if below_tmp:
                    mount(home, target, None, MS_BIND | MS_REC)
        for folder, fd in opened:
            if within(folder, machine_tmp):
                target = scaffold(private, machine_tmp, folder)
            elif any(within(folder, home) for home in overlaid):
                target = folder
            else:
                continue  # seen as it is already
            mount("/proc/self/fd/%d" % fd, target, None, MS_BIND | MS_REC)
        mount(private, "/tmp", None, MS_BIND | MS_REC)
    except OSError as e:
        say("no /tmp of its own: " + e.strerror)
        return 125
    finally:
        for _, fd in opened:
            os.close(fd)
    # The working folder as the mounts show it: a relative write from a
    # folder of an overlaid home goes through its overlay.
    try:
        os.chdir(cwd)
    except OSError as e:
        say("cannot enter the working folder %s through the mounts: %s" % (cwd, e.strerror))
        return 125
    # The homes overlaid for this run, and those an enclosing run overlaid,
    # one a line: a run of the script inside the command leaves them to the
    # run that overlaid them (scripts/untouched-home).
    if overlaid:
        told = [h for h in os.environ.get("MORVELIN_UNTOUCHED_OVERLAID", "").split("\n") if h]
        os.environ["MORVELIN_UNTOUCHED_OVERLAID"] = "\n".join(told + [h for h in overlaid if h not in told])
    try:
        os.execvp(command[0], command)
    except OSError as e:
        say("cannot run %s: %s" % (command[0], e.strerror))
        return 127


def upper(home, top):
    """The changes below home that its overlay's upper folder top holds."""
    lines = []
    for dirpath, dirnames, filenames in os.walk(top):
        dirnames.sort()
        for name in sorted(dirnames) + sorted(filenames):
            at = os.path.join(dirpath, name)
            rel = os.path.relpath(at, top)
            st = os.lstat(at)
            real = os.path.join(home, rel)
            if stat.S_ISCHR(st.st_mode) and st.st_rdev == 0:
                lines.append("removed " + rel)
                continue
            if not stat.S_ISDIR(st.st_mode):
                kind = "f" if stat.S_ISREG(st.st_mode) else "l" if stat.S_ISLNK(st.st_mode) else "c" if stat.S_ISCHR(st.st_mode) else "o"
                lines.append("%s %s" % (kind, rel))
                continue
            try:
                was = os.lstat(real)
            except OSError:
                lines.append("d " + rel)
                continue
            if opaque(at) or not stat.S_ISDIR(was.st_mode):
                lines.append("replaced " + rel)
            elif stat.S_IMODE(st.st_mode) != stat.S_IMODE(was.st_mode):
                lines.append("mode " + rel)
            elif (st.st_uid, st.st_gid) != (was.st_uid, was.st_gid):
                lines.append("owner " + rel)
    for line in lines:
        print(line)
    return 0


def opaque(path):
    """Whether the overlay marked the folder path as one made anew in place
    of the folder below it."""
    for name in ("trusted.overlay.opaque", "user.overlay.opaque"):
        try:
            if os.getxattr(path, name, follow_symlinks=False) == b"y":
                return True
        except OSError:
            pass
    return False


def main(argv):
    if len(argv) == 5 and argv[1] == "folder":
        return folder(argv[2], argv[3], argv[4])
    if len(argv) >= 4 and argv[1] == "enter":
        return enter(argv[2:])
    if len(argv) == 4 and argv[1] == "upper":
        return upper(argv[2], argv[3])
    say("usage: untouched_home.py folder PARENT PREFIX MODE | enter PRIVATE_TMP PORTS [--home H U W]... [--through D]... -- COMMAND... | upper HOME UPPER")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
