// The head of one HTTP/1.1 request, read from the bytes a client sent as they come: the request
// line, then header lines up to the blank line. Bounded: a line longer than the line bound, or
// a head longer than the request bound, is refused (414 for the request line, 431 for the
// rest) as soon as it is seen, whether or not its end has come. Only what a server that reads
// no body needs is kept: the method, the path without its query, whether the connection ends
// after the answer (HTTP/1.0, "Connection: close") and whether a body follows.
#pragma once

#include <QByteArray>

struct THttpRequest {
    QByteArray Method; // as sent, case and all
    QByteArray Path;   // without the query
};

class THttpHeadReader {
public:
    enum class TResult { Incomplete, Complete, Refused };

    THttpHeadReader(int maxLineBytes, int maxHeadBytes);

    // Takes lines from the front of in, which holds what was received and not used yet.
    // Complete once the head has ended, the rest left in in; Refused with Status() when a
    // bound is passed. After Complete, Status() is 0 for a request to answer, else 400 (no
    // request) or 505 (a version other than HTTP/1.0 and 1.1).
    TResult Take(QByteArray& in);
    int Status() const { return status_; }
    const THttpRequest& Request() const { return request_; }
    bool CloseAfter() const { return closeAfter_; }
    bool HasBody() const { return hasBody_; }
    // Ready for the next request's head.
    void Reset();

private:
    void requestLine(const QByteArray& text);
    void headerLine(const QByteArray& text);

    int maxLine_;
    int maxHead_;
    THttpRequest request_;
    bool lineRead_ = false;
    int headBytes_ = 0;
    int status_ = 0;
    bool closeAfter_ = false;
    bool hasBody_ = false;
};
