#pragma once

// The messages waiting for the server's screen, where one box is shown at a time and nobody may be
// there to close it: they wait in order of arrival, and beyond `limit` waiting they are kept as one
// summary (their count and the latest lines), so that memory stays bounded however many arrive.
// A value type without widgets; used on the window's thread.

#include "ui/MessageBoxes.h"

#include <QString>
#include <QStringList>
#include <deque>

namespace tarvik {

class BoxQueue {
public:
    struct Box {
        ui::MessageBoxes::Icon icon = ui::MessageBoxes::Icon::None;
        QString text;
    };

    explicit BoxQueue(std::size_t limit = 100, int latestLines = 10)
        : m_limit(limit)
        , m_latestLines(latestLines)
    {
    }

    void push(ui::MessageBoxes::Icon icon, const QString& text);
    bool empty() const { return m_boxes.empty() && m_summarised == 0; }
    // How many messages wait, those in the summary included.
    std::size_t waiting() const { return m_boxes.size() + m_summarised; }
    // The next box to show, taken off the queue; the summary stands for every message in it.
    Box take();

private:
    void summarise(const QString& text);

    std::size_t m_limit;
    int m_latestLines;
    std::deque<Box> m_boxes;
    std::size_t m_summarised = 0; // messages in the summary; while there are any, nothing else waits
    QStringList m_latest;         // their latest lines, oldest first
};

} // namespace tarvik
