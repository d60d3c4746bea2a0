#pragma once

// A fresh warehouse database for one test: an embedded .fdb in a temporary folder, created from the
// schema (and the demo data when asked), deleted with the object.

#include "automation/Variant.h"
#include "firebird/Database.h"

#include <QTemporaryDir>

class TestDatabase {
public:
    explicit TestDatabase(bool withDemoData = false);
    const fb::ConnectionParams& params() const { return m_params; }
    QString path() const { return m_params.databaseName; }
    QString folder() const { return m_dir.path(); }
    // The column V of the first row a query returns, read on an attachment of its own; empty for none.
    automation::Variant scalar(const QString& sql) const;
    void run(const QString& script) const;

private:
    QTemporaryDir m_dir;
    fb::ConnectionParams m_params;
};
