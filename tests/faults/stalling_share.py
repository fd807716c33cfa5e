#!/usr/bin/python3
"""A share that stops answering: a FUSE file system that passes every call through to a
real folder until told to stop, then holds every call (the ones under way at that moment
that have not reached the folder yet, and every later one) until told to answer again,
as a network share whose server went away does.

Usage: stalling_share.py FOLDER MOUNTPOINT [FUSE OPTION...]
Told on its standard input, a line each: 'stop' or 'answer'; says 'stopped' or
'answering' on its standard output once in force, and 'mounted' once it serves. Options
after the mountpoint go to FUSE as they are (-o attr_timeout=0 so that nothing the kernel
kept answers for it once it stops).
Needs Debian's python3-fuse and /dev/fuse (root)."""
import errno
import os
import sys
import threading

import fuse
from fuse import Fuse

fuse.fuse_python_api = (0, 2)

answering = threading.Event()
answering.set()


def gated(function):
    def call(*arguments):
        answering.wait()
        try:
            return function(*arguments)
        except OSError as error:
            return -(error.errno or errno.EIO)
    return call


class PassedFile:
    # Not gated: a constructor cannot return an errno, so a failed open's OSError goes to
    # python-fuse, which answers with its errno.
    def __init__(self, path, flags, *mode):
        answering.wait()
        self.fd = os.open(share.folder + path, flags, *mode)

    @gated
    def read(self, length, offset):
        return os.pread(self.fd, length, offset)

    @gated
    def write(self, data, offset):
        return os.pwrite(self.fd, data, offset)

    @gated
    def fgetattr(self):
        return os.fstat(self.fd)

    @gated
    def ftruncate(self, length):
        os.ftruncate(self.fd, length)

    @gated
    def flush(self):
        pass

    @gated
    def fsync(self, datasync):
        os.fsync(self.fd)

    def release(self, flags):
        os.close(self.fd)           # never held: the descriptor is the harness's own


class StallingShare(Fuse):
    def real(self, path):
        return self.folder + path

    @gated
    def getattr(self, path):
        return os.lstat(self.real(path))

    @gated
    def readdir(self, path, offset):
        return [fuse.Direntry(name) for name in [".", ".."] + os.listdir(self.real(path))]

    @gated
    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    @gated
    def unlink(self, path):
        os.unlink(self.real(path))

    @gated
    def rmdir(self, path):
        os.rmdir(self.real(path))

    @gated
    def rename(self, path, target):
        os.rename(self.real(path), self.real(target))

    @gated
    def truncate(self, path, length):
        os.truncate(self.real(path), length)

    @gated
    def chmod(self, path, mode):
        os.chmod(self.real(path), mode)

    @gated
    def utimens(self, path, accessed, modified):
        os.utime(self.real(path), ns=(accessed.tv_sec * 10**9 + accessed.tv_nsec, modified.tv_sec * 10**9 + modified.tv_nsec))

    @gated
    def access(self, path, mode):
        if not os.access(self.real(path), mode):
            return -errno.EACCES

    @gated
    def statfs(self):
        return os.statvfs(self.folder)

    def fsinit(self):
        print("mounted", flush=True)


def control():
    for line in sys.stdin:
        if line.strip() == "stop":
            answering.clear()
            print("stopped", flush=True)
        elif line.strip() == "answer":
            answering.set()
            print("answering", flush=True)
    answering.set()                 # the harness is gone: let every call through


if __name__ == "__main__":
    folder, mountpoint = os.path.abspath(sys.argv[1]), sys.argv[2]
    share = StallingShare(usage="stalling_share.py FOLDER MOUNTPOINT")
    share.folder = folder
    share.file_class = PassedFile
    share.multithreaded = True
    share.parse(["stalling_share.py", mountpoint, "-f", "-o", "allow_other,default_permissions,fsname=stalling-share"] + sys.argv[3:], errex=1)
    threading.Thread(target=control, daemon=True).start()
    share.main()
