/*
 * Reads one HTTP request head piece by piece from a buffer the caller keeps filling. Take removes
 * whole lines from the front of that buffer and counts their bytes against the line bound and the
 * head bound. It passes the first non-blank line to requestLine and every later line to
 * headerLine, and stops at the blank line. A malformed line only sets status_ and reading goes on,
 * while a passed bound returns Refused at once. lineRead_ and headBytes_ carry over between calls,
 * so Reset is needed before the next request on the same connection.
 */
#include "cli/uHttpHead.h"

#include <QList>

namespace {
// Drops "\n" and then "\r", so "GET / HTTP/1.1\r\n" and "GET / HTTP/1.1\n" both give the same
// text.
QByteArray withoutLineEnd(QByteArray line)
{
    if (line.endsWith('\n')) line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    return line;
}
} // namespace

THttpHeadReader::THttpHeadReader(int maxLineBytes, int maxHeadBytes)
    : maxLine_(maxLineBytes), maxHead_(maxHeadBytes)
{
}

void THttpHeadReader::Reset()
{
    request_ = THttpRequest{};
    lineRead_ = false;
    headBytes_ = 0;
    status_ = 0;
    closeAfter_ = hasBody_ = false;
}

THttpHeadReader::TResult THttpHeadReader::Take(QByteArray& in)
{
    for (;;) {
        // The request line past its bound is 414, any other line of the head 431.
        const int tooLong = lineRead_ ? 431 : 414;
        const qsizetype end = in.indexOf('\n');
        if (end < 0) {
            // A line whose end has not come yet already counts: with a line bound of 8000, 8001
            // bytes and no '\n' is refused now rather than after more bytes arrive.
            if (in.size() > maxLine_ || headBytes_ + in.size() > maxHead_) {
                status_ = tooLong;
                return TResult::Refused;
            }
            return TResult::Incomplete;
        }
        const QByteArray line = in.left(end + 1);
        in.remove(0, end + 1);
        // The line ending counts toward the head bound as well.
        headBytes_ += int(line.size());
        if (line.size() > maxLine_ || headBytes_ > maxHead_) {
            status_ = tooLong;
            return TResult::Refused;
        }
        const QByteArray text = withoutLineEnd(line);
        if (!lineRead_) {
            if (text.isEmpty()) { // blank lines between requests are passed over
                // Blank lines before the request line are not charged to the head bound.
                headBytes_ = 0;
                continue;
            }
            lineRead_ = true;
            requestLine(text);
        } else if (text.isEmpty()) {
            return TResult::Complete;
        } else {
            headerLine(text);
        }
    }
}

void THttpHeadReader::requestLine(const QByteArray& text)
{
    const QList<QByteArray> parts = text.split(' ');
    // Splitting on single spaces means "GET  / HTTP/1.1", with two spaces, gives four parts and is
    // answered 400.
    if (parts.size() != 3 || parts[0].isEmpty() || !parts[1].startsWith('/')) {
        status_ = 400;
        return;
    }
    request_.Method = parts[0];
    const qsizetype query = parts[1].indexOf('?');
    request_.Path = query < 0 ? parts[1] : parts[1].left(query);
    // "HTTP/2.0" gives 505 and "FOO" gives 400. HTTP/1.0 is kept but ends the connection after the
    // answer.
    if (parts[2] == "HTTP/1.0")
        closeAfter_ = true;
    else if (parts[2] != "HTTP/1.1")
        status_ = parts[2].startsWith("HTTP/") ? 505 : 400;
}

void THttpHeadReader::headerLine(const QByteArray& text)
{
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0) {
        // An earlier status, such as 505 from the request line, is kept.
        if (status_ == 0) status_ = 400;
        return;
    }
    const QByteArray name = text.left(colon).trimmed().toLower();
    const QByteArray value = text.mid(colon + 1).trimmed();
    if (name == "connection") {
        for (const QByteArray& token : value.split(','))
            if (token.trimmed().toLower() == "close") closeAfter_ = true;
    } else if (name == "content-length") {
        bool ok = false;
        // Only a Content-Length that parses to 0 means no body: "0" gives none, while "12" or
        // "abc" each give a body.
        if (value.toLongLong(&ok) != 0 || !ok) hasBody_ = true;
    } else if (name == "transfer-encoding") {
        hasBody_ = true;
    }
}
