/*
 * Keeps messages one by one up to a limit, then folds them into a running summary that the next
 * take() hands out whole.
 */
#include "window/BoxQueue.h"

namespace tarvik {

void BoxQueue::summarise(const QString& text)
{
    ++m_summarised;
    m_latest << text;
    while (m_latest.size() > m_latestLines)
        m_latest.removeFirst();
}

void BoxQueue::push(ui::MessageBoxes::Icon icon, const QString& text)
{
    if (m_summarised == 0 && m_boxes.size() < m_limit) {
        m_boxes.push_back({icon, text});
        return;
    }
    // With a limit of 100, the 101st message folds in the 100 before it: the count becomes 101.
    for (const Box& box : m_boxes)
        summarise(box.text);
    m_boxes.clear();
    summarise(text);
}

BoxQueue::Box BoxQueue::take()
{
    if (m_summarised > 0) {
        Box summary{ui::MessageBoxes::Icon::None,
                    QString::fromUtf8("Сообщений, не показанных по одному: %1. Последние:\n").arg(m_summarised) +
                        m_latest.join(u'\n')};
        m_summarised = 0;
        m_latest.clear();
        return summary;
    }
    // The caller checks empty() first: front() needs an element.
    Box box = std::move(m_boxes.front());
    m_boxes.pop_front();
    return box;
}

} // namespace tarvik
