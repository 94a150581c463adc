# The support server for the upload tests: one user with one password, the
# support folder under the root, a free port on 127.0.0.1 printed on stdout,
# and every command line recorded in a file, "#connect" marking each new
# control connection. Its FEAT offers neither UTF8 nor MLST, so the client
# keeps to LIST and the server's default text encoding. With CERT and KEY
# it requires TLS on the control and data connections.
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

root, record, password = sys.argv[1], sys.argv[2], sys.argv[3]
tls = len(sys.argv) > 5


def note(line):
    with open(record, "a", encoding="utf-8") as out:
        out.write(line + "\n")


class RecordingHandler(TLS_FTPHandler if tls else FTPHandler):
    def on_connect(self):
        note("#connect")

    def found_terminator(self):
        line = b"".join(getattr(self, "_in_buffer", [])).decode("latin-1").rstrip("\r")
        note(line)
        super().found_terminator()

    def ftp_FEAT(self, line):
        self.push("211-Features supported:\r\n SIZE\r\n MDTM\r\n")
        self.respond("211 End FEAT.")


logging.basicConfig(level=logging.ERROR)
authorizer = DummyAuthorizer()
authorizer.add_user("fwhdlx0", password, root, perm="elradfmwMT")
RecordingHandler.authorizer = authorizer
# A refused login is answered at once, not after the usual pause.
RecordingHandler.auth_failed_timeout = 0.01
if tls:
    RecordingHandler.certfile, RecordingHandler.keyfile = sys.argv[4], sys.argv[5]
    RecordingHandler.tls_control_required = True
    RecordingHandler.tls_data_required = True
server = FTPServer(("127.0.0.1", 0), RecordingHandler)
print(server.address[1], flush=True)
server.serve_forever()
