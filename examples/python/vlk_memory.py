#!/usr/bin/env python3
"""vlk_memory: encrypts or decrypts one file in memory through libvexlor's
C interface, with ctypes and nothing else.

    VLK_PHRASE=... python3 vlk_memory.py -e [-i ITERATIONS] IN OUT
    VLK_PHRASE=... python3 vlk_memory.py -d IN OUT

libvexlor.so.1 is found as the dynamic loader finds it (LD_LIBRARY_PATH,
then the system's folders); VLK_LIBRARY names the file instead.  The whole
file is held in memory: the library's file and streaming calls are the
ones for large files.
"""
import ctypes
import os
import sys
import tempfile

VLK_OK = 0
VLK_ERR_OUTPUT_TOO_SMALL = -2


def load_library():
    lib = ctypes.CDLL(os.environ.get("VLK_LIBRARY", "libvexlor.so.1"))
    size_p = ctypes.POINTER(ctypes.c_size_t)
    lib.vlk_version.restype = ctypes.c_char_p
    lib.vlk_version.argtypes = []
    lib.vlk_strerror.restype = ctypes.c_char_p
    lib.vlk_strerror.argtypes = [ctypes.c_int]
    lib.vlk_encrypt_bound.restype = ctypes.c_size_t
    lib.vlk_encrypt_bound.argtypes = [ctypes.c_size_t]
    lib.vlk_encrypt_memory.restype = ctypes.c_int
    lib.vlk_encrypt_memory.argtypes = [
        ctypes.c_void_p, ctypes.c_size_t,  # plain text
        ctypes.c_void_p, ctypes.c_size_t,  # pass phrase
        ctypes.c_uint32,                   # iterations, 0: calibrated
        ctypes.c_void_p, ctypes.c_size_t, size_p]
    lib.vlk_decrypt_memory.restype = ctypes.c_int
    lib.vlk_decrypt_memory.argtypes = [
        ctypes.c_void_p, ctypes.c_size_t,  # container
        ctypes.c_void_p, ctypes.c_size_t,  # pass phrase
        ctypes.c_void_p, ctypes.c_size_t, size_p]
    return lib


class VexlorError(Exception):
    def __init__(self, lib, code):
        super().__init__(lib.vlk_strerror(code).decode())
        self.code = code


def encrypt(lib, plain, phrase, iterations=0):
    out = ctypes.create_string_buffer(lib.vlk_encrypt_bound(len(plain)))
    size = ctypes.c_size_t(0)
    code = lib.vlk_encrypt_memory(plain, len(plain), phrase, len(phrase), iterations,
                                  out, len(out), ctypes.byref(size))
    if code != VLK_OK:
        raise VexlorError(lib, code)
    return out.raw[:size.value]


def decrypt(lib, container, phrase):
    # The plain text is never longer than its container.
    out = ctypes.create_string_buffer(max(len(container), 1))
    size = ctypes.c_size_t(0)
    code = lib.vlk_decrypt_memory(container, len(container), phrase, len(phrase),
                                  out, len(out), ctypes.byref(size))
    if code != VLK_OK:
        raise VexlorError(lib, code)
    return out.raw[:size.value]


def main(args):
    usage = ("usage: VLK_PHRASE=... vlk_memory.py -e [-i ITERATIONS] IN OUT\n"
             "       VLK_PHRASE=... vlk_memory.py -d IN OUT")
    iterations = 0
    if len(args) == 5 and args[0] == "-e" and args[1] == "-i":
        iterations = int(args[2])
        args = [args[0]] + args[3:]
    if len(args) != 3 or args[0] not in ("-e", "-d"):
        print(usage, file=sys.stderr)
        return 2
    phrase = os.environb.get(b"VLK_PHRASE", b"")
    if not phrase:
        print("vlk_memory: set VLK_PHRASE to the pass phrase", file=sys.stderr)
        return 2
    lib = load_library()
    with open(args[1], "rb") as f:
        data = f.read()
    try:
        if args[0] == "-e":
            result = encrypt(lib, data, phrase, iterations)
        else:
            result = decrypt(lib, data, phrase)
    except VexlorError as e:
        print(f"vlk_memory: {args[1]}: {e}", file=sys.stderr)
        return 1
    write_whole(args[2], result)
    return 0


def write_whole(path, data):
    """Puts `data` under `path` only complete and on the disk, as the
    library's own file calls do: a temporary file beside it, synced, then
    renamed over it."""
    folder = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=".vlk_memory-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
    folder_fd = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(folder_fd)
    finally:
        os.close(folder_fd)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
