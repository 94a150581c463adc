// The exception family of the FTP client: every failure of the socket layer,
// the command connection and the FTP client is an ENetException.
#pragma once

#include <string>

#include "platform/Exception.h"

class ENetException : public Exception {
public:
    using Exception::Exception;
};

// Raised for a close by the peer; callers that expect it end quietly.
class ENetSilentException : public ENetException {
    using ENetException::ENetException;
};
class ENetConnClosedGracefully : public ENetSilentException {
public:
    ENetConnClosedGracefully() : ENetSilentException("Connection Closed Gracefully.") { }
};

class ENetNotConnected : public ENetException {
public:
    ENetNotConnected() : ENetException("Not Connected") { }
};
class ENetClosedSocket : public ENetException {
public:
    ENetClosedSocket() : ENetException("Disconnected.") { }
};
class ENetReadTimeout : public ENetException {
public:
    ENetReadTimeout() : ENetException("Read timed out.") { }
};
// A reply that does not end within the size any real reply needs.
class ENetReplyTooLong : public ENetException {
public:
    ENetReplyTooLong() : ENetException("Reply too long (more than 1 MiB).") { }
};
class ENetWriteTimeout : public ENetException {
public:
    ENetWriteTimeout() : ENetException("Write timed out.") { }
};
class ENetReadLnMaxLineLengthExceeded : public ENetException {
public:
    ENetReadLnMaxLineLengthExceeded() : ENetException("Max line length exceeded.") { }
};
class ENetReadLnWaitMaxAttemptsExceeded : public ENetException {
public:
    ENetReadLnWaitMaxAttemptsExceeded() : ENetException("Max line read attempts exceeded.") { }
};
// A connection the peer ended before it had taken everything we sent.
class ENetTransferIncomplete : public ENetException {
public:
    ENetTransferIncomplete()
        : ENetException("Transfer incomplete: the peer closed the connection before it took every byte.")
    {
    }
};
class ENetConnectTimeout : public ENetException {
public:
    ENetConnectTimeout() : ENetException("Connect timed out.") { }
};
class ENetConnectException : public ENetException {
    using ENetException::ENetException;
};
class ENetTooMuchDataInBuffer : public ENetException {
public:
    ENetTooMuchDataInBuffer() : ENetException("Too much data in buffer.") { }
};
class ENetNotEnoughDataInBuffer : public ENetException {
    using ENetException::ENetException;
};

class ENetSocketHandleError : public ENetException {
    using ENetException::ENetException;
};
class ENetCouldNotBindSocket : public ENetSocketHandleError {
public:
    ENetCouldNotBindSocket() : ENetSocketHandleError("Could not bind socket. Address and port are already in use.") { }
};
class ENetInvalidPortRange : public ENetSocketHandleError {
    using ENetSocketHandleError::ENetSocketHandleError;
};
class ENetCanNotBindPortInRange : public ENetSocketHandleError {
    using ENetSocketHandleError::ENetSocketHandleError;
};
class ENetCannotSetIPVersionWhenConnected : public ENetSocketHandleError {
public:
    ENetCannotSetIPVersionWhenConnected() : ENetSocketHandleError("Cannot change IPVersion when connected") { }
};

// A failed socket call; carries the error in the Winsock numbering that
// the messages use (10061 refused, 11001 host not found, ...).
class ENetSocketError : public ENetException {
public:
    explicit ENetSocketError(int code);
    int LastError() const { return code_; }

private:
    int code_;
};
class ENetNotASocket : public ENetSocketError {
    using ENetSocketError::ENetSocketError;
};

class ENetStackError : public ENetException {
    using ENetException::ENetException;
};
class ENetIPVersionUnsupported : public ENetStackError {
public:
    ENetIPVersionUnsupported() : ENetStackError("The requested IPVersion / Address family is not supported.") { }
};
class ENetStackInitializationFailed : public ENetStackError {
    using ENetStackError::ENetStackError;
};

class ENetIOHandler : public ENetException {
    using ENetException::ENetException;
};
class ENetIOHandlerRequiresLargeStream : public ENetIOHandler {
public:
    ENetIOHandlerRequiresLargeStream() : ENetIOHandler("Set LargeStream to True to send streams greater than 2GB") { }
};

class ENetTCPConnectionError : public ENetException {
    using ENetException::ENetException;
};
class ENetNoDataToRead : public ENetTCPConnectionError {
public:
    ENetNoDataToRead() : ENetTCPConnectionError("No data to read.") { }
};

class ENetAlreadyConnected : public ENetException {
public:
    ENetAlreadyConnected() : ENetException("Already connected.") { }
};
class ENetHostRequired : public ENetException {
public:
    ENetHostRequired() : ENetException("") { }
};
class ENetPortRequired : public ENetException {
public:
    ENetPortRequired() : ENetException("") { }
};
// Text that would end a command line early (CR, LF, NUL) and so smuggle a
// command of its own onto the control connection; what names the text.
class ENetCommandTextRefused : public ENetException {
public:
    explicit ENetCommandTextRefused(const std::string& what)
        : ENetException(what + " holds CR, LF or NUL and is not sent.")
    {
    }
};
// Text the control connection's character set cannot carry: written with
// "?" in place of what is missing, two names could become one.
class ENetTextNotEncodable : public ENetException {
public:
    ENetTextNotEncodable(const std::string& what, const std::string& encodingName)
        : ENetException(what + " holds characters the connection's character set (" + encodingName + ") cannot carry.")
    {
    }
};
class ENetAcceptTimeout : public ENetException {
public:
    ENetAcceptTimeout() : ENetException("Accept timed out.") { }
};

class ENetReplyError : public ENetException {
    using ENetException::ENetException;
};
// A reply whose code the command did not accept; the message is the reply's
// text lines, each followed by CR LF.
class ENetReplyRFCError : public ENetReplyError {
public:
    ENetReplyRFCError(int code, const std::string& message) : ENetReplyError(message), code_(code) { }
    int ErrorCode() const { return code_; }

private:
    int code_;
};

class ENetFTPException : public ENetException {
    using ENetException::ENetException;
};
class ENetFTPWrongIOHandler : public ENetFTPException {
public:
    ENetFTPWrongIOHandler() : ENetFTPException("IOHandler is of wrong type.") { }
};
class ENetFTPUploadFileNameCanNotBeEmpty : public ENetFTPException {
public:
    ENetFTPUploadFileNameCanNotBeEmpty() : ENetFTPException("The destination filename can not be empty") { }
};
// The server ended the control connection where the transfer's final reply
// belonged: what it did with the data is unknown, so it is no success.
class ENetFTPTransferUnconfirmed : public ENetFTPException {
public:
    ENetFTPTransferUnconfirmed() : ENetFTPException("The server closed the connection without confirming the transfer.")
    {
    }
};
class ENetFTPListingTooLong : public ENetFTPException {
public:
    ENetFTPListingTooLong() : ENetFTPException("Listing too long (more than 4 MiB or 65536 lines).") { }
};
// A one-time password challenge of a known method whose sequence number or
// seed is unusable: answering with the pass phrase itself would send it in
// clear to a server that asked for it never to be sent.
class ENetOTPChallengeMalformed : public ENetException {
public:
    ENetOTPChallengeMalformed()
        : ENetException("The server's one-time password challenge is malformed; the password is not sent.")
    {
    }
};
// A TLS handshake that failed; the text names why (a certificate check, a
// peer that speaks no TLS, a refused protocol).
class ENetTLSHandshakeFailed : public ENetException {
public:
    explicit ENetTLSHandshakeFailed(const std::string& why) : ENetException("TLS handshake failed: " + why) { }
};
// A TLS connection that broke after its handshake.
class ENetTLSError : public ENetException {
public:
    explicit ENetTLSError(const std::string& why) : ENetException("TLS error: " + why) { }
};
class ENetTLSClientTLSNotAvailable : public ENetException {
public:
    ENetTLSClientTLSNotAvailable() : ENetException("Start SSL negotiation command failed.") { }
};

// The second line of a socket error message: the table's text, or the
// system's for a system error number; empty for unknown codes.
std::string NetSocketErrorText(int code);
// Throws ENetSocketError (ENetNotASocket for 10038) for the code.
[[noreturn]] void NetRaiseSocketError(int code);
