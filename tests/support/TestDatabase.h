#pragma once

// A fresh warehouse database for one test: an embedded .fdb in a temporary folder, created from the
// schema (and the demo data when asked), deleted with the object.

#include "firebird/Database.h"

#include <QTemporaryDir>

class TestDatabase {
public:
    explicit TestDatabase(bool withDemoData = false);
    const fb::ConnectionParams& params() const { return m_params; }
    QString path() const { return m_params.databaseName; }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    fb::ConnectionParams m_params;
};
