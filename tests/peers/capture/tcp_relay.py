#!/usr/bin/env python3
"""A TCP relay that records what it forwards.

    tcp_relay.py TARGET_PORT OUT_DIR

Listens on a free loopback port (printed on the first line of standard
output), connects each client to 127.0.0.1:TARGET_PORT, and writes each
connection's two byte streams, framing included, to OUT_DIR as
NNNN-request.bin and NNNN-reply.bin when the connection ends. Runs until
killed.
"""
import os
import socket
import sys
import threading


def main():
    target = ("127.0.0.1", int(sys.argv[1]))
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    listen = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listen.bind(("127.0.0.1", 0))
    listen.listen(8)
    print(listen.getsockname()[1], flush=True)
    sequence = 0
    lock = threading.Lock()

    def pump(src, dst, kept):
        while True:
            data = src.recv(65536)
            if not data:
                break
            kept.extend(data)
            dst.sendall(data)
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def serve(client, number):
        upstream = socket.create_connection(target)
        request, reply = bytearray(), bytearray()
        t = threading.Thread(target=pump, args=(client, upstream, request))
        t.start()
        pump(upstream, client, reply)
        t.join()
        for kind, data in (("request", request), ("reply", reply)):
            with open(os.path.join(out, "%04d-%s.bin" % (number, kind)), "wb") as f:
                f.write(data)
        client.close()
        upstream.close()

    while True:
        client, _ = listen.accept()
        with lock:
            sequence += 1
            number = sequence
        threading.Thread(target=serve, args=(client, number), daemon=True).start()


if __name__ == "__main__":
    main()
