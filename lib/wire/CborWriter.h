#pragma once

// Internal: CBOR items written straight into a byte array, encoded byte for byte as QCborStreamWriter
// encodes them (shortest lengths, doubles as 64 bits, definite-length UTF-8 texts). For the rows of a
// fetch, where the stream writer's calls through its device cost more than the values themselves.

#include <QByteArray>
#include <QCborStreamWriter>
#include <QString>

namespace wire {

class CborWriter {
public:
    // Writes into `out` from `used` on; the size of `out` is the room there is, and grows when an item
    // needs more. `used` counts the bytes written.
    CborWriter(QByteArray& out, qsizetype& used)
        : m_out(out)
        , m_used(used)
    {
    }

    void startArray(quint64 count) { head(4, count); }
    void startArray() { put("\x9f", 1); } // of indefinite length, ended by endArray()
    void endArray() { put("\xff", 1); }
    void startMap(quint64 count) { head(5, count); }

    void append(quint64 v) { head(0, v); }
    void append(qint64 v) { v < 0 ? head(1, static_cast<quint64>(-1 - v)) : head(0, static_cast<quint64>(v)); }
    void append(bool v) { put(v ? "\xf5" : "\xf4", 1); }
    void append(QCborSimpleType type) { head(7, static_cast<quint64>(type)); }
    void appendNull() { append(QCborSimpleType::Null); }
    void append(double v);
    void append(QCborTag tag) { head(6, static_cast<quint64>(tag)); }
    void append(QCborKnownTags tag) { append(static_cast<QCborTag>(tag)); }
    void append(QLatin1StringView text);
    void append(const QString& text);
    void appendUtf8(QByteArrayView utf8); // a text whose bytes are valid UTF-8 already

private:
    // The initial byte of an item of the major type, with its argument in the shortest form.
    void head(unsigned majorType, quint64 argument);
    void put(const char* bytes, qsizetype n);
    // Where the next n bytes go.
    char* room(qsizetype n)
    {
        if (m_out.size() - m_used < n)
            grow(n);
        return m_out.data() + m_used;
    }
    void grow(qsizetype n);

    QByteArray& m_out;
    qsizetype& m_used;
};

} // namespace wire
