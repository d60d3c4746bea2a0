#pragma once

// A file the storekeeper saves (a list, a document): written to a temporary file beside the chosen
// one and put in its place by commit() only, so that a failure or a cancel part way leaves the file
// that was there. Errors in the storekeeper's words. UI thread only.

#include <QSaveFile>

namespace melnor {

class SavedFile {
public:
    // Throws core::Error when the file cannot be made.
    explicit SavedFile(const QString& path);
    SavedFile(const SavedFile&) = delete;
    SavedFile& operator=(const SavedFile&) = delete;

    QIODevice& device() { return m_file; }
    void write(const QByteArray& bytes); // throws core::Error
    void commit();                       // throws core::Error; without it nothing replaces the file

private:
    [[noreturn]] void fail() const;

    QSaveFile m_file;
};

} // namespace melnor
