#!/usr/bin/env python3
"""Runs a command on an X server whose BIG-REQUESTS extension is hidden: a proxy between the
command's clients and the server of DISPLAY answers for the extension that it is absent, so every
request must fit the server's smallest maximum (256 kB). Xvfb cannot turn the extension off.
MIT-SHM is hidden too: its file descriptors cannot pass the proxy's TCP socket (and a server
reached over the network has no shared memory either).

Usage: small_requests_proxy.py COMMAND [ARG...]"""

import os
import socket
import struct
import subprocess
import sys
import threading

QUERY_EXTENSION = 98
HIDDEN = (b"BIG-REQUESTS", b"MIT-SHM")


def server_socket():
    number = os.environ["DISPLAY"].split(":")[1].split(".")[0]
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(f"/tmp/.X11-unix/X{number}")
    return s


def receive(conn, count, buffer):
    while len(buffer) < count:
        data = conn.recv(65536)
        if not data:
            raise EOFError
        buffer += data
    return buffer


def client_to_server(client, server):
    """Passes the client's requests on, the name of every query for the hidden extension
    changed to one the server does not know."""
    try:
        buffer = receive(client, 12, bytearray())
        order = "<" if buffer[0] == ord("l") else ">"
        name_length, data_length = struct.unpack(order + "HH", bytes(buffer[6:10]))
        setup = 12 + (name_length + 3) // 4 * 4 + (data_length + 3) // 4 * 4
        buffer = receive(client, setup, buffer)
        server.sendall(bytes(buffer[:setup]))
        del buffer[:setup]
        while True:
            buffer = receive(client, 4, buffer)
            length = struct.unpack(order + "H", bytes(buffer[2:4]))[0] * 4
            if length == 0:
                raise EOFError("a big request, though the extension is hidden")
            buffer = receive(client, length, buffer)
            if buffer[0] == QUERY_EXTENSION:
                size = struct.unpack(order + "H", bytes(buffer[4:6]))[0]
                if bytes(buffer[8:8 + size]) in HIDDEN:
                    buffer[8 + size - 1:8 + size] = b"X"
            server.sendall(bytes(buffer[:length]))
            del buffer[:length]
    except (EOFError, OSError):
        pass
    finally:
        for s in (client, server):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def server_to_client(server, client):
    try:
        while data := server.recv(65536):
            client.sendall(data)
    except OSError:
        pass
    finally:
        try:
            client.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(listener):
    while True:
        client, _ = listener.accept()
        server = server_socket()
        threading.Thread(target=client_to_server, args=(client, server), daemon=True).start()
        threading.Thread(target=server_to_client, args=(server, client), daemon=True).start()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    for number in range(50, 200):
        try:
            listener.bind(("127.0.0.1", 6000 + number))
            break
        except OSError:
            continue
    else:
        sys.exit("small_requests_proxy: no free display number")
    listener.listen(16)
    threading.Thread(target=serve, args=(listener,), daemon=True).start()
    env = dict(os.environ, DISPLAY=f"127.0.0.1:{number}")
    sys.exit(subprocess.run(sys.argv[1:], env=env).returncode)


if __name__ == "__main__":
    main()
