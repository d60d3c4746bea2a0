#pragma once

// Internal: typed, iterative reading of one CBOR message, so that hostile input can neither recurse
// deeply nor be half-read. Every failure is a ProtocolError.

#include "core/CellSink.h"
#include "core/Variant.h"

#include <QByteArray>
#include <QCborStreamReader>

namespace wire {

class CborReader {
public:
    explicit CborReader(const QByteArray& data);

    void enterMap();
    void enterArray();
    bool hasNext();
    void leave();
    QString readText();
    // A text's UTF-8 bytes, checked; null for a text of no chunk. Valid until the next read.
    QByteArrayView readUtf8();
    // One value into the sink: a text as its UTF-8, a whole number, null, anything else as readValue
    // reads it.
    void readCell(core::CellSink& sink);
    qint64 readInteger();
    bool readBool();
    core::Variant readValue();
    void skip();   // one item of any shape, containers nested at most a few levels
    void finish(); // the message must end here

private:
    [[noreturn]] void fail(const QString& what);
    void check();

    QCborStreamReader m_reader;
    qsizetype m_size;
    QByteArray m_utf8; // the text being read
};

} // namespace wire
