#!/usr/bin/python3
"""A folder that stops answering when told, as a share that went away does: a FUSE file
system that passes everything through to a real folder, until a line "stop" on its
control pipe; from then on every operation waits, until a line "answer".

Usage: stalling_fs.py REAL_FOLDER CONTROL_PIPE MOUNT_POINT -f -o ...
Prints "stopped" and "answering" on standard output as each takes effect.

Debian's python3-fuse (the FUSE 2 binding); run with /usr/bin/python3.
"""
import errno
import os
import sys
import threading

import fuse

fuse.fuse_python_api = (0, 2)

answering = threading.Event()
answering.set()


def gate():
    answering.wait()


def follow_control(path):
    # Opened for reading and writing, the pipe never ends when a writer closes it.
    with open(os.open(path, os.O_RDWR), "r") as control:
        for line in control:
            if line.strip() == "stop":
                answering.clear()
                print("stopped", flush=True)
            elif line.strip() == "answer":
                answering.set()
                print("answering", flush=True)


class StallingFs(fuse.Fuse):
    def __init__(self, real, *args, **kwargs):
        fuse.Fuse.__init__(self, *args, **kwargs)
        self.real = real

        outer = self

        class File:
            def __init__(self, path, flags, *mode):
                gate()
                self.fd = os.open(outer.at(path), flags, *mode)

            def read(self, size, offset):
                gate()
                return os.pread(self.fd, size, offset)

            def write(self, data, offset):
                gate()
                return os.write(self.fd, data)

            def fgetattr(self):
                gate()
                return os.fstat(self.fd)

            def ftruncate(self, length):
                gate()
                os.ftruncate(self.fd, length)

            def fsync(self, datasync):
                gate()
                os.fsync(self.fd)

            def flush(self):
                gate()

            def release(self, flags):
                os.close(self.fd)

        self.file_class = File

    def at(self, path):
        return os.path.join(self.real, path.lstrip("/"))

    def getattr(self, path):
        gate()
        return os.lstat(self.at(path))

    def readdir(self, path, offset):
        gate()
        for name in [".", ".."] + os.listdir(self.at(path)):
            yield fuse.Direntry(name)

    def access(self, path, mode):
        gate()
        if not os.access(self.at(path), mode):
            return -errno.EACCES

    def mkdir(self, path, mode):
        gate()
        os.mkdir(self.at(path), mode)

    def unlink(self, path):
        gate()
        os.unlink(self.at(path))

    def rename(self, old, new):
        gate()
        os.rename(self.at(old), self.at(new))

    def truncate(self, path, length):
        gate()
        os.truncate(self.at(path), length)

    def chmod(self, path, mode):
        gate()
        os.chmod(self.at(path), mode)

    def utimens(self, path, accessed, modified):
        gate()
        os.utime(self.at(path), ns=(accessed.tv_sec * 10**9 + accessed.tv_nsec, modified.tv_sec * 10**9 + modified.tv_nsec))

    def statfs(self):
        gate()
        return os.statvfs(self.real)

    # No fsyncdir: python-fuse's crashes, and the kernel takes ENOSYS for a folder's
    # sync as done.


def main():
    real, control = sys.argv[1], sys.argv[2]
    threading.Thread(target=follow_control, args=(control,), daemon=True).start()
    server = StallingFs(os.path.abspath(real), version="%prog " + fuse.__version__, dash_s_do="setsingle")
    server.multithreaded = True
    server.parse(args=sys.argv[3:], errex=1)
    server.main()


if __name__ == "__main__":
    main()
