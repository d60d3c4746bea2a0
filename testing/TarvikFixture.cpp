/*
 * Builds and takes down the surroundings of one test: recorded boxes, folder, database, window and
 * served sessions. setUp() makes them in that order, so the window is there before the first
 * session.
 */
#include "TarvikFixture.h"

#include <QCoreApplication>
#include <QTest>

void TarvikFixture::setUp(const QString& rows, FixtureParts parts)
{
    m_boxes = ui::RecordingMessageBoxes();
    ui::install(&m_boxes);
    m_dir = std::make_unique<QTemporaryDir>();
    m_db = parts.model ? std::make_unique<TestDatabase>(*parts.model, rows) : std::make_unique<TestDatabase>(rows);
    if (parts.window) {
        m_window = std::make_unique<tarvik::TfrmMainServer>();
        // A second try 6 s after the first would only make the tests of unreachable clients wait.
        notice::NoticeSender::Timing quick;
        quick.retryAfterMs = 100;
        m_window->core().setNoticeTiming(quick);
    }
    if (parts.serve)
        startServer(m_db->params());
}

void TarvikFixture::tearDown()
{
    m_window.reset();
    m_server.reset();
    ui::install(nullptr);
}

void TarvikFixture::startServer(const fb::ConnectionParams& database, remote::DispatcherSettings settings,
                                tarvik::SessionOptions options)
{
    // Ends the old server first; the assignment alone would destroy it only after the new one had
    // started.
    m_server.reset();
    m_server = std::make_unique<TarvikUnderTest>(database, settings, options);
}

void TarvikFixture::settle()
{
    // Handles the events already posted first, since they may start the gathering waited for next.
    // A failed check leaves settle() at once.
    QCoreApplication::processEvents();
    QTRY_VERIFY(!m_window->core().gatheringChanges());
    QVERIFY(m_window->core().notices().waitIdle(30000)); // what was given has gone out
}
