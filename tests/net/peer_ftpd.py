# A pyftpdlib server for the tests: one user, a root folder, a free port on
# 127.0.0.1 printed on stdout, and every command line recorded in a file.
# With CERT and KEY it requires TLS on the control and data connections.
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

root, record = sys.argv[1], sys.argv[2]
tls = len(sys.argv) > 4
Base = TLS_FTPHandler if tls else FTPHandler


class RecordingHandler(Base):
    def found_terminator(self):
        line = b"".join(getattr(self, "_in_buffer", [])).decode("latin-1").rstrip("\r")
        with open(record, "a", encoding="utf-8") as out:
            out.write(line + "\n")
        super().found_terminator()


logging.basicConfig(level=logging.ERROR)
authorizer = DummyAuthorizer()
authorizer.add_user("fwhdlx0", "secret", root, perm="elradfmwMT")
RecordingHandler.authorizer = authorizer
# A refused login is answered at once, not after the usual pause.
RecordingHandler.auth_failed_timeout = 0.1
if tls:
    RecordingHandler.certfile = sys.argv[3]
    RecordingHandler.keyfile = sys.argv[4]
    RecordingHandler.tls_control_required = True
    RecordingHandler.tls_data_required = True
server = FTPServer(("127.0.0.1", 0), RecordingHandler)
print(server.address[1], flush=True)
server.serve_forever()
