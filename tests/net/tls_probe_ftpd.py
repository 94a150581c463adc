# A one-connection FTP server for the TLS tests that misbehaves on purpose.
# Prints its port, serves one control connection, and writes to RECORD what
# the client sent: "cmd: LINE" for clear command lines, "handshake: ok" or
# "handshake: failed", and "after: N" for the bytes that came after a failed
# handshake (a client that gives up must send nothing more, in clear or not).
#   MODE: explicit | implicit (TLS with CERT/KEY), refuse (500 to AUTH),
#         plain (234, then clear text), close (234, then close),
#         stall (234, then silence)
import socket
import ssl
import sys

mode, cert, key, record = sys.argv[1:5]
out = open(record, "w", encoding="latin-1")


def note(text):
    out.write(text + "\n")
    out.flush()


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
conn, _ = listener.accept()
conn.settimeout(30)


def drain():
    # Counts what comes until the client closes, and notes a command in clear.
    received = b""
    try:
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            received += chunk
    except OSError:
        pass
    for verb in (b"USER", b"PASS", b"QUIT"):
        if verb + b" " in received or verb + b"\r\n" in received:
            note("clear: " + verb.decode())
    return len(received)


def handshake():
    # Memory BIOs keep the raw socket ours, so what follows a failure is seen.
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_side=True)
    while True:
        try:
            tls.do_handshake()
            conn.sendall(outgoing.read())
            note("handshake: ok")
            return
        except ssl.SSLWantReadError:
            conn.sendall(outgoing.read())
            try:
                chunk = conn.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                note("handshake: failed")
                note("after: 0")
                return
            incoming.write(chunk)
        except ssl.SSLError:
            note("handshake: failed")
            try:
                conn.sendall(outgoing.read())
            except OSError:
                pass
            note("after: %d" % drain())
            return


if mode == "implicit":
    handshake()
    sys.exit(0)

conn.sendall(b"220 Probe ready.\r\n")
buffer = b""
while True:
    chunk = conn.recv(4096)
    if not chunk:
        break
    buffer += chunk
    while b"\r\n" in buffer:
        line, buffer = buffer.split(b"\r\n", 1)
        text = line.decode("latin-1")
        note("cmd: " + text)
        verb = text.split(" ")[0].upper()
        if verb == "AUTH" and mode == "refuse":
            conn.sendall(b"500 AUTH not understood.\r\n")
        elif verb == "AUTH":
            conn.sendall(b"234 Proceed with negotiation.\r\n")
            if mode == "plain":
                conn.sendall(b"220 Still in clear.\r\n")
                note("after: %d" % drain())
            elif mode == "close":
                conn.close()
            elif mode == "stall":
                note("after: %d" % drain())
            else:
                handshake()
            sys.exit(0)
        elif verb == "USER":
            conn.sendall(b"331 Password please.\r\n")
        elif verb == "PASS":
            conn.sendall(b"230 Logged in.\r\n")
        elif verb == "TYPE":
            conn.sendall(b"200 Type set.\r\n")
        elif verb == "QUIT":
            conn.sendall(b"221 Bye.\r\n")
            sys.exit(0)
        else:
            conn.sendall(b"500 Not here.\r\n")
