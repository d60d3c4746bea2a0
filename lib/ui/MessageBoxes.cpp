/*
 * Passes message boxes through one replaceable object: Qt's own boxes by default, or the installed
 * one, such as the recorder that keeps their texts. A caller's closed function is tied to the life
 * of a real box, while the recorder runs it at once or holds it until closeAll().
 */
#include "ui/MessageBoxes.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>

namespace ui {

namespace {

QMessageBox::Icon qtIcon(MessageBoxes::Icon icon)
{
    switch (icon) {
    case MessageBoxes::Icon::None: return QMessageBox::NoIcon;
    case MessageBoxes::Icon::Information: return QMessageBox::Information;
    case MessageBoxes::Icon::Warning: return QMessageBox::Warning;
    case MessageBoxes::Icon::Stop: return QMessageBox::Critical;
    }
    // Reached only by a value outside the enumeration.
    return QMessageBox::NoIcon;
}

// Calls the function once, when the last copy of it goes: the box's connection holds it.
class CallOnRelease {
public:
    explicit CallOnRelease(std::function<void()> f)
        : m_f(std::move(f))
    {
    }
    ~CallOnRelease()
    {
        if (m_f)
            m_f();
    }
    CallOnRelease(const CallOnRelease&) = delete;
    CallOnRelease& operator=(const CallOnRelease&) = delete;

private:
    std::function<void()> m_f;
};

class RealMessageBoxes final : public MessageBoxes {
public:
    void show(QWidget* parent, Icon icon, const QString& title, const QString& text) override
    {
        QMessageBox box(qtIcon(icon), title, text, QMessageBox::Ok, parent);
        box.exec();
    }
    void open(QWidget* parent, Icon icon, const QString& title, const QString& text,
              std::function<void()> closed) override
    {
        auto* box = new QMessageBox(qtIcon(icon), title, text, QMessageBox::Ok, parent);
        // Without it a closed box would only be hidden, and closed would wait until the parent was
        // destroyed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        // Shared, because the connection needs a functor it can copy and CallOnRelease cannot be
        // copied.
        auto release = std::make_shared<CallOnRelease>(std::move(closed));
        // Covers a box closed by the user and one destroyed with its parent. The box is already
        // being torn down when closed runs.
        QObject::connect(box, &QObject::destroyed, [release]() mutable { release.reset(); });
        box->show();
    }
};

RealMessageBoxes realBoxes;
MessageBoxes* installed = nullptr;

} // namespace

MessageBoxes& messageBoxes() { return installed ? *installed : realBoxes; }
void install(MessageBoxes* boxes) { installed = boxes; }

void RecordingMessageBoxes::show(QWidget*, Icon icon, const QString& title, const QString& text)
{
    shown.push_back({icon, title, text, true});
}

void RecordingMessageBoxes::open(QWidget*, Icon icon, const QString& title, const QString& text,
                                 std::function<void()> closed)
{
    // Recorded before closed runs, so a box opened from within closed comes after this one in the
    // list.
    shown.push_back({icon, title, text, false});
    if (!closed)
        return;
    if (closeAtOnce)
        closed();
    else
        pending.push_back(std::move(closed));
}

void RecordingMessageBoxes::closeAll()
{
    // A closed function may open another box and so add to pending. Looping over a list of its own
    // keeps the loop valid and leaves the new box for the next closeAll().
    auto boxes = std::move(pending);
    pending.clear();
    for (auto& closed : boxes)
        closed();
}

QStringList RecordingMessageBoxes::texts() const
{
    QStringList list;
    for (const Shown& s : shown)
        list << s.text;
    return list;
}

} // namespace ui
