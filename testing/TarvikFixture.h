#pragma once

// What the tests of a served Tarvik share, made anew by each test's init() and taken down by its
// cleanup(): the boxes recorded instead of shown, a folder of the test's own, a fresh database with the
// test's own rows, the server window, and the sessions served over the database. UI thread only.

#include "TarvikUnderTest.h"
#include "TestDatabase.h"
#include "ui/MessageBoxes.h"
#include "window/untMainServer.h"

#include <QTemporaryDir>
#include <memory>

// What setUp() makes besides the boxes, the folder and the database.
struct FixtureParts {
    bool window = true;                  // the server window, which counts and logs the sessions
    bool serve = true;                   // sessions served from the start; otherwise the test calls startServer()
    const TestDatabase* model = nullptr; // the database begins as a copy of this one, not of the bare schema
};

class TarvikFixture {
protected:
    // `rows`: the script run on the new database after the schema.
    void setUp(const QString& rows = {}, FixtureParts parts = {});
    // The window goes first, so that the ending sessions post to nobody (as when Tarvik ends); then the
    // sessions, then the recording boxes.
    void tearDown();
    // Once the server window has handled every event the sessions posted so far and gathers no change
    // notice any more: every notice it will send for what was done has been sent (each is sent whole
    // before the next event is handled). The window must be there.
    void settle();
    // Serves (anew) over `database`; the port and registration file are the fixture's own.
    void startServer(const fb::ConnectionParams& database, remote::DispatcherSettings settings = {},
                     tarvik::SessionOptions options = {});

    ui::RecordingMessageBoxes m_boxes;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<tarvik::TfrmMainServer> m_window;
    std::unique_ptr<TarvikUnderTest> m_server;
};
